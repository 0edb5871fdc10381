// From real profiles to matched pixels, against Little CMS: both libraries
// match the same colours with the same profiles and intent in 8-bit formats,
// Little CMS turns both results into Lab through the destination profile,
// and the colour difference between them (CIE76, cmsDeltaE) must stay small.
// Bit-level tests cannot see a transposed matrix, a swapped channel or a
// complement applied twice; any of those moves colours by tens of units.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"

namespace {

constexpr int32_t kIntent = INTENT_PERCEPTUAL;

struct Pair {
  const char *name;
  std::string source;
  std::string destination;
  int in, out;
  // Bounds on the difference of the two results in CIE76 units: mean, 95th
  // percentile and maximum. Our world is a 33-point (17-point for CMYK
  // input) grid sampled through an 8-bit Lab connection (steps of 0.39 in
  // L*, 1 in a* and b*), holding 8-bit values before the destination's output
  // curves, interpolated trilinearly; Little CMS keeps 16 bits and
  // interpolates tetrahedrally. That costs about a unit on average. The
  // largest differences are in the darkest colours: a matrix/TRC
  // destination's curve is inverted on 8-bit levels, so linear 0 goes back to
  // the largest device level that the curve sends to 0 (black becomes 14 of
  // 255 in Adobe RGB), and neighbouring dark colours share one linear level;
  // there the two libraries differ by up to about 5 units, through a printer
  // profile's gamut mapping by up to about 7. A swapped channel, a transposed
  // matrix or a complement applied twice gives means of 30 and more.
  double meanBound, p95Bound, maxBound;
};

std::vector<Pair> pairs() {
  const std::string srgb = SystemProfile("sRGB.icc");
  return {
      {"sRGB to AdobeRGB", srgb,
       SystemProfile("compatibleWithAdobeRGB1998.icc"), 3, 3, 1.5, 3.0, 7.0},
      {"sRGB to Rec709", srgb, SystemProfile("colord/Rec709.icc"), 3, 3, 1.5,
       3.0, 7.0},
      {"sRGB to printer", srgb, FograProfile(), 3, 4, 1.5, 3.5, 9.0},
      {"printer to sRGB", FograProfile(), srgb, 4, 3, 2.0, 4.0, 7.0},
  };
}

// Lattice colours (every 32nd level and 255) and random ones.
std::vector<uint8_t> sampleColours(int channels) {
  std::vector<uint8_t> colours;
  const int levels[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
  const int steps = channels == 3 ? 9 : 5;
  const int stride = channels == 3 ? 1 : 2;
  int index[4] = {0, 0, 0, 0};
  for (;;) {
    for (int k = 0; k < channels; ++k)
      colours.push_back(static_cast<uint8_t>(levels[index[k] * stride]));
    int k = 0;
    while (k < channels && ++index[k] == steps) index[k++] = 0;
    if (k == channels) break;
  }
  std::mt19937 rng(2718);
  for (int n = 0; n < 500 * channels; ++n)
    colours.push_back(static_cast<uint8_t>(rng() & 0xFF));
  return colours;
}

// Four-channel device data cross our interface as complements.
std::vector<uint8_t> complemented(std::vector<uint8_t> bytes) {
  for (uint8_t &b : bytes) b = static_cast<uint8_t>(255 - b);
  return bytes;
}

cmsUInt32Number format(int channels) {
  return channels == 3 ? TYPE_RGB_8 : TYPE_CMYK_8;
}

class EndToEndTest : public ::testing::TestWithParam<Pair> {};

TEST_P(EndToEndTest, MatchesLittleCms) {
  const Pair &p = GetParam();
  const std::vector<uint8_t> colours = sampleColours(p.in);
  const int count = int(colours.size() / size_t(p.in));

  ScopedProfile src(p.source), dst(p.destination);
  ASSERT_TRUE(src.ok() && dst.ok());
  ColorWorldHandle world =
      SDKCMCreateColorWorld(kIntent, src.ref(), nullptr, dst.ref(), nullptr);
  ASSERT_NE(world, nullptr);
  std::vector<uint8_t> input = p.in == 4 ? complemented(colours) : colours;
  std::vector<uint8_t> ours(size_t(count) * p.out);
  PixelMap s = {count, 1, p.in, count * p.in, input.data()};
  PixelMap d = {count, 1, p.out, count * p.out, ours.data()};
  ASSERT_EQ(SDKCMMatchPixelMap(world, &s, &d), 0);
  SDKCMDisposeColorWorld(world);
  if (p.out == 4) ours = complemented(ours);

  cmsHPROFILE lcmsSrc = cmsOpenProfileFromFile(p.source.c_str(), "r");
  cmsHPROFILE lcmsDst = cmsOpenProfileFromFile(p.destination.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  ASSERT_TRUE(lcmsSrc && lcmsDst && lab);
  cmsHTRANSFORM forward = cmsCreateTransform(lcmsSrc, format(p.in), lcmsDst,
                                             format(p.out), kIntent, 0);
  cmsHTRANSFORM toLab =
      cmsCreateTransform(lcmsDst, format(p.out), lab, TYPE_Lab_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_TRUE(forward && toLab);
  std::vector<uint8_t> theirs(ours.size());
  cmsDoTransform(forward, colours.data(), theirs.data(),
                 cmsUInt32Number(count));
  std::vector<cmsCIELab> labOurs(count), labTheirs(count);
  cmsDoTransform(toLab, ours.data(), labOurs.data(), cmsUInt32Number(count));
  cmsDoTransform(toLab, theirs.data(), labTheirs.data(),
                 cmsUInt32Number(count));

  std::vector<double> differences(count);
  double sum = 0;
  int worstAt = 0;
  for (int n = 0; n < count; ++n) {
    differences[n] = cmsDeltaE(&labOurs[n], &labTheirs[n]);
    sum += differences[n];
    if (differences[n] > differences[worstAt]) worstAt = n;
  }
  const double mean = sum / count;
  const double worst = differences[worstAt];
  std::vector<double> sorted = differences;
  std::sort(sorted.begin(), sorted.end());
  const double p95 = sorted[size_t(count) * 95 / 100];
  EXPECT_LT(mean, p.meanBound) << p.name;
  EXPECT_LT(p95, p.p95Bound) << p.name;
  EXPECT_LT(worst, p.maxBound)
      << p.name << ": colour " << worstAt << " ("
      << int(colours[size_t(worstAt) * p.in]) << ", "
      << int(colours[size_t(worstAt) * p.in + 1]) << ", "
      << int(colours[size_t(worstAt) * p.in + 2]) << ")";
  RecordProperty("meanDeltaE", std::to_string(mean));
  RecordProperty("p95DeltaE", std::to_string(p95));
  RecordProperty("maxDeltaE", std::to_string(worst));

  cmsDeleteTransform(forward);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lcmsSrc);
  cmsCloseProfile(lcmsDst);
  cmsCloseProfile(lab);
}

std::string pairName(const ::testing::TestParamInfo<Pair> &param) {
  std::string name = param.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealProfiles, EndToEndTest,
                         ::testing::ValuesIn(pairs()), pairName);

}  // namespace
