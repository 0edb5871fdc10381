// The matching entry points: what they refuse, the buffer geometry they walk
// (padding, single rows and columns, empty maps), the in-place rules, planar
// against interleaved, and the channel-count queries. Worlds are synthetic
// (support/world_fixture.h) with random tables and grids.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "api/simd_level.h"
#include "core/kernels.h"
#include "support/simd_levels.h"
#include "support/world_fixture.h"

namespace {

constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xEE;

// An interleaved image with guard bytes before and after, and random bytes
// everywhere in between, the row padding included.
struct Image {
  int width, height, channels, rowBytes;
  std::vector<uint8_t> bytes;

  Image(int w, int h, int ch, int pad, std::mt19937 &rng)
      : width(w), height(h), channels(ch), rowBytes(w * ch + pad) {
    bytes.assign(kGuard + size_t(rowBytes) * h + kGuard, kGuardByte);
    for (size_t i = kGuard; i < bytes.size() - kGuard; ++i)
      bytes[i] = static_cast<uint8_t>(rng());
  }
  uint8_t *base() { return bytes.data() + kGuard; }
  uint8_t *at(int x, int y) {
    return base() + size_t(y) * rowBytes + size_t(x) * channels;
  }
  PixelMap map() { return PixelMap{width, height, channels, rowBytes, base()}; }
  // Channel bytes of every pixel, row by row.
  std::vector<uint8_t> pixels(int ch) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < ch; ++k) out.push_back(at(x, y)[k]);
    return out;
  }
};

// Plane k of a planar image is a one-channel Image.
struct Planes {
  std::vector<Image> plane;
  Planes(int w, int h, int count, int pad, std::mt19937 &rng) {
    for (int k = 0; k < count; ++k) plane.emplace_back(w, h, 1, pad, rng);
  }
  PlaneMap map() {
    PlaneMap m = {plane[0].width,
                  plane[0].height,
                  int(plane.size()),
                  plane[0].rowBytes,
                  {nullptr, nullptr, nullptr, nullptr}};
    for (size_t k = 0; k < plane.size(); ++k) m.planeAddr[k] = plane[k].base();
    return m;
  }
  void setPixels(const std::vector<uint8_t> &px, int ch) {
    size_t n = 0;
    for (int y = 0; y < plane[0].height; ++y)
      for (int x = 0; x < plane[0].width; ++x)
        for (int k = 0; k < ch; ++k) *plane[k].at(x, y) = px[n++];
  }
  std::vector<uint8_t> pixels(int ch) {
    std::vector<uint8_t> out;
    for (int y = 0; y < plane[0].height; ++y)
      for (int x = 0; x < plane[0].width; ++x)
        for (int k = 0; k < ch; ++k) out.push_back(*plane[k].at(x, y));
    return out;
  }
};

// Every byte outside the pixels (guards and row padding) is as it was.
void expectOnlyPixelsChanged(Image &after, const std::vector<uint8_t> &before,
                             int writtenChannels, const std::string &what) {
  std::vector<bool> pixelByte(after.bytes.size(), false);
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x)
      for (int k = 0; k < writtenChannels; ++k)
        pixelByte[size_t(after.at(x, y) + k - after.bytes.data())] = true;
  for (size_t i = 0; i < before.size(); ++i)
    if (!pixelByte[i] && after.bytes[i] != before[i]) {
      ADD_FAILURE() << what << ": byte " << i << " outside the pixels changed";
      return;
    }
}

struct Geometry {
  int width, height, inPad, outPad;
};

const Geometry kGeometries[] = {
    {23, 7, 0, 0},  // one run
    {23, 7, 3, 0}, {23, 7, 0, 5}, {17, 4, 2, 1},
    {1, 9, 0, 0},  {1, 9, 1, 2},                 // one column
    {40, 1, 0, 0}, {40, 1, 3, 3},                // one row
    {1, 1, 0, 0},  {0, 5, 2, 2},  {6, 0, 1, 1},  // empty
};

class MatchTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void SetUp() override {
    if (!SelectSimdLevelForTesting(std::get<1>(GetParam())))
      GTEST_SKIP() << "level not available on this processor";
  }
  void TearDown() override { RestoreSimdLevel(); }
  const WorldShape &shape() const {
    return kWorldShapes[std::get<0>(GetParam())];
  }
};

TEST_P(MatchTest, PlanarGivesTheInterleavedBytesAndTouchesOnlyPixels) {
  SyntheticWorld world(shape());
  world.Randomize(11);
  const int in = shape().inChannels, out = shape().outChannels;
  std::mt19937 rng(3);
  for (const Geometry &g : kGeometries) {
    const std::string what =
        std::to_string(g.width) + "x" + std::to_string(g.height) + " pads " +
        std::to_string(g.inPad) + "/" + std::to_string(g.outPad);
    Image src(g.width, g.height, in, g.inPad, rng);
    Image dst(g.width, g.height, out, g.outPad, rng);
    const std::vector<uint8_t> srcBefore = src.bytes, dstBefore = dst.bytes;
    PixelMap s = src.map(), d = dst.map();
    ASSERT_EQ(SDKCMMatchPixelMap(world.handle(), &s, &d), 0) << what;
    EXPECT_EQ(src.bytes, srcBefore) << what << ": source changed";
    expectOnlyPixelsChanged(dst, dstBefore, out, what);

    Planes psrc(g.width, g.height, in, g.inPad, rng);
    Planes pdst(g.width, g.height, out, g.outPad, rng);
    psrc.setPixels(src.pixels(in), in);
    std::vector<std::vector<uint8_t>> planesBefore;
    for (Image &p : pdst.plane) planesBefore.push_back(p.bytes);
    PlaneMap ps = psrc.map(), pd = pdst.map();
    ASSERT_EQ(SDKCMMatchPlaneMap(world.handle(), &ps, &pd), 0) << what;
    EXPECT_EQ(pdst.pixels(out), dst.pixels(out)) << what;
    for (int j = 0; j < out; ++j)
      expectOnlyPixelsChanged(pdst.plane[j], planesBefore[j], 1, what);
  }
}

TEST_P(MatchTest, InPlaceGivesTheSeparateResult) {
  SyntheticWorld world(shape());
  world.Randomize(12);
  const int in = shape().inChannels, out = shape().outChannels;
  std::mt19937 rng(4);
  for (const Geometry &g : kGeometries) {
    const std::string what =
        std::to_string(g.width) + "x" + std::to_string(g.height);
    Image src(g.width, g.height, in, g.inPad, rng);
    Image dst(g.width, g.height, out, 0, rng);
    PixelMap s = src.map(), d = dst.map();
    ASSERT_EQ(SDKCMMatchPixelMap(world.handle(), &s, &d), 0);
    const std::vector<uint8_t> expected = dst.pixels(out);
    const std::vector<uint8_t> before = src.bytes;

    if (in == 3 && out == 4) {
      // No room for the results: refused, nothing written.
      EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s, nullptr), -1);
      EXPECT_EQ(src.bytes, before);
      Planes planes(g.width, g.height, in, g.inPad, rng);
      const std::vector<uint8_t> planeBefore = planes.plane[0].bytes;
      PlaneMap p = planes.map();
      EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), &p, nullptr), -1);
      EXPECT_EQ(planes.plane[0].bytes, planeBefore);
      continue;
    }

    ASSERT_EQ(SDKCMMatchPixelMap(world.handle(), &s, nullptr), 0) << what;
    if (in == out) {
      EXPECT_EQ(src.pixels(out), expected) << what;
      expectOnlyPixelsChanged(src, before, in, what);
    } else {
      // Four to three: each row's results packed from the row's start; the
      // output skips the source padding after each row, so row y starts
      // y x (rowBytes - width) bytes after the base.
      std::vector<uint8_t> packed = before;
      for (int y = 0; y < g.height && g.width > 0; ++y)
        std::memcpy(
            packed.data() + kGuard + size_t(y) * (src.rowBytes - g.width),
            expected.data() + size_t(y) * g.width * 3, size_t(g.width) * 3);
      EXPECT_EQ(src.bytes, packed) << what;
    }

    // Planar in place: each result at its own pixel; a fourth source plane
    // that has no output keeps its bytes.
    Image ref(g.width, g.height, in, 0, rng),
        refOut(g.width, g.height, out, 0, rng);
    PixelMap rs = ref.map(), rd = refOut.map();
    ASSERT_EQ(SDKCMMatchPixelMap(world.handle(), &rs, &rd), 0);
    Planes planes(g.width, g.height, in, g.inPad, rng);
    planes.setPixels(ref.pixels(in), in);
    std::vector<std::vector<uint8_t>> planesBefore;
    for (Image &p : planes.plane) planesBefore.push_back(p.bytes);
    PlaneMap p = planes.map();
    ASSERT_EQ(SDKCMMatchPlaneMap(world.handle(), &p, nullptr), 0) << what;
    EXPECT_EQ(planes.pixels(out), refOut.pixels(out)) << what << " planar";
    for (int k = 0; k < in; ++k) {
      if (k < out)
        expectOnlyPixelsChanged(planes.plane[k], planesBefore[k], 1, what);
      else
        EXPECT_EQ(planes.plane[k].bytes, planesBefore[k]) << what << " plane 3";
    }
  }
}

