// The kernels of every SIMD level give exactly the plain (scalar) kernels'
// bytes (the per-channel precise kernels: their tables' entries; the
// curves-matrix-curves kernels: their tables' arithmetic): over
// all 2^24 inputs of three-input worlds (a sample under the sanitizers), and
// over every node and cell-middle
// combination plus a large sample with repeated pixels for four-input worlds;
// interleaved and planar, into a separate buffer and in place, with and
// without row padding. Each input set is matched as one image per level. The
// 16-bit precise kernels likewise, over random samples with repeats and
// samples at and beside the nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "api/simd_level.h"
#include "core/precise_block.h"
#include "core/precise_block16.h"
#include "core/world_block.h"
#include "exports/kernel_dispatch.h"
#include "precise/precise_block16.h"
#include "support/icc_writer.h"
#include "support/precise_matrix_model.h"
#include "support/precise_side_double.h"
#include "support/simd_levels.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"

namespace {

// Packed pixels of `channels` bytes.
struct Pixels {
  int channels;
  std::vector<uint8_t> bytes;
  size_t count() const { return bytes.size() / size_t(channels); }
};

// An instrumented build (the sanitizers) matches many times slower: there
// the inputs are a sample, which still meets every byte value on every
// channel; every input is the uninstrumented suite's.
#if defined(TCM_TESTS_SANITIZED)
constexpr int kInputStride = 61;  // odd: every value of each byte meets
#else
constexpr int kInputStride = 1;
#endif

// Every three-byte input once (in an instrumented build every 61st, and
// every grey), then 2^18 random pixels of which a third repeat their
// predecessor (the runs cross every batch size and row end a kernel might use).
Pixels threeInputPixels() {
  Pixels p{3, {}};
  const size_t all = ((size_t{1} << 24) + kInputStride - 1) / kInputStride;
  // A sample holds few greys: then every grey follows it.
  const size_t greys = kInputStride > 1 ? 256 : 0;
  const size_t repeats = size_t{1} << 18;
  p.bytes.resize((all + greys + repeats) * 3);
  for (size_t n = 0; n < all; ++n) {
    const size_t i = n * kInputStride;
    p.bytes[3 * n] = uint8_t(i);
    p.bytes[3 * n + 1] = uint8_t(i >> 8);
    p.bytes[3 * n + 2] = uint8_t(i >> 16);
  }
  for (size_t v = 0; v < greys; ++v)
    for (size_t k = 0; k < 3; ++k) p.bytes[3 * (all + v) + k] = uint8_t(v);
  std::minstd_rand rng(31);
  for (size_t i = all + greys; i < all + greys + repeats; ++i)
    for (size_t k = 0; k < 3; ++k)
      p.bytes[3 * i + k] =
          rng() % 3 == 0 ? p.bytes[3 * (i - 1) + k] : uint8_t(rng() & 0xFF);
  return p;
}

// Every combination of the 17 node coordinates and the 16 cell middles per
// axis (33^4 pixels), then 2^22 random pixels (2^18 in an instrumented
// build) of which a third repeat their predecessor and some change in one
// channel only.
Pixels fourInputPixels() {
  Pixels p{4, {}};
  int values[33];
  for (int n = 0; n < 17; ++n) values[n] = n * 16 < 255 ? n * 16 : 255;
  for (int n = 0; n < 16; ++n) values[17 + n] = n * 16 + 8;
  for (int a = 0; a < 33; ++a)
    for (int b = 0; b < 33; ++b)
      for (int c = 0; c < 33; ++c)
        for (int d = 0; d < 33; ++d)
          for (int v : {values[a], values[b], values[c], values[d]})
            p.bytes.push_back(uint8_t(v));
  std::minstd_rand rng(47);
  for (size_t i = 0; i < (size_t{1} << 22) / (kInputStride > 1 ? 16 : 1); ++i) {
    const size_t at = p.bytes.size();
    const auto mode = rng() % 6;
    for (size_t k = 0; k < 4; ++k) {
      p.bytes.push_back(mode < 2 ? p.bytes[at - 4 + k] : uint8_t(rng()));
    }
    if (mode == 2) {
      std::memcpy(&p.bytes[at], &p.bytes[at - 4], 4);
      p.bytes[at + rng() % 4] ^= uint8_t(1 + rng() % 255);
    }
  }
  return p;
}

// The pixels as an image `width` wide (the last row may be short: it is
// matched as a second call), with `pad` bytes after each row.
struct Layout {
  int width;
  int pad;
};

// One way of calling a kernel: interleaved or planar, into a separate buffer
// or in place, in rows of a layout.
struct Mode {
  const char *what;
  bool planar;
  bool inPlace;
  Layout layout;
};

// The ways every kernel is checked in; the first is the plain kernel's
// reference.
constexpr Mode kModes[] = {
    {"interleaved", false, false, {4096, 0}},
    {"interleaved in place, padded rows", false, true, {1000, 7}},
    {"planar, padded rows", true, false, {777, 3}},
    {"planar in place", true, true, {4096, 0}},
};

// Runs the world's interleaved kernel over all pixels, in row blocks of
// `layout`, into a separate buffer or in place; returns the packed results.
std::vector<uint8_t> matchInterleaved(const ColorWorld *world, const Pixels &px,
                                      Layout layout, bool inPlace) {
  const int in = world->inChannels, out = world->outChannels;
  const size_t count = px.count();
  std::vector<uint8_t> results(count * size_t(out));
  const KernelFunc kernel = KernelForCode(world->pixelKernel);
  size_t done = 0;
  while (done < count) {
    const size_t rows = (count - done) / size_t(layout.width);
    const int width = rows ? layout.width : int(count - done);
    const int height = rows ? int(rows) : 1;
    const int inRow = width * in + layout.pad;
    const int outRow = width * out + layout.pad;
    std::vector<uint8_t> src(size_t(inRow) * size_t(height), 0x5A);
    for (int y = 0; y < height; ++y)
      std::memcpy(&src[size_t(y) * size_t(inRow)],
                  &px.bytes[(done + size_t(y) * size_t(width)) * size_t(in)],
                  size_t(width) * size_t(in));
    PixelMap s = {width, height, in, inRow, src.data()};
    std::vector<uint8_t> dst;
    const uint8_t *base;
    int rowStep;
    if (inPlace) {
      kernel(world, &s, nullptr);
      base = src.data();
      // In place the results follow each other from each row's start; a
      // four-to-three world packs them, skipping the row padding.
      rowStep = in == out ? inRow : width * out + layout.pad;
    } else {
      dst.assign(size_t(outRow) * size_t(height), 0xA5);
      PixelMap d = {width, height, out, outRow, dst.data()};
      kernel(world, &s, &d);
      base = dst.data();
      rowStep = outRow;
    }
    for (int y = 0; y < height; ++y)
      std::memcpy(&results[(done + size_t(y) * size_t(width)) * size_t(out)],
                  base + size_t(y) * size_t(rowStep),
                  size_t(width) * size_t(out));
    done += size_t(width) * size_t(height);
  }
  return results;
}

// The same through the planar kernel; results packed as interleaved.
std::vector<uint8_t> matchPlanar(const ColorWorld *world, const Pixels &px,
                                 Layout layout, bool inPlace) {
  const int in = world->inChannels, out = world->outChannels;
  const size_t count = px.count();
  std::vector<uint8_t> results(count * size_t(out));
  const KernelFunc kernel = KernelForCode(world->planeKernel);
  size_t done = 0;
  while (done < count) {
    const size_t rows = (count - done) / size_t(layout.width);
    const int width = rows ? layout.width : int(count - done);
    const int height = rows ? int(rows) : 1;
    const int row = width + layout.pad;
    const size_t planeBytes = size_t(row) * size_t(height);
    std::vector<uint8_t> src(planeBytes * 4, 0x5A);
    PlaneMap s = {width, height, in, row, {}};
    for (int k = 0; k < 4; ++k) s.planeAddr[k] = &src[planeBytes * size_t(k)];
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < in; ++k)
          s.planeAddr[k][size_t(y) * size_t(row) + size_t(x)] =
              px.bytes[(done + size_t(y) * size_t(width) + size_t(x)) *
                           size_t(in) +
                       size_t(k)];
    std::vector<uint8_t> dst;
    PlaneMap d = {width, height, out, row, {}};
    if (inPlace) {
      kernel(world, &s, nullptr);
      d = s;
    } else {
      dst.assign(planeBytes * 4, 0xA5);
      for (int j = 0; j < 4; ++j) d.planeAddr[j] = &dst[planeBytes * size_t(j)];
      kernel(world, &s, &d);
    }
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int j = 0; j < out; ++j)
          results[(done + size_t(y) * size_t(width) + size_t(x)) * size_t(out) +
                  size_t(j)] =
              d.planeAddr[j][size_t(y) * size_t(row) + size_t(x)];
    done += size_t(width) * size_t(height);
  }
  return results;
}

