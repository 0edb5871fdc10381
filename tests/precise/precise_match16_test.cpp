// What 16-bit matching gives on precise worlds of real profiles (Debian's
// sRGB, colord's, the Argyll-built printers and the colprof-built FOGRA39L)
// and of pure-gamma profiles written here:
//   - an 8-bit value v given as 257 v comes out within one 8-bit level of
//     the 8-bit maps' result, over every 8-bit input of the three-input
//     worlds and the node lattice and random samples of the four-input
//     ones (grey pixels aside where the world has a grey axis);
//   - random 16-bit samples, grey ramps and samples at and beside the nodes
//     give the double-precision model of the kernels' arithmetic
//     (support/precise16_model.h) bit for bit, with and without tone curves;
//   - per-channel worlds give each channel's transform (pure gammas,
//     evaluated here) at every 16-bit value, rounded; copy worlds give back
//     every sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "core/kernel_codes.h"
#include "core/precise_block.h"
#include "core/precise_block16.h"
#include "support/icc_writer.h"
#include "support/precise16_model.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"

namespace {

// Tone-curve sets: none, power curves (input curves only, or both sides),
// or bytes at random (curves that fall and jump, read between their entries
// all the same).
enum class Curves { kNone, kPowerInput, kPower, kRandom };

struct Pair {
  std::string name;
  std::string source, destination;
  int32_t intent;
  uint32_t flags;
  Curves curves;
};

void PrintTo(const Pair &p, std::ostream *os) { *os << p.name; }

const uint32_t kPrecise = SDKCM_WORLD_PRECISE;
const uint32_t kBpc =
    SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION;

// A profile with sRGB's primaries and a pure gamma on every channel (exact
// in a curv's u8Fixed8).
std::string gammaProfile(double gamma) {
  return WriteTempFile(SrgbLikeProfile(GammaTag(gamma)), "gamma16");
}

// A world of a pair; disposed on destruction.
class World {
 public:
  explicit World(const Pair &p) {
    std::mt19937 rng(91);
    if (p.curves == Curves::kPower || p.curves == Curves::kPowerInput) {
      SDKCMCreatLUT(120, 100, 80, 150, 100, inCurves_);
      SDKCMCreatLUT(90, 200, 100, 60, 100, outCurves_);
    } else {
      for (uint8_t &b : inCurves_) b = uint8_t(rng());
      for (uint8_t &b : outCurves_) b = uint8_t(rng());
    }
    const bool curves = p.curves != Curves::kNone;
    ScopedProfile src(p.source), dst(p.destination);
    if (src.ok() && dst.ok())
      handle_ = SDKCMCreateColorWorldEx(
          p.intent, src.ref(), curves ? inCurves_ : nullptr, dst.ref(),
          curves && p.curves != Curves::kPowerInput ? outCurves_ : nullptr,
          p.flags);
  }
  ~World() { SDKCMDisposeColorWorld(handle_); }
  World(const World &) = delete;
  World &operator=(const World &) = delete;
  ColorWorldHandle handle() const { return handle_; }
  int in() const { return SDKCMGetNumsOfInPixComp(handle_); }
  int out() const { return SDKCMGetNumsOfOutPixComp(handle_); }
  // The locked block, until unlock().
  const ColorWorld *lock() const {
    return static_cast<const ColorWorld *>(LockBlock(handle_));
  }
  void unlock() const { UnlockBlock(handle_); }
  const uint8_t *inCurves() const { return inCurves_; }
  const uint8_t *outCurves() const { return outCurves_; }

