// Per-channel precise worlds on matrix/TRC profiles (Debian's sRGB and Adobe
// RGB compatible profiles, and profiles with sRGB's primaries and pure
// gammas written here): which pairs match per channel, their pixels against
// the transform evaluated in double and rounded, per channel, in every
// layout the match exports take, and their printer block (they have no
// grid) against the same transform at the lattice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "core/color_world.h"
#include "core/kernel_codes.h"
#include "core/precise_block.h"
#include "exports/kernel_dispatch.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"

namespace {

// A profile with sRGB's primaries and a pure gamma on every channel (a curv
// gamma is u8Fixed8: the gammas used here are exact in it).
std::string gammaProfile(double gamma) {
  return WriteTempFile(SrgbLikeProfile(GammaTag(gamma)), "gamma");
}

// sRGB's primaries with a curve rising in even steps but for inputs 101 to
// 104 of 255, where it falls back a step to the value of input 99.
std::string fallingCurveProfile() {
  std::vector<uint16_t> entries(256);
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i] = uint16_t(257 * (i >= 101 && i <= 104 ? 99 : i));
  return WriteTempFile(SrgbLikeProfile(CurvTag(entries)), "falling");
}

const std::string &srgb() {
  static const std::string path = SystemProfile("sRGB.icc");
  return path;
}

// A precise world between two profile files; disposed on destruction.
class World {
 public:
  World(const std::string &source, const std::string &destination,
        int32_t intent, uint32_t flags, const uint8_t *inCurves = nullptr,
        const uint8_t *outCurves = nullptr)
      : src_(source), dst_(destination) {
    if (src_.ok() && dst_.ok())
      world_ = SDKCMCreateColorWorldEx(intent, src_.ref(), inCurves, dst_.ref(),
                                       outCurves, flags);
  }
  ~World() { SDKCMDisposeColorWorld(world_); }
  ColorWorldHandle get() const { return world_; }

  // The two kernel codes the world holds.
  std::pair<uint32_t, uint32_t> kernels() const {
    const ColorWorld *w = static_cast<const ColorWorld *>(LockBlock(world_));
    if (!w) return {kKernelNone, kKernelNone};
    const std::pair<uint32_t, uint32_t> codes{w->pixelKernel, w->planeKernel};
    UnlockBlock(world_);
    return codes;
  }

 private:
  ScopedProfile src_, dst_;
  ColorWorldHandle world_ = nullptr;
};

enum class Kind { kCopy, kLookup, kGrid, kMatrix };

std::pair<uint32_t, uint32_t> codesOf(Kind kind) {
  switch (kind) {
    case Kind::kCopy:
      return {kMatchPixel3To3PreciseCopy, kMatchPlane3To3PreciseCopy};
    case Kind::kLookup:
      return {kMatchPixel3To3PreciseChannels, kMatchPlane3To3PreciseChannels};
    case Kind::kMatrix:
      return {kMatchPixel3To3PreciseMatrix, kMatchPlane3To3PreciseMatrix};
    default:
      return {kMatchPixel3To3Precise, kMatchPlane3To3Precise};
  }
}

