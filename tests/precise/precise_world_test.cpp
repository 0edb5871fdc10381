// Precise colour worlds built from analytic profile sides
// (support/precise_side_double.h), so that every expectation comes from the
// transform itself: identity, closeness to the exact transform, the grey
// axis, the pixel-value conventions, tone curves, the printer block, the
// absolute colorimetric scaling and black point compensation. And the flags
// of SDKCMCreateColorWorldEx on real profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "support/icc_writer.h"
#include "support/precise_side_double.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"

namespace {

// An RGB and a CMYK profile: the stand-in reads only their colour spaces.
std::string profileFor(int channels) {
  return channels == 3 ? SystemProfile("sRGB.icc") : FograProfile();
}

// A precise world between stand-in sides of `in` and `out` channels;
// disposed on destruction.
class PreciseWorld {
 public:
  PreciseWorld(int in, int out, const DoubleSideSettings &source,
               const DoubleSideSettings &destination, int32_t intent = 1,
               uint32_t flags = SDKCM_WORLD_PRECISE,
               const uint8_t *inCurves = nullptr,
               const uint8_t *outCurves = nullptr)
      : src_(profileFor(in)), dst_(profileFor(out)) {
    SetDoubleSides(source, destination);
    world_ = SDKCMCreateColorWorldEx(intent, src_.ref(), inCurves, dst_.ref(),
                                     outCurves, flags);
  }
  ~PreciseWorld() { SDKCMDisposeColorWorld(world_); }
  ColorWorldHandle get() const { return world_; }

  // Matches packed pixels (one row).
  std::vector<uint8_t> match(const std::vector<uint8_t> &pixels, int in,
                             int out) const {
    const int32_t count = int32_t(pixels.size() / size_t(in));
    std::vector<uint8_t> input = pixels;
    std::vector<uint8_t> result(size_t(count) * size_t(out), 0xA5);
    PixelMap s = {count, 1, in, count * in, input.data()};
    PixelMap d = {count, 1, out, count * out, result.data()};
    EXPECT_EQ(SDKCMMatchPixelMap(world_, &s, &d), 0);
    return result;
  }