 private:
  uint8_t inCurves_[SDKCM_TONE_CURVE_SET_BYTES] = {};
  uint8_t outCurves_[SDKCM_TONE_CURVE_SET_BYTES] = {};
  ColorWorldHandle handle_ = nullptr;
};

template <typename Sample>
std::vector<Sample> matchAll(ColorWorldHandle world,
                             const std::vector<Sample> &px, int in, int out) {
  const size_t n = px.size() / size_t(in);
  std::vector<Sample> result(n * size_t(out));
  constexpr int kWidth = 4096;
  for (size_t done = 0; done < n;) {
    const int width = int(std::min(n - done, size_t(kWidth)));
    const int height = int(std::min((n - done) / size_t(width), size_t(256)));
    int32_t r = -1;
    if constexpr (sizeof(Sample) == 1) {
      PixelMap s = {width, height, in, width * in,
                    const_cast<uint8_t *>(&px[done * size_t(in)])};
      PixelMap d = {width, height, out, width * out,
                    &result[done * size_t(out)]};
      r = SDKCMMatchPixelMap(world, &s, &d);
    } else {
      PixelMap16 s = {width, height, in, 2 * width * in,
                      const_cast<uint16_t *>(&px[done * size_t(in)])};
      PixelMap16 d = {width, height, out, 2 * width * out,
                      &result[done * size_t(out)]};
      r = SDKCMMatchPixelMap16(world, &s, &d);
    }
    EXPECT_EQ(r, 0);
    done += size_t(width) * size_t(height);
  }
  return result;
}

// ---- 8-bit values at 16 bits ----------------------------------------------

// Every 8-bit input of three channels; for four, every combination of the 17
// node coordinates and 16 cell middles of each axis and 2^20 random pixels.
std::vector<uint8_t> eightBitInputs(int channels) {
  if (channels == 3) return AllRgbPixels();
  std::vector<uint8_t> px;
  int values[33];
  for (int n = 0; n < 17; ++n) values[n] = std::min(16 * n, 255);
  for (int n = 0; n < 16; ++n) values[17 + n] = 16 * n + 8;
  for (int a = 0; a < 33; ++a)
    for (int b = 0; b < 33; ++b)
      for (int c = 0; c < 33; ++c)
        for (int d = 0; d < 33; ++d)
          for (int v : {values[a], values[b], values[c], values[d]})
            px.push_back(uint8_t(v));
  std::mt19937 rng(17);
  for (size_t i = 0; i < (size_t{4} << 20); ++i) px.push_back(uint8_t(rng()));
  return px;
}

class EightBitValues : public ::testing::TestWithParam<Pair> {};

TEST_P(EightBitValues, GiveTheEightBitResultsWithinOneLevel) {
  const World world(GetParam());
  ASSERT_NE(world.handle(), nullptr);
  const int in = world.in(), out = world.out();
  const ColorWorld *block = world.lock();
  // Only a grid world has a grey axis (and the block to hold one).
  const bool greyAxis = in == 3 && !IsPerChannelCode(block->pixelKernel) &&
                        !IsPreciseMatrixCode(block->pixelKernel) &&
                        WorldGreyAxis(block)->active;
  world.unlock();
  const std::vector<uint8_t> px8 = eightBitInputs(in);
  std::vector<uint16_t> px16(px8.size());
  for (size_t i = 0; i < px8.size(); ++i) px16[i] = uint16_t(257 * px8[i]);
  const std::vector<uint8_t> got8 = matchAll(world.handle(), px8, in, out);
  const std::vector<uint16_t> got16 = matchAll(world.handle(), px16, in, out);
  int worst = 0, worstGrey = 0;
  size_t beyond = 0;
  for (size_t i = 0; i < got8.size() / size_t(out); ++i) {
    const uint8_t *p = &px8[i * size_t(in)];
    const bool grey = in == 3 && p[0] == p[1] && p[1] == p[2];
    for (size_t j = 0; j < size_t(out); ++j) {
      const size_t at = i * size_t(out) + j;
      const int d = std::abs(int(got16[at]) - 257 * int(got8[at]));
      if (grey && greyAxis) {
        worstGrey = std::max(worstGrey, d);
        continue;
      }
      worst = std::max(worst, d);
      beyond += d > 257;
    }
  }
  EXPECT_LE(worst, 257) << beyond << " samples beyond one level";
  // Without output curves both round the same interpolation, at 8 and at
  // 16 bits: half a level and a little apart at most.
  EXPECT_LE(worst, 150);
  RecordProperty("worst", worst);
  RecordProperty("worstGreyAxis", worstGrey);
}

std::vector<Pair> eightBitPairs() {
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::string rgbPrinter = DemoProfile("rgb-printer.icc");
  const std::string cmyk = DemoProfile("cmyk-printer.icc");
  return {
      {"srgb_to_rgb_printer", srgb, rgbPrinter, 0, kPrecise, Curves::kNone},
      {"srgb_to_cmyk_printer", srgb, cmyk, 0, kPrecise, Curves::kNone},
      {"srgb_to_cmyk_printer_bpc", srgb, cmyk, 1, kBpc, Curves::kNone},
      {"cmyk_printer_to_srgb", cmyk, srgb, 1, kPrecise, Curves::kNone},
      {"cmyk_printer_to_itself", cmyk, cmyk, 0, kPrecise, Curves::kNone},
      {"fogra_to_srgb", FograProfile(), srgb, 1, kPrecise, Curves::kNone},
      {"colord_srgb_to_rec709", SystemProfile("colord/sRGB.icc"),
       SystemProfile("colord/Rec709.icc"), 1, kPrecise, Curves::kNone},
      {"srgb_to_srgb", srgb, srgb, 0, kPrecise, Curves::kNone},
      {"prophoto_to_rgb_printer", SystemProfile("colord/ProPhotoRGB.icc"),
       rgbPrinter, 1, kPrecise, Curves::kNone},
      // Input curves: 257 v takes the grid where v does. (Output curves
      // read between their entries part from the 8-bit result by up to half
      // a curve step, which for these is more than a level.)
      {"srgb_to_cmyk_printer_input_curves", srgb, cmyk, 0, kPrecise,
       Curves::kPowerInput},
      {"cmyk_printer_to_srgb_input_curves", cmyk, srgb, 1, kPrecise,
       Curves::kPowerInput},
  };
}

INSTANTIATE_TEST_SUITE_P(RealPairs, EightBitValues,
                         ::testing::ValuesIn(eightBitPairs()),
                         [](const ::testing::TestParamInfo<Pair> &param) {
                           return param.param.name;
                         });

// ---- The model of the kernels ----------------------------------------------

// Random samples; then, per channel, samples at each node position (rounded
// down and up) and beside it, and every 257 t, paired with random others;
// for three channels every grey value.
std::vector<uint16_t> modelInputs(const ColorWorld *w) {
  const int in = w->inChannels;
  std::mt19937 rng(23);
  std::vector<uint16_t> px;
  for (size_t i = 0; i < (size_t{1} << 20) * size_t(in); ++i)
    px.push_back(uint16_t(rng()));
  std::vector<uint16_t> special;
  for (int k = 0; k < in; ++k)
    for (int n = 0; n < w->gridPoints; ++n) {
      const double p = Model16NodePosition(w, k, n);
      for (double d : {-1.0, 0.0, 1.0}) {
        special.push_back(
            uint16_t(std::clamp(std::floor(p) + d, 0.0, 65535.0)));
        special.push_back(uint16_t(std::clamp(std::ceil(p) + d, 0.0, 65535.0)));
      }
    }
  for (int t = 0; t < 256; ++t) special.push_back(uint16_t(257 * t));
  for (size_t i = 0; i < 40 * special.size(); ++i)
    for (int k = 0; k < in; ++k)
      px.push_back(rng() % 2 ? special[rng() % special.size()]
                             : uint16_t(rng()));
  if (in == 3)
    for (uint32_t v = 0; v < 65536; ++v)
      for (int k = 0; k < 3; ++k) px.push_back(uint16_t(v));
  return px;
}

class KernelModel : public ::testing::TestWithParam<Pair> {};

TEST_P(KernelModel, RandomAndNodeSamplesGiveTheModelsResults) {
  const World world(GetParam());
  ASSERT_NE(world.handle(), nullptr);
  const int in = world.in(), out = world.out();
  const ColorWorld *w = world.lock();
  ASSERT_FALSE(IsPerChannelCode(w->pixelKernel));
  const std::vector<uint16_t> px = modelInputs(w);
  world.unlock();
  const std::vector<uint16_t> got = matchAll(world.handle(), px, in, out);
  w = world.lock();
  size_t wrong = 0, ties = 0, first = px.size();
  for (size_t i = 0; i < px.size() / size_t(in); ++i) {
    const uint16_t *v = &px[i * size_t(in)];
    const uint16_t *g = &got[i * size_t(out)];
    const Model16 m = ModelGrid16(w, v);
    ties += m.nearTie && !std::equal(m.out, m.out + out, g);
    if (!ModelGrid16Accepts(w, v, g)) {
      if (!wrong) first = i;
      ++wrong;
    }
  }
  if (wrong) {
    const Model16 m = ModelGrid16(w, &px[first * size_t(in)]);
    ADD_FAILURE() << wrong << " of " << px.size() / size_t(in)
                  << " pixels differ from the model; the first, pixel " << first
                  << ": channel 0 gives " << got[first * size_t(out)]
                  << ", the model " << m.out[0];
  }
  world.unlock();
  RecordProperty("nearTiesRoundedTheOtherWay", int(ties));
}

std::vector<Pair> modelPairs() {
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::string rgbPrinter = DemoProfile("rgb-printer.icc");
  const std::string cmyk = DemoProfile("cmyk-printer.icc");
  std::vector<Pair> pairs;
  for (Curves c : {Curves::kNone, Curves::kPower, Curves::kRandom}) {
    const std::string tail = c == Curves::kNone    ? ""
                             : c == Curves::kPower ? "_power_curves"
                                                   : "_random_curves";
    auto add = [&](const char *name, const std::string &s, const std::string &d,
                   int32_t intent, uint32_t flags) {
      pairs.push_back({name + tail, s, d, intent, flags, c});
    };
    // The RGB printer's world has a grey axis of its own at 8 bits: at 16
    // bits its grey pixels take the grid like the rest.
    add("srgb_to_rgb_printer", srgb, rgbPrinter, 0, kPrecise);
    add("srgb_to_cmyk_printer", srgb, cmyk, 0, kPrecise);
    add("cmyk_printer_to_srgb", cmyk, srgb, 1, kBpc);
    add("cmyk_printer_to_itself", cmyk, cmyk, 0, kPrecise);
    add("fogra_to_srgb", FograProfile(), srgb, 0, kPrecise);
    // A wide-gamut matrix/TRC source places its nodes along its curves.
    add("prophoto_to_rgb_printer", SystemProfile("colord/ProPhotoRGB.icc"),
        rgbPrinter, 1, kPrecise);
  }
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(GridWorlds, KernelModel,
                         ::testing::ValuesIn(modelPairs()),
                         [](const ::testing::TestParamInfo<Pair> &param) {
                           return param.param.name;
                         });

// The model holds both ways of finding a cell to the same rule; the real
// profiles give worlds of both.
TEST(KernelModelWorlds, HaveEvenAndPlacedNodes) {
  const std::string srgb = SystemProfile("sRGB.icc");
  const Pair even = {"", srgb,     DemoProfile("rgb-printer.icc"),
                     0,  kPrecise, Curves::kNone};
  const Pair following = {"", FograProfile(), srgb, 0, kPrecise, Curves::kNone};
  const Pair printer = {
      "", DemoProfile("cmyk-printer.icc"), srgb, 0, kPrecise, Curves::kNone};
  const Pair shaped = {"",
                       SystemProfile("colord/ProPhotoRGB.icc"),
                       DemoProfile("rgb-printer.icc"),
                       1,
                       kPrecise,
                       Curves::kNone};
  for (const auto &[pair, evenNodes] : {std::pair{&even, 1u},
                                        {&following, 0u},
                                        {&printer, 0u},
                                        {&shaped, 0u}}) {
    const World world(*pair);
    ASSERT_NE(world.handle(), nullptr);
    EXPECT_EQ(WorldAxes16(world.lock())->evenNodes, evenNodes) << pair->source;
    world.unlock();
  }
}

// ---- Per-channel worlds
// ------------------------------------------------------

// Pure gammas: channel c's transform is x^(source / destination gamma),
// evaluated in double here, rounded half up at 16 bits, between the tone
// curves read as the header says.
struct GammaCase {
  const char *name;
  double source, destination;
  Curves curves;
  bool copy;
};

class PerChannel16 : public ::testing::TestWithParam<GammaCase> {};

TEST_P(PerChannel16, EverySampleIsTheTransformRounded) {
  const GammaCase &c = GetParam();
  const Pair pair = {
      c.name,  gammaProfile(c.source), gammaProfile(c.destination), 1, kPrecise,
      c.curves};
  const World world(pair);
  ASSERT_NE(world.handle(), nullptr);
  const ColorWorld *w = world.lock();
  ASSERT_EQ(w->pixelKernel, c.copy ? uint32_t{kMatchPixel3To3PreciseCopy}
                                   : uint32_t{kMatchPixel3To3PreciseChannels});
  world.unlock();
  // Every value on each channel, the channels shifted against each other,
  // then random pixels.
  std::vector<uint16_t> px;
  for (uint32_t v = 0; v < 65536; ++v)
    for (uint32_t k = 0; k < 3; ++k) px.push_back(uint16_t(v + 21845 * k));
  std::mt19937 rng(7);
  for (size_t i = 0; i < 3 * (size_t{1} << 18); ++i)
    px.push_back(uint16_t(rng()));
  const std::vector<uint16_t> got = matchAll(world.handle(), px, 3, 3);
  const bool curves = c.curves != Curves::kNone;
  // The composite tone curves of each channel, as the world applies them.
  uint8_t inCurve[3][256], outCurve[3][256];
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 256; ++v) {
      const uint8_t *i = world.inCurves(), *o = world.outCurves();
      inCurve[k][v] = curves ? i[256 * (k + 1) + i[v]] : uint8_t(v);
      outCurve[k][v] = curves ? o[256 * (k + 1) + o[v]] : uint8_t(v);
    }
  size_t wrong = 0, first = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const size_t k = i % 3;
    const double x = Model16Curve(inCurve[k], px[i]) / 65535.0;
    const double y = std::pow(x, c.source / c.destination) * 65535.0;
    // Away from a rounding tie by more than the sides' double error.
    if (std::fabs(y - std::floor(y) - 0.5) < 1e-6) continue;
    const uint32_t level = uint32_t(std::floor(y + 0.5));
    if (got[i] != Model16Curve(outCurve[k], level) && !wrong++) first = i;
  }
  EXPECT_EQ(wrong, 0u) << "the first at sample " << first << ", input "
                       << px[first] << ", gives " << got[first];
}