std::string matchCaseName(
    const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
  return std::string(kWorldShapes[std::get<0>(info.param)].name) + "_" +
         SimdLevelName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    AllWorlds, MatchTest,
    ::testing::Combine(::testing::Range(0, 5),
                       ::testing::ValuesIn(OwnSimdLevels(KernelSimdLevel))),
    matchCaseName);

// Refusals. Each row damages one thing of an otherwise good call, on a world
// of the given shape, interleaved and planar alike where the damage applies
// to both. A refused call returns -1, writes nothing and leaves the lock
// count as it was.
struct MapRefusal {
  const char *what;
  int shape;  // index into kWorldShapes
  std::function<void(int32_t &width, int32_t &height, int32_t &channels,
                     int32_t &rowBytes, bool planar)>
      damageMap;  // applied to the source map, or to the destination
  bool toDestination;
  bool dropDestination;
};

const MapRefusal kMapRefusals[] = {
    {"source channels differ", 0,
     [](int32_t &, int32_t &, int32_t &c, int32_t &, bool) { c = 4; }, false,
     false},
    {"destination channels differ", 0,
     [](int32_t &, int32_t &, int32_t &c, int32_t &, bool) { c = 4; }, true,
     false},
    {"three to four without destination", 2, nullptr, false, true},
    {"negative width", 0,
     [](int32_t &w, int32_t &, int32_t &, int32_t &, bool) { w = -1; }, false,
     false},
    {"negative height", 0,
     [](int32_t &, int32_t &h, int32_t &, int32_t &, bool) { h = -2; }, false,
     false},
    {"source rows longer than rowBytes", 4,
     [](int32_t &w, int32_t &, int32_t &c, int32_t &r, bool planar) {
       r = planar ? w - 1 : w * c - 1;
     },
     false, false},
    {"destination rows longer than rowBytes", 3,
     [](int32_t &w, int32_t &, int32_t &c, int32_t &r, bool planar) {
       r = planar ? w - 1 : w * c - 1;
     },
     true, false},
    {"destination narrower than source", 0,
     [](int32_t &w, int32_t &, int32_t &, int32_t &, bool) { w -= 1; }, true,
     false},
    {"destination shorter than source", 1,
     [](int32_t &, int32_t &h, int32_t &, int32_t &, bool) { h -= 1; }, true,
     false},
};

class RefusalTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 6, kHeight = 4, kPad = 2;
  std::mt19937 rng{77};
};