struct VariantCase {
  int shape;
  int level;
};

class KernelVariantTest : public ::testing::TestWithParam<VariantCase> {
 protected:
  void SetUp() override {
    if (!SelectSimdLevelForTesting(GetParam().level))
      GTEST_SKIP() << "level not available on this processor";
    SelectSimdLevelForTesting(kSimdScalar);
  }
  void TearDown() override { RestoreSimdLevel(); }
  const WorldShape &shape() const { return kWorldShapes[GetParam().shape]; }
};

// Index of the first differing pixel, or -1.
int64_t firstDifference(const std::vector<uint8_t> &a,
                        const std::vector<uint8_t> &b, int channels) {
  if (a.size() != b.size()) return 0;
  for (size_t n = 0; n < a.size(); ++n)
    if (a[n] != b[n]) return int64_t(n / size_t(channels));
  return -1;
}

TEST_P(KernelVariantTest, GivesThePlainKernelsBytes) {
  const bool three = shape().inChannels == 3;
  static const Pixels threeInputs = threeInputPixels();
  static const Pixels fourInputs = fourInputPixels();
  const Pixels *px = three ? &threeInputs : &fourInputs;

  // Random tables and grid; for four inputs also identity input tables, so
  // that the node and cell-middle coordinates reach the grid as they are.
  for (int world = 0; world < (three ? 1 : 2); ++world) {
    SyntheticWorld sw(shape());
    sw.Randomize(101 + uint32_t(world));
    ColorWorld *w = sw.Lock();
    if (world == 1)
      for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 256; ++v) w->inTables[k][v] = uint8_t(v);

    SelectSimdLevelForTesting(kSimdScalar);
    const std::vector<uint8_t> plain =
        matchInterleaved(w, *px, Layout{4096, 0}, false);
    ASSERT_TRUE(SelectSimdLevelForTesting(GetParam().level));

    for (const Mode &m : kModes) {
      // The plain kernel's own first mode is the reference itself.
      if (GetParam().level == kSimdScalar && &m == &kModes[0]) continue;
      const bool refused =
          m.inPlace && shape().inChannels == 3 && shape().outChannels == 4;
      if (refused) continue;  // no room for the results; nothing to compare
      const std::vector<uint8_t> got =
          m.planar ? matchPlanar(w, *px, m.layout, m.inPlace)
                   : matchInterleaved(w, *px, m.layout, m.inPlace);
      const int64_t at = firstDifference(got, plain, shape().outChannels);
      EXPECT_EQ(at, -1) << m.what << ", world " << world << ": pixel " << at
                        << " differs from the plain kernel's";
    }
    sw.Unlock();
  }
}