INSTANTIATE_TEST_SUITE_P(
    Gammas, PerChannel16,
    ::testing::Values(
        GammaCase{"gamma225_to_gamma175", 2.25, 1.75, Curves::kNone, false},
        GammaCase{"gamma175_to_gamma225", 1.75, 2.25, Curves::kNone, false},
        GammaCase{"gamma225_to_gamma175_power_curves", 2.25, 1.75,
                  Curves::kPower, false},
        GammaCase{"gamma2_to_itself_random_curves", 2.0, 2.0, Curves::kRandom,
                  false},
        GammaCase{"gamma2_to_itself", 2.0, 2.0, Curves::kNone, true}),
    [](const ::testing::TestParamInfo<GammaCase> &param) {
      return std::string(param.param.name);
    });

// A copy world (sRGB to itself) gives back every 16-bit sample, in every
// layout, in place or not.
TEST(Copy16, GivesBackEverySample) {
  const std::string srgb = SystemProfile("sRGB.icc");
  for (const Pair &pair : {Pair{"", srgb, srgb, 0, kPrecise, Curves::kNone},
                           Pair{"", srgb, srgb, 1, kBpc, Curves::kNone},
                           Pair{"", srgb, srgb, 3, kPrecise, Curves::kNone}}) {
    const World world(pair);
    ASSERT_NE(world.handle(), nullptr);
    std::vector<uint16_t> px;
    for (uint32_t v = 0; v < 65536; ++v)
      for (uint32_t k = 0; k < 3; ++k) px.push_back(uint16_t(v * (2 * k + 1)));
    EXPECT_EQ(matchAll(world.handle(), px, 3, 3), px) << pair.intent;
    std::vector<uint16_t> inPlace = px;
    PixelMap16 s = {256, 256, 3, 256 * 6, inPlace.data()};
    ASSERT_EQ(SDKCMMatchPixelMap16(world.handle(), &s, nullptr), 0);
    EXPECT_EQ(inPlace, px);
    std::vector<uint16_t> planes(px.size()), out(px.size());
    for (size_t i = 0; i < 65536; ++i)
      for (size_t k = 0; k < 3; ++k) planes[k * 65536 + i] = px[3 * i + k];
    PlaneMap16 ps = {256,
                     256,
                     3,
                     512,
                     {&planes[0], &planes[65536], &planes[131072], nullptr}};
    PlaneMap16 pd = {
        256, 256, 3, 512, {&out[0], &out[65536], &out[131072], nullptr}};
    ASSERT_EQ(SDKCMMatchPlaneMap16(world.handle(), &ps, &pd), 0);
    EXPECT_EQ(out, planes);
  }
}

}  // namespace