TEST_F(RefusalTest, MapDamageIsRefusedAndNothingIsWritten) {
  for (const MapRefusal &r : kMapRefusals) {
    const WorldShape &shape = kWorldShapes[r.shape];
    SyntheticWorld world(shape);
    const int in = shape.inChannels, out = shape.outChannels;
    {  // Interleaved.
      Image src(kWidth, kHeight, in, kPad, rng),
          dst(kWidth, kHeight, out, kPad, rng);
      const std::vector<uint8_t> srcBefore = src.bytes, dstBefore = dst.bytes;
      PixelMap s = src.map(), d = dst.map();
      PixelMap &m = r.toDestination ? d : s;
      if (r.damageMap)
        r.damageMap(m.width, m.height, m.channels, m.rowBytes, false);
      const int locks = MemLockCount(world.handle());
      EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s,
                                   r.dropDestination ? nullptr : &d),
                -1)
          << r.what;
      EXPECT_EQ(MemLockCount(world.handle()), locks) << r.what;
      EXPECT_EQ(src.bytes, srcBefore) << r.what;
      EXPECT_EQ(dst.bytes, dstBefore) << r.what;
    }
    {  // Planar.
      Planes src(kWidth, kHeight, 4, kPad, rng),
          dst(kWidth, kHeight, 4, kPad, rng);
      PlaneMap s = src.map(), d = dst.map();
      s.channels = in;
      d.channels = out;
      std::vector<std::vector<uint8_t>> before;
      for (Image &p : src.plane) before.push_back(p.bytes);
      for (Image &p : dst.plane) before.push_back(p.bytes);
      PlaneMap &m = r.toDestination ? d : s;
      if (r.damageMap)
        r.damageMap(m.width, m.height, m.channels, m.rowBytes, true);
      const int locks = MemLockCount(world.handle());
      EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), &s,
                                   r.dropDestination ? nullptr : &d),
                -1)
          << r.what << " planar";
      EXPECT_EQ(MemLockCount(world.handle()), locks) << r.what;
      std::vector<std::vector<uint8_t>> after;
      for (Image &p : src.plane) after.push_back(p.bytes);
      for (Image &p : dst.plane) after.push_back(p.bytes);
      EXPECT_EQ(after, before) << r.what << " planar";
    }
  }
}

// A destination larger than the source takes the source's pixels at the
// start of each of its own rows, `rowBytes` apart; the rest stays as it was.
TEST_F(RefusalTest, LargerDestinationKeepsItsOwnRows) {
  SyntheticWorld world(kWorldShapes[2]);  // 3 to 4
  world.Randomize(5);
  Image src(kWidth, kHeight, 3, 1, rng);
  Image tight(kWidth, kHeight, 4, 0, rng);
  PixelMap s = src.map(), t = tight.map();
  ASSERT_EQ(SDKCMMatchPixelMap(world.handle(), &s, &t), 0);
  Image wide(kWidth + 3, kHeight + 2, 4, 2, rng);
  std::vector<uint8_t> expected = wide.bytes;
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(expected.data() + (wide.at(0, y) - wide.bytes.data()),
                tight.at(0, y), size_t(kWidth) * 4);
  PixelMap d = wide.map();
  ASSERT_EQ(SDKCMMatchPixelMap(world.handle(), &s, &d), 0);
  EXPECT_EQ(wide.bytes, expected);

  Planes psrc(kWidth, kHeight, 3, 0, rng), pdst(kWidth + 1, kHeight, 4, 3, rng);
  psrc.setPixels(src.pixels(3), 3);
  std::vector<std::vector<uint8_t>> planesExpected;
  for (int j = 0; j < 4; ++j) {
    planesExpected.push_back(pdst.plane[j].bytes);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        planesExpected[j][size_t(pdst.plane[j].at(x, y) -
                                 pdst.plane[j].bytes.data())] =
            tight.at(x, y)[j];
  }
  PlaneMap ps = psrc.map(), pd = pdst.map();
  ASSERT_EQ(SDKCMMatchPlaneMap(world.handle(), &ps, &pd), 0);
  for (int j = 0; j < 4; ++j)
    EXPECT_EQ(pdst.plane[j].bytes, planesExpected[j]) << j;
}