 private:
  ScopedProfile src_, dst_;
  ColorWorldHandle world_ = nullptr;
};

std::vector<uint8_t> randomPixels(int channels, size_t count, uint32_t seed) {
  std::minstd_rand rng(seed);
  std::vector<uint8_t> p(count * size_t(channels));
  for (uint8_t &v : p) v = uint8_t(rng() >> 7);
  return p;
}

// Pixel value (0..255) <-> device value (0..1): four channels are
// complements.
double deviceOf(uint8_t pixel, int channels) {
  return channels == 4 ? 1.0 - pixel / 255.0 : pixel / 255.0;
}
double pixelOf(double device, int channels) {
  return 255.0 * (channels == 4 ? 1.0 - device : device);
}

// The exact transform of one pixel, as unrounded pixel values.
void exactPixel(const DoubleSideSettings &source,
                const DoubleSideSettings &destination, int in, int out,
                const uint8_t *pixel, double *result,
                const double *scale = nullptr) {
  double device[4], xyz[3], outDevice[4];
  for (int k = 0; k < in; ++k) device[k] = deviceOf(pixel[k], in);
  DoubleDeviceToXYZ(source, in, device, xyz);
  if (scale)
    for (int k = 0; k < 3; ++k) xyz[k] *= scale[k];
  DoubleXYZToDevice(destination, out, xyz, outDevice);
  for (int j = 0; j < out; ++j) result[j] = pixelOf(outDevice[j], out);
}

double lightness(double y) {
  const double f =
      y > 216.0 / 24389.0 ? std::cbrt(y) : (24389.0 / 27.0 * y + 16.0) / 116.0;
  return 116.0 * f - 16.0;
}

struct IdentityCase {
  const char *name;
  DoubleSideSettings side;
};

class PreciseIdentity : public ::testing::TestWithParam<IdentityCase> {};

// A world from a side to itself gives back every one of the 2^24 inputs.
TEST_P(PreciseIdentity, GivesBackEveryInput) {
  PreciseWorld w(3, 3, GetParam().side, GetParam().side);
  ASSERT_NE(w.get(), nullptr);
  const std::vector<uint8_t> all = AllRgbPixels();
  const std::vector<uint8_t> got = w.match(all, 3, 3);
  size_t wrong = 0, first = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (got[i] != all[i] && wrong++ == 0) first = i / 3;
  EXPECT_EQ(wrong, 0u) << "first at input " << int(all[3 * first]) << ","
                       << int(all[3 * first + 1]) << ","
                       << int(all[3 * first + 2]);
}

DoubleSideSettings settings(double gamma, double lift = 0.0,
                            bool matrixShaper = false) {
  DoubleSideSettings s;
  s.gamma = gamma;
  s.blackLift = lift;
  s.matrixShaper = matrixShaper;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Sides, PreciseIdentity,
    ::testing::Values(
        IdentityCase{"gamma22", settings(2.2)},
        IdentityCase{"gamma18_flare", settings(1.8, 0.01)},
        IdentityCase{"linear", settings(1.0)},
        // Per-channel worlds (matrix/TRC sides).
        IdentityCase{"gamma22_matrix_trc", settings(2.2, 0, true)},
        IdentityCase{"linear_matrix_trc", settings(1.0, 0, true)}),
    [](const ::testing::TestParamInfo<IdentityCase> &p) {
      return std::string(p.param.name);
    });

struct PairCase {
  const char *name;
  int in, out;
  DoubleSideSettings source, destination;
  double maxDeltaE;
  double meanDeltaE;
};

void labOf(const double *xyz, double *lab) {
  const double white[3] = {0.9642, 1.0, 0.8249};
  double f[3];
  for (int k = 0; k < 3; ++k) {
    const double t = xyz[k] / white[k];
    f[k] = t > 216.0 / 24389.0 ? std::cbrt(t)
                               : (24389.0 / 27.0 * t + 16.0) / 116.0;
  }
  lab[0] = 116.0 * f[1] - 16.0;
  lab[1] = 500.0 * (f[0] - f[1]);
  lab[2] = 200.0 * (f[1] - f[2]);
}

// Colour difference (CIE 1976) between what the world wrote for `pixel` and
// the exact transform's unrounded device values, both seen through the
// destination side.
struct DeltaE {
  double worst = 0.0, sum = 0.0;
  size_t count = 0;
  void add(const DoubleSideSettings &source,
           const DoubleSideSettings &destination, int in, int out,
           const uint8_t *pixel, const uint8_t *result,
           const double *scale = nullptr) {
    double exact[4], exactDevice[4], gotDevice[4], xyzExact[3], xyzGot[3];
    exactPixel(source, destination, in, out, pixel, exact, scale);
    for (int j = 0; j < out; ++j) {
      exactDevice[j] = out == 4 ? 1.0 - exact[j] / 255.0 : exact[j] / 255.0;
      gotDevice[j] = deviceOf(result[j], out);
    }
    DoubleDeviceToXYZ(destination, out, exactDevice, xyzExact);
    DoubleDeviceToXYZ(destination, out, gotDevice, xyzGot);
    double a[3], b[3];
    labOf(xyzExact, a);
    labOf(xyzGot, b);
    const double e = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) +
                               (a[1] - b[1]) * (a[1] - b[1]) +
                               (a[2] - b[2]) * (a[2] - b[2]));
    worst = std::max(worst, e);
    sum += e;
    ++count;
  }
  double mean() const { return count ? sum / double(count) : 0.0; }
};

class PrecisePair : public ::testing::TestWithParam<PairCase> {};

// Every output's colour lies close to the exact transform's: the grid
// interpolates the sides, it does not change them. Rounding the exact
// transform to 8-bit pixel values alone costs about 0.2 on average here; a
// wrong node, weight or tetrahedron costs several units.
TEST_P(PrecisePair, StaysCloseToTheExactTransform) {
  const PairCase &c = GetParam();
  PreciseWorld w(c.in, c.out, c.source, c.destination);
  ASSERT_NE(w.get(), nullptr);
  EXPECT_EQ(SDKCMGetNumsOfInPixComp(w.get()), c.in);
  EXPECT_EQ(SDKCMGetNumsOfOutPixComp(w.get()), c.out);
  const std::vector<uint8_t> px = randomPixels(c.in, 200000, 7);
  const std::vector<uint8_t> got = w.match(px, c.in, c.out);
  DeltaE d;
  for (size_t n = 0; n < px.size() / size_t(c.in); ++n)
    d.add(c.source, c.destination, c.in, c.out, &px[n * size_t(c.in)],
          &got[n * size_t(c.out)]);
  EXPECT_LE(d.worst, c.maxDeltaE);
  EXPECT_LE(d.mean(), c.meanDeltaE);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, PrecisePair,
    ::testing::Values(
        PairCase{"rgb22_to_rgb18", 3, 3, settings(2.2), settings(1.8), 1.5,
                 0.3},
        PairCase{"rgb_to_cmyk", 3, 4, settings(2.2), settings(1.8), 1.5, 0.3},
        PairCase{"cmyk_to_rgb", 4, 3, settings(1.8), settings(2.2), 1.5, 0.35},
        PairCase{"cmyk_to_cmyk", 4, 4, settings(1.8), settings(2.2), 2.5,
                 0.35}),
    [](const ::testing::TestParamInfo<PairCase> &p) {
      return std::string(p.param.name);
    });

