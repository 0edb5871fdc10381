/*
 * Builds ICC profiles in memory and puts them on disk for the library to open. The tag builders
 * each return a complete tag as bytes, BuildProfile places those behind a header and a tag table,
 * and WriteTempFile stores the result under a path that ScopedProfile can open. Numbers go out
 * big-endian through put16 and put32, while the WriteBE functions alter bytes already built.
 * Counts, sizes and signatures are written as the caller gives them, without being checked against
 * each other, so a profile can be inconsistent on purpose.
 */
#include "support/icc_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

void put16(Bytes &b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

void put32(Bytes &b, uint32_t v) {
  put16(b, uint16_t(v >> 16));
  put16(b, uint16_t(v));
}

// Fixed point with 16 fraction bits: 0.9642 becomes 63190, or 0xF6D6. Negative values come out in
// two's complement, so -1.0 gives 0xFFFF0000. The value must lie from -32768 to just under 32768.
uint32_t s15Fixed16(double v) {
  return uint32_t(int32_t(std::lround(v * 65536.0)));
}

// The parameter type accepts only four-character literals, which is why "XYZ " needs its trailing
// space to compile. The header takes 8 bytes, the last four zero.
void typeHeader(Bytes &b, const char (&type)[5]) {
  put32(b, IccSig(type));
  put32(b, 0);
}

}  // namespace

// Indexing with at() makes an offset too near the end throw std::out_of_range instead of reading
// past the buffer.
uint32_t ReadBE32At(const Bytes &bytes, size_t offset) {
  return (uint32_t(bytes.at(offset)) << 24) |
         (uint32_t(bytes.at(offset + 1)) << 16) |
         (uint32_t(bytes.at(offset + 2)) << 8) | uint32_t(bytes.at(offset + 3));
}

// Near the end of the buffer the leading bytes may already be changed when at() throws for a later
// one.
void WriteBE32At(Bytes &bytes, size_t offset, uint32_t value) {
  bytes.at(offset) = uint8_t(value >> 24);
  bytes.at(offset + 1) = uint8_t(value >> 16);
  bytes.at(offset + 2) = uint8_t(value >> 8);
  bytes.at(offset + 3) = uint8_t(value);
}

void WriteBE16At(Bytes &bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = uint8_t(value >> 8);
  bytes.at(offset + 1) = uint8_t(value);
}

