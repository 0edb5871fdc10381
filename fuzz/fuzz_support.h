// What the fuzz targets share: profiles opened from memory, the checks made
// after every input, and a small profile writer for the worlds the matching
// target builds at start-up.
#ifndef TCM_FUZZ_FUZZ_SUPPORT_H
#define TCM_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TarvelColorMatch.h"

using Bytes = std::vector<uint8_t>;

// Ends the run with a message when `ok` is false: a finding.
void FuzzCheck(bool ok, const char *what);

// A profile opened from bytes in memory under its own name, closed when it
// goes out of scope.
class MemoryProfile {
 public:
  MemoryProfile(const char *name, const uint8_t *data, size_t size);
  ~MemoryProfile();
  MemoryProfile(const MemoryProfile &) = delete;
  MemoryProfile &operator=(const MemoryProfile &) = delete;
  bool ok() const { return open_; }
  ProfileHandle *ref() { return &handle_; }

 private:
  const char *name_;
  ProfileHandle handle_ = nullptr;
  bool open_ = false;
};

// After an input: no block of the library is left, no profile is open and no
// lock is held on `world` (when given).
void CheckNothingLeft(long liveBlocksBefore);

// Reads fuzzer-chosen parameters from the end of an input, taking zeros once
// it runs out, so that the rest of the input stays a profile.
class Params {
 public:
  Params(const uint8_t *data, size_t size) : data_(data), left_(size) {}
  uint8_t byte() { return left_ ? data_[--left_] : 0; }
  uint32_t word() {
    uint32_t v = byte();
    v = (v << 8) | byte();
    v = (v << 8) | byte();
    return (v << 8) | byte();
  }

 private:
  const uint8_t *data_;
  size_t left_;
};

// A small deterministic generator for start-up data.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }

 private:
  uint32_t state_;
};

// Profile writer: a header with the given colour spaces, a tag table in the
// given order and the tags' data after it, 4-byte aligned.
struct WrittenTag {
  uint32_t signature;
  Bytes data;
};
constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
Bytes WriteProfile(uint32_t colorSpace, uint32_t connectionSpace,
                   const std::vector<WrittenTag> &tags);
// A lut16 tag with linear two-entry curves and a colour table of values from
// the generator.
Bytes RandomLut16(int in, int out, int grid, Lcg *rng);
// The same with 256-entry input curves that bend every channel (v^1.6): a
// four-input precise world from it places its nodes where the curves reach
// the colour table's nodes (when grid - 1 divides 16).
Bytes BentLut16(int in, int out, int grid, Lcg *rng);
// An sRGB-like matrix/TRC profile (D50 colorants, gamma-2.2 curves).
Bytes MatrixTrcProfile();

#endif  // TCM_FUZZ_FUZZ_SUPPORT_H