struct KindCase {
  const char *name;
  std::string source, destination;
  int32_t intent;
  uint32_t flags;
  bool toneCurves;
  Kind kind;
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

std::vector<KindCase> kindCases() {
  const uint32_t precise = SDKCM_WORLD_PRECISE;
  const uint32_t bpc = precise | SDKCM_WORLD_BLACK_POINT_COMPENSATION;
  const std::string g225 = gammaProfile(2.25), g175 = gammaProfile(1.75);
  const std::string adobe = SystemProfile("compatibleWithAdobeRGB1998.icc");
  return {
      {"srgb_to_srgb", srgb(), srgb(), 0, precise, false, Kind::kCopy},
      {"srgb_to_srgb_bpc", srgb(), srgb(), 1, bpc, false, Kind::kCopy},
      {"srgb_to_srgb_absolute", srgb(), srgb(), 3, precise, false, Kind::kCopy},
      {"srgb_to_srgb_tone_curves", srgb(), srgb(), 0, precise, true,
       Kind::kLookup},
      {"gamma225_to_gamma175", g225, g175, 1, precise, false, Kind::kLookup},
      {"gamma225_to_gamma175_bpc", g225, g175, 1, bpc, false, Kind::kLookup},
      // colord's version 4 profiles: sRGB's primaries, Rec. 709's curves.
      {"colord_srgb_to_rec709", SystemProfile("colord/sRGB.icc"),
       SystemProfile("colord/Rec709.icc"), 0, precise, false, Kind::kLookup},
      // A source curve that falls for a few steps: L* would fall along the
      // grey axis, which takes levels of its own, and only the grid's
      // kernels take them.
      {"falling_source_curve", fallingCurveProfile(), gammaProfile(1.0), 1,
       precise, false, Kind::kGrid},
      // Matrices that do not cancel: every output mixes every input, as
      // curves, a matrix and curves, with tone curves and compensation too.
      {"srgb_to_adobe", srgb(), adobe, 0, precise, false, Kind::kMatrix},
      {"adobe_to_srgb", adobe, srgb(), 1, precise, false, Kind::kMatrix},
      {"adobe_to_srgb_bpc", adobe, srgb(), 1, bpc, false, Kind::kMatrix},
      {"gamma225_to_adobe", g225, adobe, 0, precise, false, Kind::kMatrix},
      {"srgb_to_adobe_tone_curves", srgb(), adobe, 3, precise, true,
       Kind::kMatrix},
      // A source curve that falls, into other primaries: the grid's kernels
      // take the grey axis's own levels.
      {"falling_source_curve_to_adobe", fallingCurveProfile(), adobe, 1,
       precise, false, Kind::kGrid},
  };
}

void toneCurveSets(uint8_t *inCurves, uint8_t *outCurves) {
  ASSERT_EQ(SDKCMCreatLUT(120, 100, 80, 150, 100, inCurves), 256);
  ASSERT_EQ(SDKCMCreatLUT(90, 200, 100, 60, 100, outCurves), 256);
}

class PreciseChannelKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(PreciseChannelKind, TakesTheKernelsOfItsPair) {
  const KindCase &c = GetParam();
  uint8_t inCurves[SDKCM_TONE_CURVE_SET_BYTES],
      outCurves[SDKCM_TONE_CURVE_SET_BYTES];
  toneCurveSets(inCurves, outCurves);
  World w(c.source, c.destination, c.intent, c.flags,
          c.toneCurves ? inCurves : nullptr,
          c.toneCurves ? outCurves : nullptr);
  ASSERT_NE(w.get(), nullptr);
  EXPECT_EQ(w.kernels(), codesOf(c.kind));
}

INSTANTIATE_TEST_SUITE_P(Pairs, PreciseChannelKind,
                         ::testing::ValuesIn(kindCases()),
                         [](const ::testing::TestParamInfo<KindCase> &p) {
                           return std::string(p.param.name);
                         });

// 2^18 random pixels of which a third repeat their predecessor.
std::vector<uint8_t> randomPixels() {
  std::minstd_rand rng(59);
  std::vector<uint8_t> p(size_t{3} << 18);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = i >= 3 && rng() % 3 == 0 ? p[i - 3] : uint8_t(rng() >> 7);
  return p;
}

// How pixels are laid out for a match: `width` pixels a row (the last row
// may be short: it is matched as a second call), `pad` bytes after each row,
// interleaved or planar, into a destination or in place.
struct Layout {
  const char *what;
  bool planar;
  bool inPlace;
  int width;
  int pad;
};

constexpr Layout kLayouts[] = {
    {"interleaved", false, false, 4096, 0},
    {"interleaved, padded rows", false, false, 333, 5},
    {"interleaved in place, padded rows", false, true, 1000, 7},
    {"planar, padded rows", true, false, 777, 3},
    {"planar in place", true, true, 4096, 0},
    {"planar in place, padded rows", true, true, 501, 9},
};

// Matches packed three-channel pixels through the match exports in
// `layout`; returns the packed results. Row padding that the match must not
// touch is checked to keep its filler.
std::vector<uint8_t> matchIn(ColorWorldHandle world,
                             const std::vector<uint8_t> &px, Layout layout) {
  constexpr uint8_t kFiller = 0x5A;
  const size_t count = px.size() / 3;
  std::vector<uint8_t> results(px.size());
  size_t done = 0;
  while (done < count) {
    const size_t rows = (count - done) / size_t(layout.width);
    const int width = rows ? layout.width : int(count - done);
    const int height = rows ? int(rows) : 1;
    const size_t n = size_t(width) * size_t(height);
    const uint8_t *in = &px[3 * done];
    uint8_t *out = &results[3 * done];
    size_t padChanged = 0;
    if (!layout.planar) {
      const int row = 3 * width + layout.pad;
      std::vector<uint8_t> src(size_t(row) * size_t(height), kFiller);
      for (int y = 0; y < height; ++y)
        std::memcpy(&src[size_t(y) * size_t(row)], in + 3 * size_t(y) * width,
                    3 * size_t(width));
      std::vector<uint8_t> dst(layout.inPlace ? 0 : src.size(), kFiller);
      PixelMap s = {width, height, 3, row, src.data()};
      PixelMap d = {width, height, 3, row, dst.data()};
      EXPECT_EQ(SDKCMMatchPixelMap(world, &s, layout.inPlace ? nullptr : &d),
                0);
      const std::vector<uint8_t> &got = layout.inPlace ? src : dst;
      for (int y = 0; y < height; ++y) {
        std::memcpy(out + 3 * size_t(y) * width, &got[size_t(y) * size_t(row)],
                    3 * size_t(width));
        for (int b = 3 * width; b < row; ++b)
          padChanged += got[size_t(y) * size_t(row) + size_t(b)] != kFiller;
      }
    } else {
      const int row = width + layout.pad;
      const size_t planeBytes = size_t(row) * size_t(height);
      std::vector<uint8_t> src(3 * planeBytes, kFiller);
      std::vector<uint8_t> dst(layout.inPlace ? 0 : src.size(), kFiller);
      PlaneMap s = {width, height, 3, row, {}};
      PlaneMap d = {width, height, 3, row, {}};
      for (int k = 0; k < 3; ++k) {
        s.planeAddr[k] = &src[planeBytes * size_t(k)];
        if (!layout.inPlace) d.planeAddr[k] = &dst[planeBytes * size_t(k)];
      }
      for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
          s.planeAddr[k][i / size_t(width) * size_t(row) + i % size_t(width)] =
              in[3 * i + size_t(k)];
      EXPECT_EQ(SDKCMMatchPlaneMap(world, &s, layout.inPlace ? nullptr : &d),
                0);
      const PlaneMap &got = layout.inPlace ? s : d;
      for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
          out[3 * i + size_t(k)] =
              got.planeAddr[k][i / size_t(width) * size_t(row) +
                               i % size_t(width)];
      for (int k = 0; k < 3; ++k)
        for (int y = 0; y < height; ++y)
          for (int b = width; b < row; ++b)
            padChanged +=
                got.planeAddr[k][size_t(y) * size_t(row) + size_t(b)] !=
                kFiller;
    }
    EXPECT_EQ(padChanged, 0u) << layout.what << ": row padding written";
    done += n;
  }
  return results;
}

// A device value (0..1) as the pixel value a world writes where the value
// lies on a node: nodes hold 1/128 of a level (core/precise_block.h),
// rounded half up, and a node-exact result rounds to the level half up.
int levelOf(double device) {
  const int node = int(device * 32640.0 + 0.5);
  return (node + 64) / 128;
}

struct PixelCase {
  const char *name;
  double sourceGamma;  // 0: sRGB.icc to itself
  double destinationGamma;
  bool toneCurves;
};

void PrintTo(const PixelCase &c, std::ostream *os) { *os << c.name; }

// What a channel's transform gives for the device value x (0..1), in
// double: the identity for sRGB to itself, else the pure gamma of the
// source, then the inverse of the destination's.
double transfer(const PixelCase &c, double x) {
  if (c.sourceGamma == 0.0) return x;
  return std::pow(std::pow(x, c.sourceGamma), 1.0 / c.destinationGamma);
}

// expected[c][v]: channel c's output for input value v, from the transform
// in double and the tone curves, without the world.
std::vector<std::vector<uint8_t>> expectedTables(const PixelCase &c,
                                                 const uint8_t *inCurves,
                                                 const uint8_t *outCurves) {
  std::vector<std::vector<uint8_t>> e(3, std::vector<uint8_t>(256));
  for (int ch = 0; ch < 3; ++ch) {
    for (int v = 0; v < 256; ++v) {
      int t = v;
      if (c.toneCurves) t = inCurves[256 * (ch + 1) + inCurves[v]];
      int level = levelOf(transfer(c, t / 255.0));
      if (c.toneCurves) level = outCurves[256 * (ch + 1) + outCurves[level]];
      e[size_t(ch)][size_t(v)] = uint8_t(level);
    }
  }
  return e;
}

class PreciseChannelPixels : public ::testing::TestWithParam<PixelCase> {
 protected:
  void SetUp() override {
    const PixelCase &c = GetParam();
    toneCurveSets(inCurves_, outCurves_);
    if (c.sourceGamma == 0.0) {
      source_ = destination_ = srgb();
    } else {
      source_ = gammaProfile(c.sourceGamma);
      destination_ = gammaProfile(c.destinationGamma);
    }
    world_ =
        std::make_unique<World>(source_, destination_, 1, SDKCM_WORLD_PRECISE,
                                c.toneCurves ? inCurves_ : nullptr,
                                c.toneCurves ? outCurves_ : nullptr);
    expected_ = expectedTables(c, inCurves_, outCurves_);
  }