std::vector<VariantCase> variantCases() {
  std::vector<VariantCase> cases;
  for (int level : OwnSimdLevels(KernelSimdLevel))
    for (int s = 0; s < 5; ++s) cases.push_back({s, level});
  return cases;
}

std::string variantCaseName(
    const ::testing::TestParamInfo<VariantCase> &param) {
  return std::string(kWorldShapes[param.param.shape].name) + "_" +
         SimdLevelName(param.param.level);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelVariantTest,
                         ::testing::ValuesIn(variantCases()), variantCaseName);

// The precise worlds' kernels, the same way: a precise world of each shape
// (from the analytic stand-in sides), built with random tone-curve sets so
// that its input and cell tables are arbitrary, and random nodes; the
// three-input shapes also with an active grey axis of random results.
struct PreciseShape {
  int inChannels;
  int outChannels;
  bool greyAxis;
  const char *name;
};
constexpr PreciseShape kPreciseShapes[] = {
    {3, 3, false, "Precise3To3"},    {3, 4, false, "Precise3To4"},
    {4, 3, false, "Precise4To3"},    {4, 4, false, "Precise4To4"},
    {3, 3, true, "Precise3To3Grey"}, {3, 4, true, "Precise3To4Grey"}};

struct PreciseVariantCase {
  int shape;
  int level;
};

class PreciseKernelVariantTest
    : public ::testing::TestWithParam<PreciseVariantCase> {
 protected:
  void SetUp() override {
    if (!SelectSimdLevelForTesting(GetParam().level))
      GTEST_SKIP() << "level not available on this processor";
    SelectSimdLevelForTesting(kSimdScalar);
  }
  void TearDown() override { RestoreSimdLevel(); }
  const PreciseShape &shape() const { return kPreciseShapes[GetParam().shape]; }
};

std::string profileWith(int channels) {
  return channels == 3 ? SystemProfile("sRGB.icc") : FograProfile();
}