// Along the grey axis of an RGB source, the lightness of the result never
// falls as the input rises.
TEST(PreciseWorldGreyAxis, LightnessNeverFalls) {
  for (int out : {3, 4}) {
    const DoubleSideSettings source = settings(2.2);
    const DoubleSideSettings destination = settings(1.8, 0.02);
    PreciseWorld w(3, out, source, destination);
    ASSERT_NE(w.get(), nullptr);
    std::vector<uint8_t> grey(256 * 3);
    for (int v = 0; v < 256; ++v)
      grey[size_t(3 * v)] = grey[size_t(3 * v + 1)] = grey[size_t(3 * v + 2)] =
          uint8_t(v);
    const std::vector<uint8_t> got = w.match(grey, 3, out);
    double previous = -1.0;
    for (int v = 0; v < 256; ++v) {
      double device[4], xyz[3];
      for (int j = 0; j < out; ++j)
        device[j] = deviceOf(got[size_t(v * out + j)], out);
      DoubleDeviceToXYZ(destination, out, device, xyz);
      const double l = lightness(xyz[1]);
      EXPECT_GE(l, previous) << "outputs " << out << ", input " << v;
      previous = l;
    }
  }
}

// Four-channel pixel values are complements on both sides: 255 is no ink.
TEST(PreciseWorldPixels, FourChannelValuesAreComplements) {
  const DoubleSideSettings s = settings(2.2);
  struct Row {
    int in, out;
    std::vector<uint8_t> pixel, expected;
  };
  const Row rows[] = {
      {4, 3, {255, 255, 255, 255}, {255, 255, 255}},
      {4, 3, {255, 255, 255, 0}, {0, 0, 0}},
      {4, 3, {0, 255, 255, 255}, {0, 255, 255}},
      {3, 4, {255, 255, 255}, {255, 255, 255, 255}},
      {3, 4, {0, 0, 0}, {255, 255, 255, 0}},
      {3, 4, {0, 255, 255}, {0, 255, 255, 255}},
  };
  for (const Row &r : rows) {
    PreciseWorld w(r.in, r.out, s, s);
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(w.match(r.pixel, r.in, r.out), r.expected)
        << r.in << " to " << r.out << " channels";
  }
}

// Tone curves act on the pixel values before and after the grid: through an
// identity world a pixel comes out as the output curves of the input curves
// of its values.
TEST(PreciseWorldToneCurves, ShapeThePixelValuesOnBothSides) {
  uint8_t inCurves[SDKCM_TONE_CURVE_SET_BYTES],
      outCurves[SDKCM_TONE_CURVE_SET_BYTES];
  ASSERT_EQ(SDKCMCreatLUT(120, 100, 80, 150, 100, inCurves), 256);
  ASSERT_EQ(SDKCMCreatLUT(90, 200, 100, 60, 100, outCurves), 256);
  const DoubleSideSettings s = settings(2.2);
  PreciseWorld w(3, 3, s, s, 1, SDKCM_WORLD_PRECISE, inCurves, outCurves);
  ASSERT_NE(w.get(), nullptr);
  const std::vector<uint8_t> all = AllRgbPixels();
  const std::vector<uint8_t> got = w.match(all, 3, 3);
  size_t wrong = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const size_t c = i % 3;
    const uint8_t shaped = inCurves[256 * (c + 1) + inCurves[all[i]]];
    const uint8_t expected = outCurves[256 * (c + 1) + outCurves[shaped]];
    wrong += got[i] != expected;
  }
  EXPECT_EQ(wrong, 0u);
}

// The printer block of an identity world: each plane holds its own input
// channel's lattice value, 16 m (255 for m = 16), in 1/16 of a level.
TEST(PreciseWorldPrinterBlock, CarriesTheGridAtTheLattice) {
  const DoubleSideSettings s = settings(2.2);
  PreciseWorld w(3, 3, s, s);
  ASSERT_NE(w.get(), nullptr);
  std::vector<uint8_t> block(SDKCM_IPB_BYTES, 0);
  ASSERT_EQ(SDKCMConvertColorWorldToIPB(w.get(), block.data()),
            SDKCM_IPB_BYTES);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 6),
            (std::vector<uint8_t>{0x1B, 0x5A, 0x33, 0x03, 0x04, 0x04}));
  EXPECT_EQ(IdentityBlockMismatches(block), 0u);
  // Worlds with a fourth channel on either side have no block.
  PreciseWorld cmyk(3, 4, s, s);
  ASSERT_NE(cmyk.get(), nullptr);
  EXPECT_EQ(SDKCMConvertColorWorldToIPB(cmyk.get(), nullptr), 0);
}