  // Pixels whose channel outputs differ from the expected tables.
  size_t wrongPixels(const std::vector<uint8_t> &px,
                     const std::vector<uint8_t> &got) const {
    size_t wrong = 0;
    for (size_t i = 0; i < px.size(); i += 3) {
      bool bad = false;
      for (size_t k = 0; k < 3; ++k)
        bad = bad || got[i + k] != expected_[k][px[i + k]];
      wrong += bad;
    }
    return wrong;
  }

  uint8_t inCurves_[SDKCM_TONE_CURVE_SET_BYTES] = {};
  uint8_t outCurves_[SDKCM_TONE_CURVE_SET_BYTES] = {};
  std::string source_, destination_;
  std::unique_ptr<World> world_;
  std::vector<std::vector<uint8_t>> expected_;
};

// Every one of the 2^24 inputs gives, channel by channel, the transform
// evaluated in double and rounded.
TEST_P(PreciseChannelPixels, EveryInputIsTheTransformRounded) {
  ASSERT_NE(world_->get(), nullptr);
  ASSERT_TRUE(IsPerChannelCode(world_->kernels().first));
  const std::vector<uint8_t> all = AllRgbPixels();
  EXPECT_EQ(wrongPixels(all, matchIn(world_->get(), all, kLayouts[0])), 0u);
}

// The same in every layout the match exports take.
TEST_P(PreciseChannelPixels, EveryLayoutGivesTheSameValues) {
  ASSERT_NE(world_->get(), nullptr);
  const std::vector<uint8_t> px = randomPixels();
  for (const Layout &layout : kLayouts)
    EXPECT_EQ(wrongPixels(px, matchIn(world_->get(), px, layout)), 0u)
        << layout.what;
}

// The printer block of a per-channel world, which has no grid: plane k at
// lattice point (a, b, c) is input k's channel transform at its lattice
// coordinate (16 m, 255 for m = 16), in 1/16 of a level, rounded (to one
// sixteenth: the world evaluates the profiles' curves, the test the pure
// gammas they hold). (Tone curves act around the block and are left out.)
class PreciseChannelLattice : public PreciseChannelPixels {};

TEST_P(PreciseChannelLattice, IsTheTransformAtTheLattice) {
  const PixelCase &c = GetParam();
  ASSERT_FALSE(c.toneCurves);
  ASSERT_NE(world_->get(), nullptr);
  std::vector<uint8_t> block(SDKCM_IPB_BYTES, 0);
  ASSERT_EQ(SDKCMConvertColorWorldToIPB(world_->get(), block.data()),
            SDKCM_IPB_BYTES);
  constexpr size_t kPlaneBytes = 2 * 17 * 17 * 17;
  int worst = 0;
  for (int z = 0; z < 17; ++z)
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x) {
        const int lattice[3] = {x, y, z};
        for (size_t k = 0; k < 3; ++k) {
          const size_t at =
              6 + k * kPlaneBytes + 2 * size_t(289 * z + 17 * y + x);
          const int m = lattice[k];
          const double t = (m < 16 ? 16 * m : 255) / 255.0;
          const int want = int(std::floor(4080.0 * transfer(c, t) + 0.5));
          worst = std::max(worst,
                           std::abs((block[at] << 8 | block[at + 1]) - want));
        }
      }
  EXPECT_LE(worst, 1);
}
const PixelCase kPixelCases[] = {
    {"srgb_to_srgb", 0.0, 0.0, false},
    {"gamma225_to_gamma175", 2.25, 1.75, false},
    {"gamma1_to_gamma25", 1.0, 2.5, false},
    {"srgb_to_srgb_tone_curves", 0.0, 0.0, true},
    {"gamma25_to_gamma1_tone_curves", 2.5, 1.0, true},
};
constexpr size_t kCasesWithoutCurves = 3;