TEST_P(PreciseKernelVariantTest, GivesThePlainKernelsBytes) {
  const bool three = shape().inChannels == 3;
  static const Pixels threeInputs = threeInputPixels();
  static const Pixels fourInputs = fourInputPixels();
  const Pixels *px = three ? &threeInputs : &fourInputs;

  std::minstd_rand rng(211);
  std::vector<uint8_t> inCurves(SDKCM_TONE_CURVE_SET_BYTES),
      outCurves(SDKCM_TONE_CURVE_SET_BYTES);
  for (uint8_t &v : inCurves) v = uint8_t(rng());
  for (uint8_t &v : outCurves) v = uint8_t(rng());
  // Curve 0 the identity on the input side, so that every grid coordinate
  // is reached.
  for (int v = 0; v < 256; ++v) inCurves[size_t(v)] = uint8_t(v);
  ScopedProfile src(profileWith(shape().inChannels)),
      dst(profileWith(shape().outChannels));
  ASSERT_TRUE(src.ok() && dst.ok());
  SetDoubleSides(DoubleSideSettings{}, DoubleSideSettings{});
  ColorWorldHandle handle =
      SDKCMCreateColorWorldEx(0, src.ref(), inCurves.data(), dst.ref(),
                              outCurves.data(), SDKCM_WORLD_PRECISE);
  ASSERT_NE(handle, nullptr);
  ColorWorld *w = static_cast<ColorWorld *>(LockBlock(handle));
  ASSERT_NE(w, nullptr);
  // Random nodes within the node range; the padding stays as it is.
  uint8_t *grid = reinterpret_cast<uint8_t *>(w) + w->gridOffset;
  int32_t nodes = 1;
  for (int a = 0; a < w->inChannels; ++a) nodes *= w->gridPoints;
  for (int32_t n = 0; n < nodes * w->outChannels; ++n) {
    const uint16_t v = uint16_t(rng() % uint32_t(kPreciseNodeMax + 1));
    std::memcpy(grid + 2 * n, &v, sizeof v);
  }
  PreciseGreyAxis *grey = const_cast<PreciseGreyAxis *>(WorldGreyAxis(w));
  if (shape().greyAxis) {
    grey->active = 1;
    for (auto &out : grey->out)
      for (uint8_t &b : out) b = uint8_t(rng());
  }

  SelectSimdLevelForTesting(kSimdScalar);
  const std::vector<uint8_t> plain =
      matchInterleaved(w, *px, Layout{4096, 0}, false);
  if (shape().greyAxis) {
    // Every grey pixel (all 256 among the inputs) takes the axis's result.
    const size_t out = size_t(shape().outChannels);
    size_t greys = 0;
    for (size_t i = 0; i < px->count(); ++i) {
      const uint8_t *p = &px->bytes[3 * i];
      if (p[0] != p[1] || p[1] != p[2]) continue;
      ++greys;
      EXPECT_EQ(0, std::memcmp(&plain[i * out], grey->out[p[0]], out))
          << "grey pixel " << int(p[0])
          << " does not take the grey axis's result";
    }
    EXPECT_GE(greys, 256u);
  }
  ASSERT_TRUE(SelectSimdLevelForTesting(GetParam().level));
  for (const Mode &m : kModes) {
    if (GetParam().level == kSimdScalar && &m == &kModes[0]) continue;
    if (m.inPlace && shape().inChannels == 3 && shape().outChannels == 4)
      continue;  // no room for the results; nothing to compare
    const std::vector<uint8_t> got =
        m.planar ? matchPlanar(w, *px, m.layout, m.inPlace)
                 : matchInterleaved(w, *px, m.layout, m.inPlace);
    const int64_t at = firstDifference(got, plain, shape().outChannels);
    EXPECT_EQ(at, -1) << m.what << ": pixel " << at
                      << " differs from the plain kernel's";
  }
  UnlockBlock(handle);
  SDKCMDisposeColorWorld(handle);
}

std::vector<PreciseVariantCase> preciseVariantCases() {
  std::vector<PreciseVariantCase> cases;
  for (int level : OwnSimdLevels(KernelSimdLevel))
    for (int s = 0; s < int(std::size(kPreciseShapes)); ++s)
      cases.push_back({s, level});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    AllKernels, PreciseKernelVariantTest,
    ::testing::ValuesIn(preciseVariantCases()),
    [](const ::testing::TestParamInfo<PreciseVariantCase> &param) {
      return std::string(kPreciseShapes[param.param.shape].name) + "_" +
             SimdLevelName(param.param.level);
    });

// The per-channel precise kernels, the same way, against the world's own
// tables: each output byte is its channel's table entry for its input byte
// (random tables written into the block), or the input itself for the copy.
// Built from matrix/TRC stand-in sides, gamma 2.2 to 1.8 for the lookups and
// one side to itself for the copy.
struct ChannelVariantCase {
  bool copy;
  int level;
};

class PreciseChannelKernelTest
    : public ::testing::TestWithParam<ChannelVariantCase> {
 protected:
  void SetUp() override {
    if (!SelectSimdLevelForTesting(GetParam().level))
      GTEST_SKIP() << "level not available on this processor";
  }
  void TearDown() override { RestoreSimdLevel(); }
};

TEST_P(PreciseChannelKernelTest, GivesEachChannelItsTableEntry) {
  static const Pixels px = threeInputPixels();
  const bool copy = GetParam().copy;
  ScopedProfile src(profileWith(3)), dst(profileWith(3));
  ASSERT_TRUE(src.ok() && dst.ok());
  DoubleSideSettings source, destination;
  source.matrixShaper = destination.matrixShaper = true;
  if (!copy) destination.gamma = 1.8;
  SetDoubleSides(source, destination);
  ColorWorldHandle handle = SDKCMCreateColorWorldEx(
      0, src.ref(), nullptr, dst.ref(), nullptr, SDKCM_WORLD_PRECISE);
  SetDoubleSides(DoubleSideSettings{}, DoubleSideSettings{});
  ASSERT_NE(handle, nullptr);
  ColorWorld *w = static_cast<ColorWorld *>(LockBlock(handle));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->pixelKernel, copy ? uint32_t{kMatchPixel3To3PreciseCopy}
                                 : uint32_t{kMatchPixel3To3PreciseChannels});
  ASSERT_EQ(w->planeKernel, copy ? uint32_t{kMatchPlane3To3PreciseCopy}
                                 : uint32_t{kMatchPlane3To3PreciseChannels});
  PreciseChannelTables *tables =
      const_cast<PreciseChannelTables *>(WorldChannelTables(w));
  if (!copy) {
    std::minstd_rand rng(223);
    for (auto &table : tables->entry)
      for (uint8_t &v : table) v = uint8_t(rng() >> 5);
  }
  std::vector<uint8_t> expected(px.bytes.size());
  for (size_t i = 0; i < expected.size(); ++i)
    expected[i] = copy ? px.bytes[i] : tables->entry[i % 3][px.bytes[i]];

  // kModes and more: a per-channel kernel has no reference kernel to
  // compare with, only its tables.
  const Mode modes[] = {
      {"interleaved", false, false, {4096, 0}},
      {"interleaved, padded rows", false, false, {333, 5}},
      {"interleaved in place, padded rows", false, true, {1000, 7}},
      {"interleaved in place", false, true, {4096, 0}},
      {"planar, padded rows", true, false, {777, 3}},
      {"planar in place", true, true, {4096, 0}},
      {"planar in place, padded rows", true, true, {501, 9}},
  };
  for (const Mode &m : modes) {
    const std::vector<uint8_t> got =
        m.planar ? matchPlanar(w, px, m.layout, m.inPlace)
                 : matchInterleaved(w, px, m.layout, m.inPlace);
    const int64_t at = firstDifference(got, expected, 3);
    EXPECT_EQ(at, -1) << m.what << ": pixel " << at
                      << " is not its channels' table entries";
  }
  UnlockBlock(handle);
  SDKCMDisposeColorWorld(handle);
}