// A per-channel world has no grid: its printer block holds each channel's
// transform at the lattice, in 1/16 of a level, rounded (to one sixteenth
// for the evaluation of the models' gammas); for an identity it is the
// grid world's block of the same sides.
TEST(PreciseWorldPrinterBlock, PerChannelWorldsGiveTheTransformAtTheLattice) {
  struct Row {
    double sourceGamma, destinationGamma;
  };
  for (const Row &r : {Row{2.2, 2.2}, Row{2.2, 1.8}, Row{1.0, 2.4}}) {
    SCOPED_TRACE(r.destinationGamma);
    std::vector<uint8_t> blocks[2];
    for (bool matrixShaper : {false, true}) {
      PreciseWorld w(3, 3, settings(r.sourceGamma, 0, matrixShaper),
                     settings(r.destinationGamma, 0, matrixShaper));
      ASSERT_NE(w.get(), nullptr);
      std::vector<uint8_t> &block = blocks[matrixShaper];
      block.assign(SDKCM_IPB_BYTES, 0);
      ASSERT_EQ(SDKCMConvertColorWorldToIPB(w.get(), block.data()),
                SDKCM_IPB_BYTES);
    }
    if (r.sourceGamma == r.destinationGamma) {
      EXPECT_TRUE(blocks[0] == blocks[1]);
    }
    int worst = 0;
    for (int n = 0; n < 17 * 17 * 17; ++n)
      for (int k = 0; k < 3; ++k) {
        const int m = (k == 0 ? n : k == 1 ? n / 17 : n / 289) % 17;
        const double t = (m < 16 ? 16 * m : 255) / 255.0;
        const double v =
            std::pow(std::pow(t, r.sourceGamma), 1.0 / r.destinationGamma);
        const size_t at = 6 + size_t(k) * 2 * 4913 + 2 * size_t(n);
        const int got = blocks[1][at] << 8 | blocks[1][at + 1];
        worst =
            std::max(worst, std::abs(got - int(std::floor(4080.0 * v + 0.5))));
      }
    EXPECT_LE(worst, 1);
  }
}

// Absolute colorimetric scales by the media whites, source white to the
// destination's; relative colorimetric ignores them.
TEST(PreciseWorldIntents, AbsoluteColorimetricScalesByTheMediaWhites) {
  DoubleSideSettings source = settings(2.2);
  const double white[3] = {0.93, 0.97, 0.74};
  for (int k = 0; k < 3; ++k) source.mediaWhite[k] = white[k];
  const DoubleSideSettings destination = settings(2.2);
  const double scale[3] = {white[0] / 0.9642, white[1] / 1.0,
                           white[2] / 0.8249};
  PreciseWorld absolute(3, 3, source, destination, 3);
  PreciseWorld relative(3, 3, source, destination, 1);
  ASSERT_NE(absolute.get(), nullptr);
  ASSERT_NE(relative.get(), nullptr);
  const std::vector<uint8_t> px = randomPixels(3, 50000, 11);
  const std::vector<uint8_t> a = absolute.match(px, 3, 3);
  EXPECT_EQ(relative.match(px, 3, 3), px);
  DeltaE d;
  for (size_t n = 0; n < px.size() / 3; ++n)
    d.add(source, destination, 3, 3, &px[3 * n], &a[3 * n], scale);
  EXPECT_LE(d.worst, 1.5);
  EXPECT_LE(d.mean(), 0.3);
}

// Black point compensation takes the source's black to the destination's
// and keeps the white; without it a lifted source black stays lifted.
// Absolute colorimetric is never compensated.
TEST(PreciseWorldIntents, BlackPointCompensationMapsBlackToBlack) {
  const DoubleSideSettings source = settings(2.2, 0.03);
  const DoubleSideSettings destination = settings(2.2);
  const uint32_t bpc =
      SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION;
  for (int32_t intent : {0, 1, 2}) {
    PreciseWorld with(3, 3, source, destination, intent, bpc);
    PreciseWorld without(3, 3, source, destination, intent);
    ASSERT_NE(with.get(), nullptr);
    ASSERT_NE(without.get(), nullptr);
    EXPECT_EQ(with.match({0, 0, 0, 255, 255, 255}, 3, 3),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}))
        << "intent " << intent;
    double lifted[3];
    const uint8_t black[3] = {0, 0, 0};
    exactPixel(source, destination, 3, 3, black, lifted);
    const uint8_t expected = uint8_t(std::lround(lifted[1]));
    EXPECT_GT(expected, 40);
    EXPECT_EQ(without.match({0, 0, 0}, 3, 3),
              (std::vector<uint8_t>{expected, expected, expected}))
        << "intent " << intent;
  }
  PreciseWorld absoluteWith(3, 3, source, destination, 3, bpc);
  PreciseWorld absoluteWithout(3, 3, source, destination, 3);
  ASSERT_NE(absoluteWith.get(), nullptr);
  EXPECT_EQ(BlockBytes(absoluteWith.get()), BlockBytes(absoluteWithout.get()));
}

