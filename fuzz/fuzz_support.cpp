/*
 * Reports findings, opens profiles held in memory for a scope, checks for leaks and builds small
 * ICC profiles as bytes. A MemoryProfile registers its bytes as a named memory file, opens that
 * name through the library and undoes both on destruction. The writers append big-endian fields to
 * a byte vector; WriteProfile then wraps finished tags in a header and tag table.
 */
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "api/memory.h"
#include "fuzz/memory_file_io.h"

void FuzzCheck(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "finding: %s\n", what);
  // Aborting makes a failed check a crash, which the fuzzer records together with its input.
  std::abort();
}

// A refused profile is a normal outcome, left for the caller to see through ok(); only a failed
// registration is a finding. The name is kept as a pointer, so the string must outlive the object.
MemoryProfile::MemoryProfile(const char *name, const uint8_t *data, size_t size)
    : name_(name) {
  FuzzCheck(RegisterMemoryFile(name, data, size), "memory file slots");
  open_ = SDKCMOpenProfile(name, &handle_) == 0;
}

MemoryProfile::~MemoryProfile() {
  // Success is nonzero here but zero for SDKCMOpenProfile. The file is forgotten only after the
  // close.
  if (open_) FuzzCheck(SDKCMCloseProfile(&handle_) != 0, "close failed");
  ForgetMemoryFile(name_);
}

void CheckNothingLeft(long liveBlocksBefore) {
  // Equality also catches a block freed once too often. Profiles must be out of scope before this
  // call.
  FuzzCheck(MemLiveBlockCount() == liveBlocksBefore, "a block was left");
  FuzzCheck(OpenMemoryFileCount() == 0, "a profile was left open");
}

namespace {

void put32(Bytes &b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

void append16(Bytes &b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

void append32(Bytes &b, uint32_t v) {
  append16(b, v >> 16);
  append16(b, v & 0xFFFF);
}

Bytes xyzTag(double x, double y, double z) {
  Bytes b;
  append32(b, FourCC("XYZ "));
  append32(b, 0);
  // Signed 16.16 fixed point; adding 0.5 rounds non-negative values only. 0.4360747 becomes 28579
  // (0x6FA3).
  for (double v : {x, y, z}) append32(b, uint32_t(int32_t(v * 65536.0 + 0.5)));
  return b;
}

}  // namespace

Bytes WriteProfile(uint32_t colorSpace, uint32_t connectionSpace,
                   const std::vector<WrittenTag> &tags) {
  // 128 header bytes, a 4-byte tag count and 12 bytes per table entry; put32 fills these in place
  // later.
  Bytes b(132 + 12 * tags.size(), 0);
  put32(b, 12, FourCC("prtr"));
  put32(b, 16, colorSpace);
  put32(b, 20, connectionSpace);
  put32(b, 8, 0x02100000);
  put32(b, 36, FourCC("acsp"));
  put32(b, 128, uint32_t(tags.size()));
  for (size_t i = 0; i < tags.size(); ++i) {
    while (b.size() % 4) b.push_back(0);
    put32(b, 132 + 12 * i, tags[i].signature);
    // Taken after the padding, so the offset is aligned, while the length below excludes padding.
    put32(b, 136 + 12 * i, uint32_t(b.size()));
    put32(b, 140 + 12 * i, uint32_t(tags[i].data.size()));
    b.insert(b.end(), tags[i].data.begin(), tags[i].data.end());
  }
  // The total size is known only once all tags are in.
  put32(b, 0, uint32_t(b.size()));
  return b;
}

Bytes RandomLut16(int in, int out, int grid, Lcg *rng) {
  Bytes b;
  append32(b, FourCC("mft2"));
  append32(b, 0);
  b.push_back(uint8_t(in));
  b.push_back(uint8_t(out));
  b.push_back(uint8_t(grid));
  b.push_back(0);
  // Entries 0, 4 and 8 are 1.0, giving an identity matrix.
  for (int i = 0; i < 9; ++i) append32(b, i % 4 == 0 ? 0x10000 : 0);
  append16(b, 2);
  append16(b, 2);
  for (int c = 0; c < in; ++c) {
    append16(b, 0);
    append16(b, 0xFFFF);
  }
  size_t count = size_t(out);
  // One value per output at each grid node: 4 inputs, 3 outputs and grid 4 give 3 * 4^4 = 768.
  for (int i = 0; i < in; ++i) count *= size_t(grid);
  for (size_t i = 0; i < count; ++i) append16(b, rng->next() & 0xFFFF);
  for (int c = 0; c < out; ++c) {
    append16(b, 0);
    append16(b, 0xFFFF);
  }
  return b;
}

Bytes BentLut16(int in, int out, int grid, Lcg *rng) {
  constexpr int kEntries = 256;
  Bytes b;
  append32(b, FourCC("mft2"));
  append32(b, 0);
  b.push_back(uint8_t(in));
  b.push_back(uint8_t(out));
  b.push_back(uint8_t(grid));
  b.push_back(0);
  for (int i = 0; i < 9; ++i) append32(b, i % 4 == 0 ? 0x10000 : 0);
  append16(b, kEntries);
  append16(b, 2);
  for (int c = 0; c < in; ++c)
    for (int i = 0; i < kEntries; ++i)
      append16(b, uint16_t(std::pow(i / 255.0, 1.6) * 65535.0 + 0.5));
  size_t count = size_t(out);
  for (int i = 0; i < in; ++i) count *= size_t(grid);
  for (size_t i = 0; i < count; ++i) append16(b, rng->next() & 0xFFFF);
  for (int c = 0; c < out; ++c) {
    append16(b, 0);
    append16(b, 0xFFFF);
  }
  return b;
}

Bytes MatrixTrcProfile() {
  Bytes curve;
  append32(curve, FourCC("curv"));
  append32(curve, 0);
  append32(curve, 1);
  append16(curve, 0x0233);  // gamma 2.2 in u8Fixed8
  return WriteProfile(
      FourCC("RGB "), FourCC("XYZ "),
      {{FourCC("rXYZ"), xyzTag(0.4360747, 0.2225045, 0.0139322)},
       {FourCC("gXYZ"), xyzTag(0.3850649, 0.7168786, 0.0971045)},
       {FourCC("bXYZ"), xyzTag(0.1430804, 0.0606169, 0.7141733)},
       {FourCC("rTRC"), curve},
       {FourCC("gTRC"), curve},
       {FourCC("bTRC"), curve}});
}