// Copied with memcpy because p may have any alignment; the bytes are not swapped.
uint32_t HostWord32At(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint16_t HostWord16At(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The order of the put calls is the file layout, so adding or dropping one moves every field after
// it.
Bytes BuildProfile(const IccHeaderFields &h, const std::vector<IccTag> &tags) {
  Bytes out;
  put32(out, 0);  // size, patched below
  put32(out, IccSig("tcmt"));
  put32(out, h.version);
  put32(out, h.deviceClass);
  put32(out, h.colorSpace);
  put32(out, h.connectionSpace);
  // A fixed time keeps the output identical for identical fields and tags.
  const uint16_t date[6] = {2026, 12, 22, 12, 30, 45};
  for (uint16_t d : date) put16(out, d);
  put32(out, IccSig("acsp"));
  put32(out, IccSig("APPL"));
  put32(out, 0);               // flags
  put32(out, IccSig("tcmm"));  // manufacturer
  put32(out, 0x12345678);      // model
  put32(out, 0x01020304);      // attributes, high half
  put32(out, 0x05060708);      // attributes, low half
  put32(out, 0);               // rendering intent
  // The next three numbers are the D50 white point as X, Y and Z.
  put32(out, s15Fixed16(0.9642));
  put32(out, s15Fixed16(1.0));
  put32(out, s15Fixed16(0.8249));
  // The named fields end at byte 84. The loop below gives bytes 84 to 127 their own offset as
  // value, so the reserved area is not zero.
  put32(out, h.creator);
  while (out.size() < 128) out.push_back(uint8_t(out.size()));  // reserved

  put32(out, uint32_t(tags.size()));
  // The data starts after 128 header bytes, the 4-byte tag count and 12 bytes per table entry: at
  // 204 for six tags.
  size_t offset = 132 + 12 * tags.size();
  std::vector<size_t> offsets;
  for (const IccTag &t : tags) {
    offsets.push_back(offset);
    // Rounds up to a multiple of four, so a 14-byte gamma tag takes 16. This must agree with the
    // padding written in the data loop, or the table would point at the wrong bytes.
    offset += (t.data.size() + 3) & ~size_t{3};
  }
  for (size_t i = 0; i < tags.size(); ++i) {
    put32(out, tags[i].signature);
    put32(out, uint32_t(offsets[i]));
    // The table records the length without padding.
    put32(out, uint32_t(tags[i].data.size()));
  }
  for (const IccTag &t : tags) {
    out.insert(out.end(), t.data.begin(), t.data.end());
    while (out.size() % 4) out.push_back(0);
  }
  // The total is known only now, with the padding after the last tag included.
  WriteBE32At(out, 0, uint32_t(out.size()));
  return out;
}

Bytes XyzTag(double x, double y, double z) {
  Bytes b;
  typeHeader(b, "XYZ ");
  put32(b, s15Fixed16(x));
  put32(b, s15Fixed16(y));
  put32(b, s15Fixed16(z));
  return b;
}

Bytes CurvTag(const std::vector<uint16_t> &entries) {
  Bytes b;
  typeHeader(b, "curv");
  put32(b, uint32_t(entries.size()));
  for (uint16_t e : entries) put16(b, e);
  return b;
}

// The single entry has 8 fraction bits: a gamma of 2.2 is stored as 563, which reads back as about
// 2.199.
Bytes GammaTag(double gamma) {
  return CurvTag({uint16_t(std::lround(gamma * 256.0))});
}

// Writes however many parameters it is given; matching their number to functionType is up to the
// caller.
Bytes ParaTag(uint16_t functionType, const std::vector<double> &params) {
  Bytes b;
  typeHeader(b, "para");
  put16(b, functionType);
  put16(b, 0);
  for (double p : params) put32(b, s15Fixed16(p));
  return b;
}

Bytes Lut16Tag(uint8_t in, uint8_t out, uint8_t grid,
               const std::vector<uint16_t> &inTables, uint16_t inEntries,
               const std::vector<uint16_t> &clut,
               const std::vector<uint16_t> &outTables, uint16_t outEntries) {
  Bytes b;
  typeHeader(b, "mft2");
  b.push_back(in);
  b.push_back(out);
  b.push_back(grid);
  b.push_back(0);
  // The matrix is fixed to the identity, so it changes no values.
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (double e : identity) put32(b, s15Fixed16(e));
  put16(b, inEntries);
  put16(b, outEntries);
  for (uint16_t v : inTables) put16(b, v);
  for (uint16_t v : clut) put16(b, v);
  for (uint16_t v : outTables) put16(b, v);
  return b;
}

Bytes Lut8Tag(uint8_t in, uint8_t out, uint8_t grid, const Bytes &inTables,
              const Bytes &clut, const Bytes &outTables) {
  Bytes b;
  typeHeader(b, "mft1");
  b.push_back(in);
  b.push_back(out);
  b.push_back(grid);
  b.push_back(0);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (double e : identity) put32(b, s15Fixed16(e));
  b.insert(b.end(), inTables.begin(), inTables.end());
  b.insert(b.end(), clut.begin(), clut.end());
  b.insert(b.end(), outTables.begin(), outTables.end());
  return b;
}

// Needs at least two entries, since the step divides by entries - 1. Three entries give 0, 32768
// and 65535, and the channels' tables follow one another.
std::vector<uint16_t> LinearTables16(int channels, uint16_t entries) {
  std::vector<uint16_t> t;
  for (int c = 0; c < channels; ++c)
    for (uint32_t k = 0; k < entries; ++k)
      t.push_back(uint16_t(std::lround(k * 65535.0 / (entries - 1))));
  return t;
}

// The grid needs at least two points per axis. With in = 3 and grid = 2, node 5 has coordinates 1,
// 0, 1 and stores 65535, 0, 65535 for three outputs.
std::vector<uint16_t> IdentityClut16(int in, int out, int grid) {
  std::vector<uint16_t> t;
  size_t nodes = 1;
  for (int i = 0; i < in; ++i) nodes *= size_t(grid);
  for (size_t n = 0; n < nodes; ++n) {
    // Node coordinates, first input slowest.
    std::vector<int> coord(static_cast<size_t>(in));
    // Peels off the last axis first, because it varies fastest.
    size_t rest = n;
    for (int i = in - 1; i >= 0; --i) {
      coord[size_t(i)] = int(rest % size_t(grid));
      rest /= size_t(grid);
    }
    for (int o = 0; o < out; ++o) {
      int c = o < in ? coord[size_t(o)] : 0;
      t.push_back(uint16_t(std::lround(c * 65535.0 / (grid - 1))));
    }
  }
  return t;
}

Bytes MatrixTrcProfile(const double red[3], const double green[3],
                       const double blue[3], const Bytes &curve) {
  return BuildProfile(IccHeaderFields{},
                      {{IccSig("rXYZ"), XyzTag(red[0], red[1], red[2])},
                       {IccSig("gXYZ"), XyzTag(green[0], green[1], green[2])},
                       {IccSig("bXYZ"), XyzTag(blue[0], blue[1], blue[2])},
                       {IccSig("rTRC"), curve},
                       {IccSig("gTRC"), curve},
                       {IccSig("bTRC"), curve}});
}

Bytes SrgbLikeProfile(const Bytes &curve) {
  const double red[3] = {0.4360747, 0.2225045, 0.0139322};
  const double green[3] = {0.3850649, 0.7168786, 0.0971045};
  const double blue[3] = {0.1430804, 0.0606169, 0.7141733};
  return MatrixTrcProfile(red, green, blue, curve);
}

namespace {

// This process's folder of written profiles, made on first use and removed
// with everything in it when the process exits.
const std::string &tempFolder() {
  static const std::string folder = [] {
    // The process id keeps test processes that run at the same time in separate folders.
    std::string f = testing::TempDir() + "tcm_" + std::to_string(getpid());
    std::filesystem::create_directories(f);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(tempFolder(), ignored);
    });
    return f + "/";
  }();
  return folder;
}

}  // namespace

// The counter keeps paths distinct when a stem repeats. It is a plain int, so calls must not
// overlap between threads. The stream closes on return, before the caller uses the path.
std::string WriteTempFile(const Bytes &bytes, const std::string &stem) {
  static int counter = 0;
  std::string path =
      tempFolder() + std::to_string(counter++) + "_" + stem + ".icc";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(bytes.data()),
          std::streamsize(bytes.size()));
  return path;
}

// The count also takes in the "." and ".." entries and the descriptor opendir itself uses, so
// compare two calls instead of reading one as an exact number.
int OpenDescriptorCount() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

// A failed open leaves open_ false, so the destructor closes nothing; check ok() before using
// ref().
ScopedProfile::ScopedProfile(const std::string &path) {
  open_ = SDKCMOpenProfile(path.c_str(), &handle_) == 0;
}

ScopedProfile::~ScopedProfile() {
  if (open_) SDKCMCloseProfile(&handle_);
}
