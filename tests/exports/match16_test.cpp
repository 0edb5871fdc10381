// The 16-bit matching entry points (SDKCMMatchPixelMap16,
// SDKCMMatchPlaneMap16): what they refuse (the 8-bit maps' refusals, odd
// rowBytes, every world that is not precise), the buffer geometry they walk,
// the in-place rules, planar against interleaved, on precise worlds of every
// kind of kernel built from real profiles, at every SIMD level.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "api/simd_level.h"
#include "core/kernel_codes.h"
#include "core/kernels.h"
#include "support/icc_writer.h"
#include "support/simd_levels.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"

namespace {

constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xEE;

// A world between two profile files, flags as SDKCMCreateColorWorldEx takes
// them (0: the specified world); disposed on destruction.
class World {
 public:
  World(const std::string &source, const std::string &destination,
        int32_t intent, uint32_t flags, const uint8_t *inCurves = nullptr,
        const uint8_t *outCurves = nullptr) {
    ScopedProfile src(source), dst(destination);
    if (src.ok() && dst.ok())
      handle_ = SDKCMCreateColorWorldEx(intent, src.ref(), inCurves, dst.ref(),
                                        outCurves, flags);
  }
  ~World() { SDKCMDisposeColorWorld(handle_); }
  World(const World &) = delete;
  World &operator=(const World &) = delete;
  ColorWorldHandle handle() const { return handle_; }
  int in() const { return SDKCMGetNumsOfInPixComp(handle_); }
  int out() const { return SDKCMGetNumsOfOutPixComp(handle_); }
  uint32_t pixelKernel() const {
    const auto *w = static_cast<const ColorWorld *>(LockBlock(handle_));
    const uint32_t code = w ? w->pixelKernel : kKernelNone;
    UnlockBlock(handle_);
    return code;
  }

 private:
  ColorWorldHandle handle_ = nullptr;
};

// The precise worlds of every kind of 16-bit kernel: the grid of each pair
// of channel counts, a per-channel world that looks up and one that copies.
struct PreciseCase {
  const char *name;
  std::string source, destination;
  int32_t intent;
  uint32_t code;  // the world's interleaved kernel code
};

const std::vector<PreciseCase> &preciseCases() {
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::string cmyk = DemoProfile("cmyk-printer.icc");
  static const std::vector<PreciseCase> cases = {
      {"Grid3To3", srgb, DemoProfile("rgb-printer.icc"), 0,
       kMatchPixel3To3Precise},
      {"Grid3To4", srgb, cmyk, 0, kMatchPixel3To4Precise},
      {"Grid4To3", cmyk, srgb, 1, kMatchPixel4To3Precise},
      {"Grid4To4", cmyk, cmyk, 0, kMatchPixel4To4Precise},
      {"Channels", SystemProfile("colord/sRGB.icc"),
       SystemProfile("colord/Rec709.icc"), 1, kMatchPixel3To3PreciseChannels},
      {"Copy", srgb, srgb, 0, kMatchPixel3To3PreciseCopy},
  };
  return cases;
}

// Every world of preciseCases(), built once.
const World &preciseWorld(size_t index) {
  static std::vector<std::unique_ptr<World>> worlds = [] {
    std::vector<std::unique_ptr<World>> w;
    for (const PreciseCase &c : preciseCases())
      w.push_back(std::make_unique<World>(c.source, c.destination, c.intent,
                                          SDKCM_WORLD_PRECISE));
    return w;
  }();
  return *worlds[index];
}

// An interleaved 16-bit image with guard bytes before and after and random
// bytes everywhere in between, the row padding included. `pad` is in bytes.
struct Image16 {
  int width, height, channels, rowBytes;
  std::vector<uint8_t> bytes;

  Image16(int w, int h, int ch, int pad, std::mt19937 &rng)
      : width(w), height(h), channels(ch), rowBytes(2 * w * ch + pad) {
    bytes.assign(kGuard + size_t(rowBytes) * size_t(h) + kGuard, kGuardByte);
    for (size_t i = kGuard; i < bytes.size() - kGuard; ++i)
      bytes[i] = static_cast<uint8_t>(rng());
  }
  uint8_t *base() { return bytes.data() + kGuard; }
  uint8_t *at(int x, int y) {
    return base() + size_t(y) * size_t(rowBytes) + 2 * size_t(x) * channels;
  }
  PixelMap16 map() {
    return PixelMap16{width, height, channels, rowBytes,
                      reinterpret_cast<uint16_t *>(base())};
  }
  uint16_t sample(int x, int y, int k) {
    uint16_t v;
    std::memcpy(&v, at(x, y) + 2 * k, 2);
    return v;
  }
  // The first `ch` samples of every pixel, row by row.
  std::vector<uint16_t> pixels(int ch) {
    std::vector<uint16_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < ch; ++k) out.push_back(sample(x, y, k));
    return out;
  }
};