std::vector<ChannelVariantCase> channelVariantCases() {
  std::vector<ChannelVariantCase> cases;
  for (int level : OwnSimdLevels(KernelSimdLevel))
    for (bool copy : {false, true}) cases.push_back({copy, level});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    AllKernels, PreciseChannelKernelTest,
    ::testing::ValuesIn(channelVariantCases()),
    [](const ::testing::TestParamInfo<ChannelVariantCase> &param) {
      return std::string(param.param.copy ? "PreciseCopy" : "PreciseChannels") +
             "_" + SimdLevelName(param.param.level);
    });

// The curves-matrix-curves kernels, against their tables' arithmetic
// written out without floats (support/precise_matrix_model.h): a block of
// random tables (linear entries from below 0 to beyond the clamp, output
// entries with random results and step positions, any position a bucket
// can hold), every 2^24 input and the repeats, every layout, at every
// level.
class PreciseMatrixKernelTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!SelectSimdLevelForTesting(GetParam()))
      GTEST_SKIP() << "level not available on this processor";
  }
  void TearDown() override { RestoreSimdLevel(); }
};

TEST_P(PreciseMatrixKernelTest, GivesItsTablesArithmetic) {
  static const Pixels px = threeInputPixels();
  for (int bits : {8, kPreciseMatrixMaxBits}) {
    SCOPED_TRACE(bits);
    MemHandle handle = nullptr;
    ColorWorld *w = NewWorldBlock(kGridOffset + sizeof(PreciseMatrixTables), 0,
                                  0, 3, 3, &handle);
    ASSERT_NE(w, nullptr);
    w->pixelKernel = kMatchPixel3To3PreciseMatrix;
    w->planeKernel = kMatchPlane3To3PreciseMatrix;
    auto *t = reinterpret_cast<PreciseMatrixTables *>(
        reinterpret_cast<uint8_t *>(w) + kGridOffset);
    t->indexShift = uint32_t(23 - bits);
    t->indexBase = (127 << bits) - 1;
    t->lowMask = (1u << (23 - bits)) - 1;
    std::mt19937 rng(uint32_t(307 + bits));
    // Sums from about -2^24 to 2^25, many near black.
    std::uniform_int_distribution<int32_t> wide(-(1 << 22), 1 << 23);
    std::uniform_int_distribution<int32_t> dark(0, 1 << 9);
    for (auto &channel : t->in)
      for (auto &entry : channel)
        for (int j = 0; j < 3; ++j)
          entry[j] = rng() % 4 ? wide(rng) : dark(rng);
    const uint32_t buckets = 1u + (24u << bits);
    for (auto &table : t->out)
      for (uint32_t b = 0; b < buckets; ++b)
        table[b] = uint32_t(rng() & 0xFFFFu) |
                   uint32_t(rng() % 5 ? (rng() & t->lowMask) : 0xFFFFu) << 16;
    std::vector<uint8_t> expected(px.bytes.size());
    for (size_t i = 0; i < px.count(); ++i)
      for (int j = 0; j < 3; ++j)
        expected[3 * i + size_t(j)] =
            PreciseMatrixModelLevel(*t, j,
                                    int64_t{t->in[0][px.bytes[3 * i]][j]} +
                                        t->in[1][px.bytes[3 * i + 1]][j] +
                                        t->in[2][px.bytes[3 * i + 2]][j]);
    const Mode modes[] = {
        {"interleaved", false, false, {4096, 0}},
        {"interleaved in place, padded rows", false, true, {1000, 7}},
        {"planar, padded rows", true, false, {777, 3}},
        {"planar in place", true, true, {4096, 0}},
    };
    for (const Mode &m : modes) {
      const std::vector<uint8_t> got =
          m.planar ? matchPlanar(w, px, m.layout, m.inPlace)
                   : matchInterleaved(w, px, m.layout, m.inPlace);
      const int64_t at = firstDifference(got, expected, 3);
      EXPECT_EQ(at, -1) << m.what << ": pixel " << at
                        << " is not its tables' arithmetic";
    }
    UnlockBlock(handle);
    FreeBlock(handle);
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, PreciseMatrixKernelTest,
                         ::testing::ValuesIn(OwnSimdLevels(KernelSimdLevel)),
                         [](const ::testing::TestParamInfo<int> &param) {
                           return std::string("PreciseMatrix_") +
                                  SimdLevelName(param.param);
                         });

// ---- 16-bit kernels ---------------------------------------------------------

// Packed 16-bit pixels of `channels` samples.
struct Pixels16 {
  int channels;
  std::vector<uint16_t> samples;
  size_t count() const { return samples.size() / size_t(channels); }
};

// 2^22 random pixels of which a third repeat their predecessor and some
// change in one channel only, then 2^20 whose samples lie at, beside and
// between the nodes of `world`'s axes (both ways of rounding a position), or
// are 257 t, and grey pixels.
Pixels16 sixteenBitPixels(const ColorWorld *world) {
  const int in = world->inChannels;
  Pixels16 p{in, {}};
  std::minstd_rand rng(53);
  for (size_t i = 0; i < (size_t{1} << 22); ++i) {
    const size_t at = p.samples.size();
    const auto mode = rng() % 6;
    for (int k = 0; k < in; ++k)
      p.samples.push_back(mode < 2 && at
                              ? p.samples[at - size_t(in) + size_t(k)]
                              : uint16_t(rng()));
    if (mode == 2 && at) p.samples[at + rng() % size_t(in)] ^= uint16_t(rng());
  }
  std::vector<uint16_t> special[4];
  const PreciseAxes16 &axes = *WorldAxes16(world);
  for (int k = 0; k < in; ++k) {
    for (int n = 0; n + 1 < world->gridPoints; ++n) {
      const int64_t lower = axes.axis[k].cell[n].origin >> 16;
      const int64_t upper = axes.axis[k].cell[n].next;
      for (int64_t u : {lower - 2, lower - 1, lower, lower + 1, lower + 2,
                        (lower + upper) / 2})
        special[k].push_back(uint16_t(std::clamp<int64_t>(u, 0, 65535)));
    }
    for (int t = 0; t < 256; ++t) special[k].push_back(uint16_t(257 * t));
    special[k].push_back(65535);
  }
  for (size_t i = 0; i < (size_t{1} << 20); ++i) {
    const uint16_t grey = special[0][rng() % special[0].size()];
    for (int k = 0; k < in; ++k)
      p.samples.push_back(i % 7 == 0 ? grey
                                     : special[k][rng() % special[k].size()]);
  }
  return p;
}

// The world's 16-bit interleaved kernel over all pixels, in row blocks of
// `layout` (padding in samples), into a separate buffer or in place.
std::vector<uint16_t> matchInterleaved16(const ColorWorld *world,
                                         const Pixels16 &px, Layout layout,
                                         bool inPlace) {
  const int in = world->inChannels, out = world->outChannels;
  const size_t count = px.count();
  std::vector<uint16_t> results(count * size_t(out));
  const KernelFunc kernel = KernelForCode16(world->pixelKernel);
  size_t done = 0;
  while (done < count) {
    const size_t rows = (count - done) / size_t(layout.width);
    const int width = rows ? layout.width : int(count - done);
    const int height = rows ? int(rows) : 1;
    const int inRow = width * in + layout.pad;
    const int outRow = width * out + layout.pad;
    std::vector<uint16_t> src(size_t(inRow) * size_t(height), 0x5A5A);
    for (int y = 0; y < height; ++y)
      std::memcpy(&src[size_t(y) * size_t(inRow)],
                  &px.samples[(done + size_t(y) * size_t(width)) * size_t(in)],
                  2 * size_t(width) * size_t(in));
    PixelMap16 s = {width, height, in, 2 * inRow, src.data()};
    std::vector<uint16_t> dst;
    const uint16_t *base;
    int rowStep;
    if (inPlace) {
      kernel(world, &s, nullptr);
      base = src.data();
      rowStep = in == out ? inRow : width * out + layout.pad;
    } else {
      dst.assign(size_t(outRow) * size_t(height), 0xA5A5);
      PixelMap16 d = {width, height, out, 2 * outRow, dst.data()};
      kernel(world, &s, &d);
      base = dst.data();
      rowStep = outRow;
    }
    for (int y = 0; y < height; ++y)
      std::memcpy(&results[(done + size_t(y) * size_t(width)) * size_t(out)],
                  base + size_t(y) * size_t(rowStep),
                  2 * size_t(width) * size_t(out));
    done += size_t(width) * size_t(height);
  }
  return results;
}

std::vector<uint16_t> matchPlanar16(const ColorWorld *world, const Pixels16 &px,
                                    Layout layout, bool inPlace) {
  const int in = world->inChannels, out = world->outChannels;
  const size_t count = px.count();
  std::vector<uint16_t> results(count * size_t(out));
  const KernelFunc kernel = KernelForCode16(world->planeKernel);
  size_t done = 0;
  while (done < count) {
    const size_t rows = (count - done) / size_t(layout.width);
    const int width = rows ? layout.width : int(count - done);
    const int height = rows ? int(rows) : 1;
    const int row = width + layout.pad;
    const size_t planeSamples = size_t(row) * size_t(height);
    std::vector<uint16_t> src(planeSamples * 4, 0x5A5A);
    PlaneMap16 s = {width, height, in, 2 * row, {}};
    for (int k = 0; k < 4; ++k) s.planeAddr[k] = &src[planeSamples * size_t(k)];
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < in; ++k)
          s.planeAddr[k][size_t(y) * size_t(row) + size_t(x)] =
              px.samples[(done + size_t(y) * size_t(width) + size_t(x)) *
                             size_t(in) +
                         size_t(k)];
    std::vector<uint16_t> dst;
    PlaneMap16 d = {width, height, out, 2 * row, {}};
    if (inPlace) {
      kernel(world, &s, nullptr);
      d = s;
    } else {
      dst.assign(planeSamples * 4, 0xA5A5);
      for (int j = 0; j < 4; ++j)
        d.planeAddr[j] = &dst[planeSamples * size_t(j)];
      kernel(world, &s, &d);
    }
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int j = 0; j < out; ++j)
          results[(done + size_t(y) * size_t(width) + size_t(x)) * size_t(out) +
                  size_t(j)] =
              d.planeAddr[j][size_t(y) * size_t(row) + size_t(x)];
    done += size_t(width) * size_t(height);
  }
  return results;
}