TEST_F(RefusalTest, MissingMapsAndBuffersAreRefused) {
  SyntheticWorld world(kWorldShapes[4]);  // 4 to 4
  Image src(kWidth, kHeight, 4, 0, rng), dst(kWidth, kHeight, 4, 0, rng);
  const std::vector<uint8_t> srcBefore = src.bytes, dstBefore = dst.bytes;
  PixelMap s = src.map(), d = dst.map();
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), nullptr, &d), -1);
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), nullptr, nullptr), -1);
  PixelMap noBase = s;
  noBase.baseAddr = nullptr;
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &noBase, &d), -1);
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &noBase, nullptr), -1);
  PixelMap noDstBase = d;
  noDstBase.baseAddr = nullptr;
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s, &noDstBase), -1);
  EXPECT_EQ(src.bytes, srcBefore);
  EXPECT_EQ(dst.bytes, dstBefore);

  // Every plane the call reads or writes must be there.
  Planes psrc(kWidth, kHeight, 4, 0, rng), pdst(kWidth, kHeight, 4, 0, rng);
  EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), nullptr, nullptr), -1);
  for (int k = 0; k < 4; ++k) {
    PlaneMap ps = psrc.map(), pd = pdst.map();
    ps.planeAddr[k] = nullptr;
    EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), &ps, &pd), -1) << k;
    EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), &ps, nullptr), -1) << k;
    ps = psrc.map();
    pd.planeAddr[k] = nullptr;
    EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), &ps, &pd), -1) << k;
  }
  // A plane the call does not use may be null: plane 3 of a three-output
  // destination.
  SyntheticWorld fourToThree(kWorldShapes[3]);
  PlaneMap ps = psrc.map(), pd = pdst.map();
  pd.channels = 3;
  pd.planeAddr[3] = nullptr;
  EXPECT_EQ(SDKCMMatchPlaneMap(fourToThree.handle(), &ps, &pd), 0);
}

TEST_F(RefusalTest, RowsBeyondThirtyTwoBitsAreRefused) {
  // 2^30 four-byte pixels: a row of 2^32 bytes, which wraps to 0 in int32.
  SyntheticWorld world(kWorldShapes[4]);
  std::vector<uint8_t> buffer(64, 0x11);
  PixelMap s = {1 << 30, 1, 4, 16, buffer.data()};
  PixelMap d = {1 << 30, 1, 4, 16, buffer.data()};
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s, &d), -1);
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s, nullptr), -1);
  EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0x11));
}

TEST_F(RefusalTest, EmptyMapsMatchWithoutBuffers) {
  SyntheticWorld world(kWorldShapes[0]);
  PixelMap s = {0, 5, 3, 0, nullptr};
  PixelMap d = {0, 5, 3, 0, nullptr};
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s, &d), 0);
  s = {7, 0, 3, 21, nullptr};
  EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s, nullptr), 0);
  PlaneMap p = {0, 0, 3, 0, {nullptr, nullptr, nullptr, nullptr}};
  EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), &p, nullptr), 0);
}

TEST_F(RefusalTest, KernelCodesThatDoNotFitTheWorldAreRefused) {
  // {pixel slot, plane slot} written into a three-to-three world.
  const uint32_t codes[][2] = {
      {kKernelNone, kKernelNone},
      {kKernelCodeCount, kKernelCodeCount},
      {0xFFFFFFFFu, 0xFFFFFFFFu},
      {kMatchPixel4To4, kMatchPlane4To4},  // another world's kernels
      {kMatchPlane3To3, kMatchPixel3To3},  // the slots exchanged
      {kMatchPlane3To3PreciseCopy, kMatchPixel3To3PreciseChannels},
  };
  for (const auto &code : codes) {
    SyntheticWorld world(kWorldShapes[0]);
    ColorWorld *w = world.Lock();
    w->pixelKernel = code[0];
    w->planeKernel = code[1];
    world.Unlock();
    Image src(kWidth, kHeight, 3, 0, rng);
    const std::vector<uint8_t> before = src.bytes;
    PixelMap s = src.map();
    EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s, nullptr), -1) << code[0];
    Planes planes(kWidth, kHeight, 3, 0, rng);
    const std::vector<uint8_t> planeBefore = planes.plane[0].bytes;
    PlaneMap p = planes.map();
    EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), &p, nullptr), -1) << code[1];
    EXPECT_EQ(src.bytes, before);
    EXPECT_EQ(planes.plane[0].bytes, planeBefore);
    EXPECT_EQ(MemLockCount(world.handle()), 0);
  }
}