// Plane k of a planar image is a one-channel Image16.
struct Planes16 {
  std::vector<Image16> plane;
  Planes16(int w, int h, int count, int pad, std::mt19937 &rng) {
    for (int k = 0; k < count; ++k) plane.emplace_back(w, h, 1, pad, rng);
  }
  PlaneMap16 map(int channels) {
    PlaneMap16 m = {plane[0].width,
                    plane[0].height,
                    channels,
                    plane[0].rowBytes,
                    {nullptr, nullptr, nullptr, nullptr}};
    for (size_t k = 0; k < plane.size(); ++k)
      m.planeAddr[k] = reinterpret_cast<uint16_t *>(plane[k].base());
    return m;
  }
  void setPixels(const std::vector<uint16_t> &px, int ch) {
    size_t n = 0;
    for (int y = 0; y < plane[0].height; ++y)
      for (int x = 0; x < plane[0].width; ++x)
        for (int k = 0; k < ch; ++k)
          std::memcpy(plane[size_t(k)].at(x, y), &px[n++], 2);
  }
  std::vector<uint16_t> pixels(int ch) {
    std::vector<uint16_t> out;
    for (int y = 0; y < plane[0].height; ++y)
      for (int x = 0; x < plane[0].width; ++x)
        for (int k = 0; k < ch; ++k)
          out.push_back(plane[size_t(k)].sample(x, y, 0));
    return out;
  }
  std::vector<std::vector<uint8_t>> bytes() const {
    std::vector<std::vector<uint8_t>> b;
    for (const Image16 &p : plane) b.push_back(p.bytes);
    return b;
  }
};

// Every byte outside the first `written` samples of each pixel (guards and
// row padding) is as it was.
void expectOnlyPixelsChanged(Image16 &after, const std::vector<uint8_t> &before,
                             int written, const std::string &what) {
  std::vector<bool> pixelByte(after.bytes.size(), false);
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x)
      for (int b = 0; b < 2 * written; ++b)
        pixelByte[size_t(after.at(x, y) + b - after.bytes.data())] = true;
  for (size_t i = 0; i < before.size(); ++i)
    if (!pixelByte[i] && after.bytes[i] != before[i]) {
      ADD_FAILURE() << what << ": byte " << i << " outside the pixels changed";
      return;
    }
}

struct Geometry {
  int width, height, inPad, outPad;  // paddings in bytes, even
};

const Geometry kGeometries[] = {
    {23, 7, 0, 0},  // one run
    {23, 7, 6, 0},  {23, 7, 0, 10}, {17, 4, 4, 2},
    {1, 9, 0, 0},   {1, 9, 2, 4},                  // one column
    {40, 1, 0, 0},  {40, 1, 6, 6},                 // one row
    {1, 1, 0, 0},   {0, 5, 4, 4},   {6, 0, 2, 2},  // empty
    {600, 5, 2, 0},  // batches of the batched walk within a row
    {300, 2, 0, 0},  // batches across rows, in one run
};

class Match16Test : public ::testing::TestWithParam<std::tuple<size_t, int>> {
 protected:
  void SetUp() override {
    if (!SelectSimdLevelForTesting(std::get<1>(GetParam())))
      GTEST_SKIP() << "level not available on this processor";
    ASSERT_NE(world().handle(), nullptr);
    ASSERT_EQ(world().pixelKernel(), preciseCases()[index()].code);
  }
  void TearDown() override { RestoreSimdLevel(); }
  size_t index() const { return std::get<0>(GetParam()); }
  const World &world() const { return preciseWorld(index()); }
};