int64_t firstDifference16(const std::vector<uint16_t> &a,
                          const std::vector<uint16_t> &b, int channels) {
  if (a.size() != b.size()) return 0;
  for (size_t n = 0; n < a.size(); ++n)
    if (a[n] != b[n]) return int64_t(n / size_t(channels));
  return -1;
}

// The precise worlds of PreciseKernelVariantTest at 16 bits, with tone
// curves (tables read between their entries) or without (the kernels that
// take the samples and results as they are); four-input worlds with even
// nodes or nodes placed at random (the cells' search).
struct Precise16Shape {
  int inChannels;
  int outChannels;
  bool toneCurves;
  bool unevenNodes;
  const char *name;
};
constexpr Precise16Shape kPrecise16Shapes[] = {
    {3, 3, false, false, "Precise3To3"},
    {3, 3, true, false, "Precise3To3Curves"},
    {3, 4, false, false, "Precise3To4"},
    {3, 4, true, false, "Precise3To4Curves"},
    {4, 3, false, false, "Precise4To3"},
    {4, 3, true, true, "Precise4To3CurvesUneven"},
    {4, 4, false, true, "Precise4To4Uneven"},
    {4, 4, true, false, "Precise4To4Curves"}};

class Precise16KernelVariantTest
    : public ::testing::TestWithParam<PreciseVariantCase> {
 protected:
  void SetUp() override {
    if (!SelectSimdLevelForTesting(GetParam().level))
      GTEST_SKIP() << "level not available on this processor";
    SelectSimdLevelForTesting(kSimdScalar);
  }
  void TearDown() override { RestoreSimdLevel(); }
  const Precise16Shape &shape() const {
    return kPrecise16Shapes[GetParam().shape];
  }
};