std::string pixelCaseName(const ::testing::TestParamInfo<PixelCase> &p) {
  return std::string(p.param.name);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PreciseChannelPixels,
                         ::testing::ValuesIn(kPixelCases), pixelCaseName);
INSTANTIATE_TEST_SUITE_P(Pairs, PreciseChannelLattice,
                         ::testing::ValuesIn(kPixelCases,
                                             kPixelCases + kCasesWithoutCurves),
                         pixelCaseName);

// sRGB to itself gives back every input, in every layout.
TEST(PreciseChannelIdentity, SrgbGivesBackEveryInput) {
  World w(srgb(), srgb(), 0, SDKCM_WORLD_PRECISE);
  ASSERT_NE(w.get(), nullptr);
  const std::vector<uint8_t> all = AllRgbPixels();
  EXPECT_TRUE(matchIn(w.get(), all, kLayouts[0]) == all);
  const std::vector<uint8_t> px = randomPixels();
  for (const Layout &layout : kLayouts)
    EXPECT_TRUE(matchIn(w.get(), px, layout) == px) << layout.what;
}

// The printer block of sRGB to itself carries the grid at the lattice: each
// plane its own input channel's lattice value, 16 m (255 for m = 16), in
// 1/16 of a level.
TEST(PreciseChannelPrinterBlock, SrgbToItselfCarriesTheIdentityGrid) {
  World w(srgb(), srgb(), 0, SDKCM_WORLD_PRECISE);
  ASSERT_NE(w.get(), nullptr);
  std::vector<uint8_t> block(SDKCM_IPB_BYTES, 0);
  ASSERT_EQ(SDKCMConvertColorWorldToIPB(w.get(), block.data()),
            SDKCM_IPB_BYTES);
  EXPECT_EQ(IdentityBlockMismatches(block), 0u);
}

}  // namespace