TEST_P(Match16Test, PlanarGivesTheInterleavedSamplesAndTouchesOnlyPixels) {
  const int in = world().in(), out = world().out();
  std::mt19937 rng(3);
  for (const Geometry &g : kGeometries) {
    const std::string what =
        std::to_string(g.width) + "x" + std::to_string(g.height) + " pads " +
        std::to_string(g.inPad) + "/" + std::to_string(g.outPad);
    Image16 src(g.width, g.height, in, g.inPad, rng);
    Image16 dst(g.width, g.height, out, g.outPad, rng);
    const std::vector<uint8_t> srcBefore = src.bytes, dstBefore = dst.bytes;
    PixelMap16 s = src.map(), d = dst.map();
    ASSERT_EQ(SDKCMMatchPixelMap16(world().handle(), &s, &d), 0) << what;
    EXPECT_EQ(src.bytes, srcBefore) << what << ": source changed";
    expectOnlyPixelsChanged(dst, dstBefore, out, what);
    // Both names of the function give the same.
    Image16 twin(g.width, g.height, out, g.outPad, rng);
    PixelMap16 t = twin.map();
    ASSERT_EQ(SDKCMMatchPixelMap16_(world().handle(), &s, &t), 0) << what;
    EXPECT_EQ(twin.pixels(out), dst.pixels(out)) << what;

    Planes16 psrc(g.width, g.height, in, g.inPad, rng);
    Planes16 pdst(g.width, g.height, out, g.outPad, rng);
    psrc.setPixels(src.pixels(in), in);
    const std::vector<std::vector<uint8_t>> planesBefore = pdst.bytes();
    PlaneMap16 ps = psrc.map(in), pd = pdst.map(out);
    ASSERT_EQ(SDKCMMatchPlaneMap16(world().handle(), &ps, &pd), 0) << what;
    EXPECT_EQ(pdst.pixels(out), dst.pixels(out)) << what;
    for (size_t j = 0; j < size_t(out); ++j)
      expectOnlyPixelsChanged(pdst.plane[j], planesBefore[j], 1, what);
    Planes16 ptwin(g.width, g.height, out, g.outPad, rng);
    PlaneMap16 pt = ptwin.map(out);
    ASSERT_EQ(SDKCMMatchPlaneMap16_(world().handle(), &ps, &pt), 0) << what;
    EXPECT_EQ(ptwin.pixels(out), dst.pixels(out)) << what;
  }
}

TEST_P(Match16Test, InPlaceGivesTheSeparateResult) {
  const int in = world().in(), out = world().out();
  std::mt19937 rng(4);
  for (const Geometry &g : kGeometries) {
    const std::string what =
        std::to_string(g.width) + "x" + std::to_string(g.height);
    Image16 src(g.width, g.height, in, g.inPad, rng);
    Image16 dst(g.width, g.height, out, 0, rng);
    PixelMap16 s = src.map(), d = dst.map();
    ASSERT_EQ(SDKCMMatchPixelMap16(world().handle(), &s, &d), 0);
    const std::vector<uint16_t> expected = dst.pixels(out);
    const std::vector<uint8_t> before = src.bytes;

    if (in == 3 && out == 4) {
      // No room for the results: refused, nothing written.
      EXPECT_EQ(SDKCMMatchPixelMap16(world().handle(), &s, nullptr), -1);
      EXPECT_EQ(src.bytes, before);
      Planes16 planes(g.width, g.height, in, g.inPad, rng);
      const auto planeBefore = planes.bytes();
      PlaneMap16 p = planes.map(in);
      EXPECT_EQ(SDKCMMatchPlaneMap16(world().handle(), &p, nullptr), -1);
      EXPECT_EQ(planes.bytes(), planeBefore);
      continue;
    }

    ASSERT_EQ(SDKCMMatchPixelMap16(world().handle(), &s, nullptr), 0) << what;
    if (in == out) {
      EXPECT_EQ(src.pixels(out), expected) << what;
      expectOnlyPixelsChanged(src, before, in, what);
    } else {
      // Four to three: each row's 6-byte results packed from the row's start;
      // the output skips the source padding after each row, so row y starts
      // y (rowBytes - 2 width) bytes after the base.
      std::vector<uint8_t> packed = before;
      for (int y = 0; y < g.height && g.width > 0; ++y)
        std::memcpy(packed.data() + kGuard +
                        size_t(y) * size_t(src.rowBytes - 2 * g.width),
                    expected.data() + size_t(y) * size_t(g.width) * 3,
                    size_t(g.width) * 6);
      EXPECT_EQ(src.bytes, packed) << what;
    }

    // Planar in place: each result at its own pixel; a fourth source plane
    // that has no output keeps its bytes.
    Planes16 planes(g.width, g.height, in, g.inPad, rng);
    Image16 ref(g.width, g.height, in, 0, rng),
        refOut(g.width, g.height, out, 0, rng);
    planes.setPixels(ref.pixels(in), in);
    PixelMap16 rs = ref.map(), rd = refOut.map();
    ASSERT_EQ(SDKCMMatchPixelMap16(world().handle(), &rs, &rd), 0);
    const auto planesBefore = planes.bytes();
    PlaneMap16 p = planes.map(in);
    ASSERT_EQ(SDKCMMatchPlaneMap16(world().handle(), &p, nullptr), 0) << what;
    EXPECT_EQ(planes.pixels(out), refOut.pixels(out)) << what << " planar";
    for (size_t k = 0; k < size_t(in); ++k) {
      if (k < size_t(out))
        expectOnlyPixelsChanged(planes.plane[k], planesBefore[k], 1, what);
      else
        EXPECT_EQ(planes.plane[k].bytes, planesBefore[k]) << what << " plane 3";
    }
  }
}