TEST_P(Precise16KernelVariantTest, GivesThePlainKernelsSamples) {
  std::minstd_rand rng(307);
  std::vector<uint8_t> inCurves(SDKCM_TONE_CURVE_SET_BYTES),
      outCurves(SDKCM_TONE_CURVE_SET_BYTES);
  for (uint8_t &v : inCurves) v = uint8_t(rng());
  for (uint8_t &v : outCurves) v = uint8_t(rng());
  for (int v = 0; v < 256; ++v) inCurves[size_t(v)] = uint8_t(v);
  ScopedProfile src(profileWith(shape().inChannels)),
      dst(profileWith(shape().outChannels));
  ASSERT_TRUE(src.ok() && dst.ok());
  SetDoubleSides(DoubleSideSettings{}, DoubleSideSettings{});
  const bool curves = shape().toneCurves;
  ColorWorldHandle handle = SDKCMCreateColorWorldEx(
      0, src.ref(), curves ? inCurves.data() : nullptr, dst.ref(),
      curves ? outCurves.data() : nullptr, SDKCM_WORLD_PRECISE);
  ASSERT_NE(handle, nullptr);
  ColorWorld *w = static_cast<ColorWorld *>(LockBlock(handle));
  ASSERT_NE(w, nullptr);
  // Random nodes within the node range.
  uint8_t *grid = reinterpret_cast<uint8_t *>(w) + w->gridOffset;
  int32_t nodes = 1;
  for (int a = 0; a < w->inChannels; ++a) nodes *= w->gridPoints;
  for (int32_t n = 0; n < nodes * w->outChannels; ++n) {
    const uint16_t v = uint16_t(rng() % uint32_t(kPreciseNodeMax + 1));
    std::memcpy(grid + 2 * n, &v, sizeof v);
  }
  auto *axes = reinterpret_cast<PreciseAxes16 *>(
      reinterpret_cast<uint8_t *>(w) + PreciseGrid16Offset(w));
  if (shape().unevenNodes) {
    // Rising node positions at random, some closer than a bucket.
    double pixel[4][kPreciseGridPoints3];
    for (int k = 0; k < 4; ++k) {
      pixel[k][0] = 0.0;
      for (int n = 1; n + 1 < w->gridPoints; ++n)
        pixel[k][n] = double(rng() % 25500) / 100;
      std::sort(pixel[k] + 1, pixel[k] + w->gridPoints - 1);
      pixel[k][3] = pixel[k][2] + 0.2;
      pixel[k][w->gridPoints - 1] = 255.0;
    }
    FillPreciseAxes16(w, pixel, axes);
  }
  ASSERT_EQ(axes->evenNodes, shape().unevenNodes ? 0u : 1u);
  const Pixels16 px = sixteenBitPixels(w);

  SelectSimdLevelForTesting(kSimdScalar);
  const std::vector<uint16_t> plain =
      matchInterleaved16(w, px, Layout{4096, 0}, false);
  ASSERT_TRUE(SelectSimdLevelForTesting(GetParam().level));
  for (const Mode &m : kModes) {
    if (GetParam().level == kSimdScalar && &m == &kModes[0]) continue;
    if (m.inPlace && shape().inChannels == 3 && shape().outChannels == 4)
      continue;  // no room for the results; nothing to compare
    const std::vector<uint16_t> got =
        m.planar ? matchPlanar16(w, px, m.layout, m.inPlace)
                 : matchInterleaved16(w, px, m.layout, m.inPlace);
    const int64_t at = firstDifference16(got, plain, shape().outChannels);
    EXPECT_EQ(at, -1) << m.what << ": pixel " << at
                      << " differs from the plain kernel's";
  }
  UnlockBlock(handle);
  SDKCMDisposeColorWorld(handle);
}