// The per-channel precise codes serve three-to-three worlds only: in a world
// of other channel counts (which would read and write another number of
// bytes per pixel) they are refused.
TEST_F(RefusalTest, PerChannelCodesInOtherWorldsAreRefused) {
  for (int shape = 2; shape < 5; ++shape) {
    for (bool copy : {false, true}) {
      SyntheticWorld world(kWorldShapes[shape]);
      ColorWorld *w = world.Lock();
      w->pixelKernel =
          copy ? kMatchPixel3To3PreciseCopy : kMatchPixel3To3PreciseChannels;
      w->planeKernel =
          copy ? kMatchPlane3To3PreciseCopy : kMatchPlane3To3PreciseChannels;
      const int in = w->inChannels, out = w->outChannels;
      world.Unlock();
      Image src(kWidth, kHeight, in, 0, rng);
      Image dst(kWidth, kHeight, out, 0, rng);
      const std::vector<uint8_t> before = dst.bytes;
      PixelMap s = src.map(), d = dst.map();
      EXPECT_EQ(SDKCMMatchPixelMap(world.handle(), &s, &d), -1)
          << kWorldShapes[shape].name;
      Planes planes(kWidth, kHeight, in, 0, rng);
      Planes outPlanes(kWidth, kHeight, out, 0, rng);
      const std::vector<uint8_t> planeBefore = outPlanes.plane[0].bytes;
      PlaneMap p = planes.map(), q = outPlanes.map();
      EXPECT_EQ(SDKCMMatchPlaneMap(world.handle(), &p, &q), -1)
          << kWorldShapes[shape].name;
      EXPECT_EQ(dst.bytes, before);
      EXPECT_EQ(outPlanes.plane[0].bytes, planeBefore);
    }
  }
}

TEST_F(RefusalTest, HandlesThatCannotBeLockedAreRefused) {
  MemHandle freed;
  {
    SyntheticWorld world(kWorldShapes[0]);
    freed = world.handle();
  }
  int32_t notABlock = 0;
  Image src(kWidth, kHeight, 3, 0, rng), dst(kWidth, kHeight, 3, 0, rng);
  const std::vector<uint8_t> srcBefore = src.bytes, dstBefore = dst.bytes;
  Planes planes(kWidth, kHeight, 3, 0, rng);
  for (ColorWorldHandle h : {static_cast<ColorWorldHandle>(nullptr), freed,
                             static_cast<ColorWorldHandle>(&notABlock)}) {
    PixelMap s = src.map(), d = dst.map();
    PlaneMap p = planes.map();
    EXPECT_EQ(SDKCMMatchPixelMap(h, &s, &d), -1);
    EXPECT_EQ(SDKCMMatchPixelMap(h, &s, nullptr), -1);
    EXPECT_EQ(SDKCMMatchPlaneMap(h, &p, nullptr), -1);
    EXPECT_EQ(SDKCMGetNumsOfInPixComp(h), 0);
    EXPECT_EQ(SDKCMGetNumsOfOutPixComp(h), 0);
  }
  EXPECT_EQ(src.bytes, srcBefore);
  EXPECT_EQ(dst.bytes, dstBefore);
}

TEST(ChannelCounts, EveryWorldReportsItsCountsAndStaysUnlocked) {
  for (const WorldShape &shape : kWorldShapes) {
    SyntheticWorld world(shape);
    EXPECT_EQ(SDKCMGetNumsOfInPixComp(world.handle()), shape.inChannels);
    EXPECT_EQ(SDKCMGetNumsOfOutPixComp(world.handle()), shape.outChannels);
    EXPECT_EQ(SDKCMGetNumsOfInPixComp_(world.handle()), shape.inChannels);
    EXPECT_EQ(SDKCMGetNumsOfOutPixComp_(world.handle()), shape.outChannels);
    EXPECT_EQ(MemLockCount(world.handle()), 0) << shape.name;
  }
}

}  // namespace