// A destination larger than the source takes the source's pixels at the
// start of each of its own rows, `rowBytes` apart; the rest stays as it was.
TEST_P(Match16Test, LargerDestinationKeepsItsOwnRows) {
  const int in = world().in(), out = world().out();
  constexpr int kWidth = 6, kHeight = 4;
  std::mt19937 rng(5);
  Image16 src(kWidth, kHeight, in, 2, rng), tight(kWidth, kHeight, out, 0, rng);
  PixelMap16 s = src.map(), t = tight.map();
  ASSERT_EQ(SDKCMMatchPixelMap16(world().handle(), &s, &t), 0);
  Image16 wide(kWidth + 3, kHeight + 2, out, 4, rng);
  std::vector<uint8_t> expected = wide.bytes;
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(expected.data() + (wide.at(0, y) - wide.bytes.data()),
                tight.at(0, y), size_t(kWidth) * size_t(out) * 2);
  PixelMap16 d = wide.map();
  ASSERT_EQ(SDKCMMatchPixelMap16(world().handle(), &s, &d), 0);
  EXPECT_EQ(wide.bytes, expected);
}

std::string match16CaseName(
    const ::testing::TestParamInfo<std::tuple<size_t, int>> &info) {
  return std::string(preciseCases()[std::get<0>(info.param)].name) + "_" +
         SimdLevelName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    PreciseWorlds, Match16Test,
    ::testing::Combine(::testing::Range(size_t{0}, preciseCases().size()),
                       ::testing::ValuesIn(OwnSimdLevels(Kernel16SimdLevel))),
    match16CaseName);

// Refusals. Each row damages one thing of an otherwise good call on the
// world of preciseCases() it names, interleaved and planar alike. A refused
// call returns -1, writes nothing and leaves the lock count as it was.
struct MapRefusal {
  const char *what;
  size_t world;
  std::function<void(int32_t &width, int32_t &height, int32_t &channels,
                     int32_t &rowBytes, bool planar)>
      damageMap;  // applied to the source map, or to the destination
  bool toDestination;
  bool dropDestination;
};

// A row's bytes in a 16-bit map of `channels` (1 for a plane).
int32_t rowOf(int32_t width, int32_t channels, bool planar) {
  return 2 * width * (planar ? 1 : channels);
}