std::vector<PreciseVariantCase> precise16VariantCases() {
  std::vector<PreciseVariantCase> cases;
  for (int level : OwnSimdLevels(KernelSimdLevel))
    for (int s = 0; s < int(std::size(kPrecise16Shapes)); ++s)
      cases.push_back({s, level});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    AllKernels, Precise16KernelVariantTest,
    ::testing::ValuesIn(precise16VariantCases()),
    [](const ::testing::TestParamInfo<PreciseVariantCase> &param) {
      return std::string(kPrecise16Shapes[param.param.shape].name) + "_" +
             SimdLevelName(param.param.level);
    });

// The per-channel precise kernels at 16 bits against their own tables: each
// output sample is its channel's 16-bit table entry for its input sample
// (random tables written into the block), or the input itself for the copy.
TEST_P(PreciseChannelKernelTest, GivesEachChannelItsSixteenBitTableEntry) {
  const bool copy = GetParam().copy;
  ScopedProfile src(profileWith(3)), dst(profileWith(3));
  ASSERT_TRUE(src.ok() && dst.ok());
  DoubleSideSettings source, destination;
  source.matrixShaper = destination.matrixShaper = true;
  if (!copy) destination.gamma = 1.8;
  SetDoubleSides(source, destination);
  ColorWorldHandle handle = SDKCMCreateColorWorldEx(
      0, src.ref(), nullptr, dst.ref(), nullptr, SDKCM_WORLD_PRECISE);
  SetDoubleSides(DoubleSideSettings{}, DoubleSideSettings{});
  ASSERT_NE(handle, nullptr);
  ColorWorld *w = static_cast<ColorWorld *>(LockBlock(handle));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->pixelKernel, copy ? uint32_t{kMatchPixel3To3PreciseCopy}
                                 : uint32_t{kMatchPixel3To3PreciseChannels});
  std::minstd_rand rng(227);
  Pixels16 px{3, {}};
  for (size_t i = 0; i < 3 * (size_t{1} << 21); ++i)
    px.samples.push_back(i % 5 == 0 && i >= 3 ? px.samples[i - 3]
                                              : uint16_t(rng()));
  std::vector<uint16_t> expected = px.samples;
  if (!copy) {
    auto *tables =
        const_cast<PreciseChannelTables16 *>(WorldChannelTables16(w));
    for (auto &table : tables->entry)
      for (uint16_t &v : table) v = uint16_t(rng());
    for (size_t i = 0; i < expected.size(); ++i)
      expected[i] = tables->entry[i % 3][px.samples[i]];
  }
  const Mode modes[] = {
      {"interleaved", false, false, {4096, 0}},
      {"interleaved, padded rows", false, false, {333, 5}},
      {"interleaved in place, padded rows", false, true, {1000, 7}},
      {"interleaved in place", false, true, {4096, 0}},
      {"planar, padded rows", true, false, {777, 3}},
      {"planar in place", true, true, {4096, 0}},
      {"planar in place, padded rows", true, true, {501, 9}},
  };
  for (const Mode &m : modes) {
    const std::vector<uint16_t> got =
        m.planar ? matchPlanar16(w, px, m.layout, m.inPlace)
                 : matchInterleaved16(w, px, m.layout, m.inPlace);
    const int64_t at = firstDifference16(got, expected, 3);
    EXPECT_EQ(at, -1) << m.what << ": pixel " << at
                      << " is not its channels' table entries";
  }
  UnlockBlock(handle);
  SDKCMDisposeColorWorld(handle);
}

}  // namespace