// Flags 0 give exactly SDKCMCreateColorWorld's world, every byte of the
// block; unknown bits, and black point compensation alone, give null.
TEST(CreateColorWorldEx, FlagsZeroIsTheSpecifiedWorld) {
  struct Pair {
    int32_t intent;
    std::string source, destination;
  };
  const Pair pairs[] = {
      {0, SystemProfile("sRGB.icc"),
       SystemProfile("compatibleWithAdobeRGB1998.icc")},
      {0, SystemProfile("sRGB.icc"), FograProfile()},
      {1, FograProfile(), SystemProfile("sRGB.icc")},
      {0, FograProfile(), FograProfile()},
  };
  uint8_t curves[SDKCM_TONE_CURVE_SET_BYTES];
  ASSERT_EQ(SDKCMCreatLUT(100, 120, 90, 100, 110, curves), 256);
  for (const Pair &p : pairs) {
    for (const uint8_t *tone : {static_cast<const uint8_t *>(nullptr),
                                static_cast<const uint8_t *>(curves)}) {
      ScopedProfile src(p.source), dst(p.destination);
      ASSERT_TRUE(src.ok() && dst.ok());
      ColorWorldHandle plain =
          SDKCMCreateColorWorld(p.intent, src.ref(), tone, dst.ref(), tone);
      ColorWorldHandle ex = SDKCMCreateColorWorldEx(p.intent, src.ref(), tone,
                                                    dst.ref(), tone, 0);
      ColorWorldHandle twin = SDKCMCreateColorWorldEx_(
          p.intent, src.ref(), tone, dst.ref(), tone, 0);
      ASSERT_NE(plain, nullptr);
      ASSERT_NE(ex, nullptr);
      ASSERT_NE(twin, nullptr);
      EXPECT_EQ(BlockBytes(ex), BlockBytes(plain)) << p.source;
      EXPECT_EQ(BlockBytes(twin), BlockBytes(plain)) << p.source;
      SDKCMDisposeColorWorld(plain);
      SDKCMDisposeColorWorld(ex);
      SDKCMDisposeColorWorld(twin);
    }
  }
}

TEST(CreateColorWorldEx, RefusesUnknownFlagsAndCompensationAlone) {
  ScopedProfile src(SystemProfile("sRGB.icc")), dst(FograProfile());
  ASSERT_TRUE(src.ok() && dst.ok());
  std::vector<uint32_t> refused = {SDKCM_WORLD_BLACK_POINT_COMPENSATION};
  for (int bit = 2; bit < 32; ++bit) {
    refused.push_back(uint32_t{1} << bit);
    refused.push_back((uint32_t{1} << bit) | SDKCM_WORLD_PRECISE);
  }
  for (uint32_t flags : refused) {
    EXPECT_EQ(SDKCMCreateColorWorldEx(0, src.ref(), nullptr, dst.ref(), nullptr,
                                      flags),
              nullptr)
        << std::hex << flags;
    EXPECT_EQ(SDKCMCreateColorWorldEx_(0, src.ref(), nullptr, dst.ref(),
                                       nullptr, flags),
              nullptr)
        << std::hex << flags;
  }
  for (int32_t intent : {-1, 4}) {
    EXPECT_EQ(SDKCMCreateColorWorldEx(intent, src.ref(), nullptr, dst.ref(),
                                      nullptr, SDKCM_WORLD_PRECISE),
              nullptr);
  }
  EXPECT_EQ(SDKCMCreateColorWorldEx(0, nullptr, nullptr, dst.ref(), nullptr,
                                    SDKCM_WORLD_PRECISE),
            nullptr);
  EXPECT_EQ(SDKCMCreateColorWorldEx(0, src.ref(), nullptr, nullptr, nullptr,
                                    SDKCM_WORLD_PRECISE),
            nullptr);
}

}  // namespace