const MapRefusal kMapRefusals[] = {
    {"source channels differ", 0,
     [](int32_t &, int32_t &, int32_t &c, int32_t &, bool) { c = 4; }, false,
     false},
    {"destination channels differ", 4,
     [](int32_t &, int32_t &, int32_t &c, int32_t &, bool) { c = 4; }, true,
     false},
    {"three to four without destination", 1, nullptr, false, true},
    {"negative width", 0,
     [](int32_t &w, int32_t &, int32_t &, int32_t &, bool) { w = -1; }, false,
     false},
    {"negative height", 2,
     [](int32_t &, int32_t &h, int32_t &, int32_t &, bool) { h = -2; }, false,
     false},
    {"source rows longer than rowBytes", 3,
     [](int32_t &w, int32_t &, int32_t &c, int32_t &r, bool planar) {
       r = rowOf(w, c, planar) - 2;
     },
     false, false},
    {"destination rows longer than rowBytes", 2,
     [](int32_t &w, int32_t &, int32_t &c, int32_t &r, bool planar) {
       r = rowOf(w, c, planar) - 2;
     },
     true, false},
    // Rows a byte short of 16 bits per sample: long enough for 8-bit
    // samples, not for these.
    {"source rows of 8-bit length", 5,
     [](int32_t &w, int32_t &, int32_t &c, int32_t &r, bool planar) {
       r = rowOf(w, c, planar) / 2;
     },
     false, false},
    {"odd source rowBytes", 0,
     [](int32_t &w, int32_t &, int32_t &c, int32_t &r, bool planar) {
       r = rowOf(w, c, planar) + 1;
     },
     false, false},
    {"odd destination rowBytes", 3,
     [](int32_t &w, int32_t &, int32_t &c, int32_t &r, bool planar) {
       r = rowOf(w, c, planar) + 3;
     },
     true, false},
    {"odd destination rowBytes of a copy", 5,
     [](int32_t &w, int32_t &, int32_t &c, int32_t &r, bool planar) {
       r = rowOf(w, c, planar) + 1;
     },
     true, false},
    {"destination narrower than source", 4,
     [](int32_t &w, int32_t &, int32_t &, int32_t &, bool) { w -= 1; }, true,
     false},
    {"destination shorter than source", 1,
     [](int32_t &, int32_t &h, int32_t &, int32_t &, bool) { h -= 1; }, true,
     false},
};

class Refusal16Test : public ::testing::Test {
 protected:
  static constexpr int kWidth = 6, kHeight = 4, kPad = 4;
  std::mt19937 rng{77};

  // A call on `world` with every map as damaged by `damage` (null: none):
  // refused, nothing written, the lock count as it was.
  void expectRefused(ColorWorldHandle world, int in, int out,
                     const MapRefusal &r) {
    {  // Interleaved.
      Image16 src(kWidth, kHeight, in, kPad, rng),
          dst(kWidth, kHeight, out, kPad, rng);
      const std::vector<uint8_t> srcBefore = src.bytes, dstBefore = dst.bytes;
      PixelMap16 s = src.map(), d = dst.map();
      PixelMap16 &m = r.toDestination ? d : s;
      if (r.damageMap)
        r.damageMap(m.width, m.height, m.channels, m.rowBytes, false);
      const int locks = MemLockCount(world);
      EXPECT_EQ(
          SDKCMMatchPixelMap16(world, &s, r.dropDestination ? nullptr : &d), -1)
          << r.what;
      EXPECT_EQ(MemLockCount(world), locks) << r.what;
      EXPECT_EQ(src.bytes, srcBefore) << r.what;
      EXPECT_EQ(dst.bytes, dstBefore) << r.what;
    }
    {  // Planar.
      Planes16 src(kWidth, kHeight, 4, kPad, rng),
          dst(kWidth, kHeight, 4, kPad, rng);
      PlaneMap16 s = src.map(in), d = dst.map(out);
      const auto srcBefore = src.bytes(), dstBefore = dst.bytes();
      PlaneMap16 &m = r.toDestination ? d : s;
      if (r.damageMap)
        r.damageMap(m.width, m.height, m.channels, m.rowBytes, true);
      const int locks = MemLockCount(world);
      EXPECT_EQ(
          SDKCMMatchPlaneMap16(world, &s, r.dropDestination ? nullptr : &d), -1)
          << r.what << " planar";
      EXPECT_EQ(MemLockCount(world), locks) << r.what;
      EXPECT_EQ(src.bytes(), srcBefore) << r.what << " planar";
      EXPECT_EQ(dst.bytes(), dstBefore) << r.what << " planar";
    }
  }
};

TEST_F(Refusal16Test, MapDamageIsRefusedAndNothingIsWritten) {
  for (const MapRefusal &r : kMapRefusals) {
    const World &world = preciseWorld(r.world);
    ASSERT_NE(world.handle(), nullptr) << r.what;
    expectRefused(world.handle(), world.in(), world.out(), r);
  }
}

// Only precise worlds match 16-bit maps: a specified world of every kind of
// kernel refuses them, with maps it would take at 8 bits.
TEST_F(Refusal16Test, SpecifiedWorldsAreRefused) {
  const MapRefusal undamaged = {"a specified world", 0, nullptr, false, false};
  const MapRefusal inPlace = {"a specified world, in place", 0, nullptr, false,
                              true};
  for (size_t i = 0; i < preciseCases().size(); ++i) {
    const PreciseCase &c = preciseCases()[i];
    World world(c.source, c.destination, c.intent, 0);
    ASSERT_NE(world.handle(), nullptr) << c.name;
    expectRefused(world.handle(), world.in(), world.out(), undamaged);
    if (!(world.in() == 3 && world.out() == 4))
      expectRefused(world.handle(), world.in(), world.out(), inPlace);
  }
  // Synthetic specified worlds of every kernel pair, the 16-bit input path
  // among them.
  for (const WorldShape &shape : kWorldShapes) {
    SyntheticWorld world(shape);
    expectRefused(world.handle(), shape.inChannels, shape.outChannels,
                  undamaged);
  }
}

