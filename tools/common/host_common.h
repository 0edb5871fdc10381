// What the library's hosts in this tree (tcmatch, the CUPS filter) share:
// owners of an open profile and of a colour world, tone-curve sets from
// exponents, and four-character signatures as text. Only the public header.
#ifndef TCM_TOOLS_HOST_COMMON_H
#define TCM_TOOLS_HOST_COMMON_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"

namespace host {

// An open profile, closed when this goes. open() is false when the library
// refused the file (it is then not open).
class OpenProfile {
 public:
  explicit OpenProfile(const std::string &path)
      : open_(SDKCMOpenProfile(path.c_str(), &handle_) == 0) {}
  ~OpenProfile() {
    if (open_) SDKCMCloseProfile(&handle_);
  }
  OpenProfile(const OpenProfile &) = delete;
  OpenProfile &operator=(const OpenProfile &) = delete;
  bool open() const { return open_; }
  ProfileHandle *handle() { return &handle_; }
  // The header's data colour space ('RGB ', 'CMYK', ...), host order.
  uint32_t colorSpace();

 private:
  ProfileHandle handle_ = nullptr;
  bool open_;
};

// Owns a colour world handle and disposes of it.
class World {
 public:
  World() = default;
  explicit World(ColorWorldHandle handle) : handle_(handle) {}
  World(const World &) = delete;
  World &operator=(const World &) = delete;
  World(World &&other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  World &operator=(World &&other) noexcept;
  ~World();
  ColorWorldHandle get() const { return handle_; }
  int inChannels() const;
  int outChannels() const;

 private:
  ColorWorldHandle handle_ = nullptr;
};

// Exponents in hundredths, as SDKCMCreatLUT takes them: curve 0 on every
// channel, then curves 1 to 4 on channels 0 to 3.
using Exponents = std::array<int32_t, 5>;
constexpr Exponents kIdentityCurves = {100, 100, 100, 100, 100};

// The tone-curve set (SDKCM_TONE_CURVE_SET_BYTES) for the exponents.
std::vector<uint8_t> ToneCurveSet(const Exponents &exponents);

// "RGB ", "mft2": a signature as its four characters, trailing spaces cut,
// unprintable ones as '?'.
std::string SignatureText(uint32_t signature);
uint32_t SignatureOf(const char text[5]);

// Header data colour spaces.
constexpr uint32_t kRgbSpace = 0x52474220;   // 'RGB '
constexpr uint32_t kCmykSpace = 0x434D594B;  // 'CMYK'

}  // namespace host

#endif  // TCM_TOOLS_HOST_COMMON_H
