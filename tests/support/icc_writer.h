// A small ICC profile writer for tests: each test builds exactly the tags it
// needs, and may then damage the bytes it got.
#ifndef TCM_TESTS_ICC_WRITER_H
#define TCM_TESTS_ICC_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"

using Bytes = std::vector<uint8_t>;

constexpr uint32_t IccSig(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct IccTag {
  uint32_t signature;
  Bytes data;
};

struct IccHeaderFields {
  uint32_t deviceClass = IccSig("mntr");
  uint32_t colorSpace = IccSig("RGB ");
  uint32_t connectionSpace = IccSig("XYZ ");
  uint32_t version = 0x02100000;
  uint32_t creator = IccSig("tcmt");
};

// Header, tag table in the given order, tag data 4-byte aligned after it.
Bytes BuildProfile(const IccHeaderFields &header,
                   const std::vector<IccTag> &tags);

// Tag data builders (big-endian, type signature first).
Bytes XyzTag(double x, double y, double z);
Bytes CurvTag(const std::vector<uint16_t> &entries);  // n = entries.size()
Bytes GammaTag(double gamma);                         // curv with n = 1
Bytes ParaTag(uint16_t functionType, const std::vector<double> &params);

// lut16Type: inTables holds in x inEntries values, clut out x g^in values in
// ICC order, outTables out x outEntries values.
Bytes Lut16Tag(uint8_t in, uint8_t out, uint8_t grid,
               const std::vector<uint16_t> &inTables, uint16_t inEntries,
               const std::vector<uint16_t> &clut,
               const std::vector<uint16_t> &outTables, uint16_t outEntries);
// lut8Type: inTables in x 256 bytes, clut out x g^in bytes, outTables
// out x 256 bytes.
Bytes Lut8Tag(uint8_t in, uint8_t out, uint8_t grid, const Bytes &inTables,
              const Bytes &clut, const Bytes &outTables);

// Identity-ish helpers: linear tables, and a colour table whose node values are
// the node coordinates scaled to 16 bits (first `out` of them; missing inputs
// give 0).
std::vector<uint16_t> LinearTables16(int channels, uint16_t entries);
std::vector<uint16_t> IdentityClut16(int in, int out, int grid);

uint32_t ReadBE32At(const Bytes &bytes, size_t offset);
void WriteBE32At(Bytes &bytes, size_t offset, uint32_t value);
void WriteBE16At(Bytes &bytes, size_t offset, uint16_t value);
// Host-order words of converted data (a header or tag table after reading).
uint32_t HostWord32At(const uint8_t *p);
uint16_t HostWord16At(const uint8_t *p);

// An RGB matrix/TRC display profile from colorant XYZs and one curve tag used
// for all three channels.
Bytes MatrixTrcProfile(const double red[3], const double green[3],
                       const double blue[3], const Bytes &curve);
// sRGB primaries (D50-adapted) with the given curve tag.
Bytes SrgbLikeProfile(const Bytes &curve);

// Writes bytes to a fresh file in this process's temporary folder (removed
// with it when the process exits); returns its path.
std::string WriteTempFile(const Bytes &bytes, const std::string &stem);

// Descriptors this process has open (to show that a refused profile was
// closed again); -1 when it cannot be told.
int OpenDescriptorCount();

// An open profile that is closed when it goes out of scope.
class ScopedProfile {
 public:
  explicit ScopedProfile(const std::string &path);
  ~ScopedProfile();
  ScopedProfile(const ScopedProfile &) = delete;
  ScopedProfile &operator=(const ScopedProfile &) = delete;
  bool ok() const { return open_; }
  ProfileHandle *ref() { return &handle_; }

 private:
  ProfileHandle handle_ = nullptr;
  bool open_ = false;
};

#endif  // TCM_TESTS_ICC_WRITER_H