TEST_F(Refusal16Test, MissingMapsAndBuffersAreRefused) {
  const World &world = preciseWorld(3);  // 4 to 4
  const ColorWorldHandle h = world.handle();
  Image16 src(kWidth, kHeight, 4, 0, rng), dst(kWidth, kHeight, 4, 0, rng);
  const std::vector<uint8_t> srcBefore = src.bytes, dstBefore = dst.bytes;
  PixelMap16 s = src.map(), d = dst.map();
  EXPECT_EQ(SDKCMMatchPixelMap16(h, nullptr, &d), -1);
  EXPECT_EQ(SDKCMMatchPixelMap16(h, nullptr, nullptr), -1);
  PixelMap16 noBase = s;
  noBase.baseAddr = nullptr;
  EXPECT_EQ(SDKCMMatchPixelMap16(h, &noBase, &d), -1);
  EXPECT_EQ(SDKCMMatchPixelMap16(h, &noBase, nullptr), -1);
  PixelMap16 noDstBase = d;
  noDstBase.baseAddr = nullptr;
  EXPECT_EQ(SDKCMMatchPixelMap16(h, &s, &noDstBase), -1);
  EXPECT_EQ(src.bytes, srcBefore);
  EXPECT_EQ(dst.bytes, dstBefore);

  // Every plane the call reads or writes must be there.
  Planes16 psrc(kWidth, kHeight, 4, 0, rng), pdst(kWidth, kHeight, 4, 0, rng);
  const auto planesBefore = pdst.bytes();
  EXPECT_EQ(SDKCMMatchPlaneMap16(h, nullptr, nullptr), -1);
  for (size_t k = 0; k < 4; ++k) {
    PlaneMap16 ps = psrc.map(4), pd = pdst.map(4);
    ps.planeAddr[k] = nullptr;
    EXPECT_EQ(SDKCMMatchPlaneMap16(h, &ps, &pd), -1) << k;
    EXPECT_EQ(SDKCMMatchPlaneMap16(h, &ps, nullptr), -1) << k;
    ps = psrc.map(4);
    pd.planeAddr[k] = nullptr;
    EXPECT_EQ(SDKCMMatchPlaneMap16(h, &ps, &pd), -1) << k;
  }
  EXPECT_EQ(pdst.bytes(), planesBefore);
  // A plane the call does not use may be null: plane 3 of a three-output
  // destination.
  PlaneMap16 ps = psrc.map(4), pd = pdst.map(3);
  pd.planeAddr[3] = nullptr;
  EXPECT_EQ(SDKCMMatchPlaneMap16(preciseWorld(2).handle(), &ps, &pd), 0);
}

TEST_F(Refusal16Test, RowsBeyondThirtyTwoBitsAreRefused) {
  // 2^29 four-sample pixels: a row of 2^32 bytes, which wraps to 0 in int32.
  const ColorWorldHandle h = preciseWorld(3).handle();
  std::vector<uint16_t> buffer(32, 0x1111);
  PixelMap16 s = {1 << 29, 1, 4, 16, buffer.data()};
  PixelMap16 d = {1 << 29, 1, 4, 16, buffer.data()};
  EXPECT_EQ(SDKCMMatchPixelMap16(h, &s, &d), -1);
  EXPECT_EQ(SDKCMMatchPixelMap16(h, &s, nullptr), -1);
  EXPECT_EQ(buffer, std::vector<uint16_t>(32, 0x1111));
}

TEST_F(Refusal16Test, EmptyMapsMatchWithoutBuffers) {
  const ColorWorldHandle h = preciseWorld(0).handle();
  PixelMap16 s = {0, 5, 3, 0, nullptr};
  PixelMap16 d = {0, 5, 3, 0, nullptr};
  EXPECT_EQ(SDKCMMatchPixelMap16(h, &s, &d), 0);
  s = {7, 0, 3, 42, nullptr};
  EXPECT_EQ(SDKCMMatchPixelMap16(h, &s, nullptr), 0);
  PlaneMap16 p = {0, 0, 3, 0, {nullptr, nullptr, nullptr, nullptr}};
  EXPECT_EQ(SDKCMMatchPlaneMap16(h, &p, nullptr), 0);
  // An odd rowBytes is refused even with nothing to match.
  s = {0, 5, 3, 7, nullptr};
  EXPECT_EQ(SDKCMMatchPixelMap16(h, &s, nullptr), -1);
}

TEST_F(Refusal16Test, HandlesThatCannotBeLockedAreRefused) {
  ColorWorldHandle freed;
  {
    World world(SystemProfile("sRGB.icc"), SystemProfile("sRGB.icc"), 0,
                SDKCM_WORLD_PRECISE);
    freed = world.handle();
  }
  int32_t notABlock = 0;
  Image16 src(kWidth, kHeight, 3, 0, rng), dst(kWidth, kHeight, 3, 0, rng);
  const std::vector<uint8_t> srcBefore = src.bytes, dstBefore = dst.bytes;
  Planes16 planes(kWidth, kHeight, 3, 0, rng);
  const auto planesBefore = planes.bytes();
  for (ColorWorldHandle h : {static_cast<ColorWorldHandle>(nullptr), freed,
                             static_cast<ColorWorldHandle>(&notABlock)}) {
    PixelMap16 s = src.map(), d = dst.map();
    PlaneMap16 p = planes.map(3);
    EXPECT_EQ(SDKCMMatchPixelMap16(h, &s, &d), -1);
    EXPECT_EQ(SDKCMMatchPixelMap16_(h, &s, nullptr), -1);
    EXPECT_EQ(SDKCMMatchPlaneMap16(h, &p, nullptr), -1);
    EXPECT_EQ(SDKCMMatchPlaneMap16_(h, &p, nullptr), -1);
  }
  EXPECT_EQ(src.bytes, srcBefore);
  EXPECT_EQ(dst.bytes, dstBefore);
  EXPECT_EQ(planes.bytes(), planesBefore);
}

TEST_F(Refusal16Test, KernelCodesThatDoNotFitTheWorldAreRefused) {
  // {pixel slot, plane slot} written into a copy of a three-to-three
  // precise world's block.
  const uint32_t codes[][2] = {
      {kKernelNone, kKernelNone},
      {kKernelCodeCount, kKernelCodeCount},
      {kMatchPixel3To3, kMatchPlane3To3},                // a specified world's
      {kMatchPixel4To4Precise, kMatchPlane4To4Precise},  // another world's
      {kMatchPlane3To3Precise, kMatchPixel3To3Precise},  // the slots exchanged
  };
  World world(SystemProfile("sRGB.icc"), DemoProfile("rgb-printer.icc"), 0,
              SDKCM_WORLD_PRECISE);
  ASSERT_NE(world.handle(), nullptr);
  auto *w = static_cast<ColorWorld *>(LockBlock(world.handle()));
  ASSERT_NE(w, nullptr);
  const uint32_t pixel = w->pixelKernel, plane = w->planeKernel;
  UnlockBlock(world.handle());
  for (const auto &code : codes) {
    w = static_cast<ColorWorld *>(LockBlock(world.handle()));
    w->pixelKernel = code[0];
    w->planeKernel = code[1];
    UnlockBlock(world.handle());
    Image16 src(kWidth, kHeight, 3, 0, rng);
    const std::vector<uint8_t> before = src.bytes;
    PixelMap16 s = src.map();
    EXPECT_EQ(SDKCMMatchPixelMap16(world.handle(), &s, nullptr), -1) << code[0];
    Planes16 planes(kWidth, kHeight, 3, 0, rng);
    const auto planeBefore = planes.bytes();
    PlaneMap16 p = planes.map(3);
    EXPECT_EQ(SDKCMMatchPlaneMap16(world.handle(), &p, nullptr), -1) << code[1];
    EXPECT_EQ(src.bytes, before);
    EXPECT_EQ(planes.bytes(), planeBefore);
    EXPECT_EQ(MemLockCount(world.handle()), 0);
  }
  w = static_cast<ColorWorld *>(LockBlock(world.handle()));
  w->pixelKernel = pixel;
  w->planeKernel = plane;
  UnlockBlock(world.handle());
}

}  // namespace
