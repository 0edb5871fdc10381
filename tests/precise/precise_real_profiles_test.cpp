// Precise worlds on real profiles (Debian's icc-profiles-free, colord-data
// and Ghostscript's, the colprof-built FOGRA39L printer, and v4 profiles
// written here with Little CMS's own profile writer, lutAtoBType and
// lutBtoAType tags among them) against Little CMS's unoptimised
// floating-point pipeline, every result seen through the destination profile
// as Lab: the mean colour difference is no worse than Little CMS's own 8-bit
// transform's beyond two hundredths, the 99th percentile beyond a tenth
// (Little CMS turns a pair of matrix/TRC profiles into curves and a matrix,
// without a grid, which a grid cannot match in the deepest shadows; on the
// table profiles the two agree to the third decimal), and the worst
// stays below 3 where Little CMS's 8-bit transform's does (both grids
// interpolate across the edge of the destination's gamut alike).
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"
#include "support/v4_lut_profile.h"
#include "support/world_fixture.h"

namespace {

// A v4 profile whose A2B0/B2A0 are lutAtoBType/lutBtoAType (curves, a
// 9-point colour table of sRGB, curves; support/v4_lut_profile.h), written
// once per process and removed when it ends; its path, "" when it could not
// be written.
std::string writeV4LutProfile() {
  const std::string path = testing::TempDir() + "precise_v4_mab_" +
                           std::to_string(getpid()) + ".icc";
  if (!WriteV4LutProfile(path, 9)) return std::string();
  // One file per process, removed when it ends.
  static std::string written;
  written = path;
  std::atexit([] { std::remove(written.c_str()); });
  return path;
}

struct Pair {
  std::string name;
  std::string source, destination;
  int32_t intent;
  bool bpc;
};

cmsUInt32Number doubleFormat(int channels) {
  return channels == 3 ? TYPE_RGB_DBL : TYPE_CMYK_DBL;
}
cmsUInt32Number byteFormat(int channels) {
  return channels == 3 ? TYPE_RGB_8 : TYPE_CMYK_8;
}
// Our pixel values as Little CMS's floating-point device values (CMYK ink
// 0..100 %, our four-channel pixels being complements) and 8-bit values.
double lcmsDouble(uint8_t v, int channels) {
  return channels == 3 ? v / 255.0 : 100.0 * (255 - v) / 255.0;
}
uint8_t lcmsByte(uint8_t v, int channels) {
  return channels == 3 ? v : uint8_t(255 - v);
}

struct Stats {
  double mean = 0, p99 = 0, worst = 0;
};

Stats statsOf(std::vector<double> d) {
  Stats s;
  for (double v : d) s.mean += v;
  s.mean /= double(d.size());
  std::sort(d.begin(), d.end());
  s.p99 = d[size_t(0.99 * double(d.size()))];
  s.worst = d.back();
  return s;
}

class PreciseRealProfiles : public ::testing::TestWithParam<Pair> {};

TEST_P(PreciseRealProfiles, AsCloseToLittleCmsFloatAsItsEightBitTransform) {
  const Pair &p = GetParam();
  ASSERT_FALSE(p.source.empty() || p.destination.empty());
  cmsHPROFILE src = cmsOpenProfileFromFile(p.source.c_str(), "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(p.destination.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  ASSERT_TRUE(src && dst && lab);
  const int in = int(cmsChannelsOf(cmsGetColorSpace(src)));
  const int out = int(cmsChannelsOf(cmsGetColorSpace(dst)));
  const cmsUInt32Number bpc = p.bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
  cmsHTRANSFORM reference =
      cmsCreateTransform(src, doubleFormat(in), dst, doubleFormat(out),
                         cmsUInt32Number(p.intent), cmsFLAGS_NOOPTIMIZE | bpc);
  cmsHTRANSFORM eightBit =
      cmsCreateTransform(src, byteFormat(in), dst, byteFormat(out),
                         cmsUInt32Number(p.intent), bpc);
  cmsHTRANSFORM toLab =
      cmsCreateTransform(dst, doubleFormat(out), lab, TYPE_Lab_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  ASSERT_TRUE(reference && eightBit && toLab);

  ScopedProfile a(p.source), b(p.destination);
  ASSERT_TRUE(a.ok() && b.ok());
  const uint32_t flags =
      SDKCM_WORLD_PRECISE | (p.bpc ? SDKCM_WORLD_BLACK_POINT_COMPENSATION : 0u);
  ColorWorldHandle world = SDKCMCreateColorWorldEx(p.intent, a.ref(), nullptr,
                                                   b.ref(), nullptr, flags);
  ASSERT_NE(world, nullptr);
  ASSERT_EQ(SDKCMGetNumsOfInPixComp(world), in);
  ASSERT_EQ(SDKCMGetNumsOfOutPixComp(world), out);

  constexpr int kCount = 60000;
  std::minstd_rand rng(5);
  std::vector<uint8_t> px(size_t(kCount) * size_t(in));
  for (uint8_t &v : px) v = uint8_t(rng() >> 9);
  std::vector<uint8_t> ours(size_t(kCount) * size_t(out));
  PixelMap s = {kCount, 1, in, kCount * in, px.data()};
  PixelMap d = {kCount, 1, out, kCount * out, ours.data()};
  ASSERT_EQ(SDKCMMatchPixelMap(world, &s, &d), 0);
  SDKCMDisposeColorWorld(world);

  std::vector<double> dOurs, dEight;
  for (int n = 0; n < kCount; ++n) {
    double dev[4], refOut[4], refLab[3], ourDev[4], ourLab[3], eightDev[4],
        eightLab[3];
    uint8_t in8[4], out8[4];
    for (int k = 0; k < in; ++k) {
      dev[k] = lcmsDouble(px[size_t(n * in + k)], in);
      in8[k] = lcmsByte(px[size_t(n * in + k)], in);
    }
    cmsDoTransform(reference, dev, refOut, 1);
    cmsDoTransform(toLab, refOut, refLab, 1);
    cmsDoTransform(eightBit, in8, out8, 1);
    for (int j = 0; j < out; ++j) {
      ourDev[j] = lcmsDouble(ours[size_t(n * out + j)], out);
      eightDev[j] = out == 3 ? out8[j] / 255.0 : 100.0 * out8[j] / 255.0;
    }
    cmsDoTransform(toLab, ourDev, ourLab, 1);
    cmsDoTransform(toLab, eightDev, eightLab, 1);
    auto de = [&](const double *x) {
      return std::sqrt((x[0] - refLab[0]) * (x[0] - refLab[0]) +
                       (x[1] - refLab[1]) * (x[1] - refLab[1]) +
                       (x[2] - refLab[2]) * (x[2] - refLab[2]));
    };
    dOurs.push_back(de(ourLab));
    dEight.push_back(de(eightLab));
  }
  const Stats o = statsOf(dOurs), e = statsOf(dEight);
  EXPECT_LE(o.worst, std::max(3.0, e.worst + 0.01))
      << "Little CMS 8-bit: " << e.worst;
  EXPECT_LE(o.mean, e.mean + 0.02) << "worst " << o.worst;
  EXPECT_LE(o.p99, e.p99 + 0.1);
  cmsDeleteTransform(toLab);
  cmsDeleteTransform(eightBit);
  cmsDeleteTransform(reference);
  cmsCloseProfile(lab);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
}

// Matches a grey ramp and a spread of colours, dark ones first, through a
// precise world from sRGB into `destination`.
std::vector<uint8_t> matchThrough(const std::string &destination,
                                  int32_t intent, uint32_t flags) {
  std::vector<uint8_t> px;
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < 3; ++k) px.push_back(uint8_t(v));
  std::minstd_rand rng(11);
  for (int n = 0; n < 4096; ++n)
    for (int k = 0; k < 3; ++k) px.push_back(uint8_t((rng() >> 9) % 96));
  const int32_t count = int32_t(px.size() / 3);
  std::vector<uint8_t> out(px.size());
  ScopedProfile a(SystemProfile("sRGB.icc")), b(destination);
  if (!a.ok() || !b.ok()) return {};
  ColorWorldHandle world = SDKCMCreateColorWorldEx(
      intent, a.ref(), nullptr, b.ref(), nullptr, SDKCM_WORLD_PRECISE | flags);
  if (!world) return {};
  PixelMap s = {count, 1, 3, count * 3, px.data()};
  PixelMap d = {count, 1, 3, count * 3, out.data()};
  const int32_t matched = SDKCMMatchPixelMap(world, &s, &d);
  SDKCMDisposeColorWorld(world);
  return matched == 0 ? out : std::vector<uint8_t>();
}

// A version 4 destination's perceptual and saturation PCS black is the
// perceptual reference medium's (L* about 3.1), so a world into it at those
// intents maps sRGB's black there without being asked, and black comes out
// above where relative colorimetric, whose PCS black is 0, puts it.
TEST(PreciseV4Destination, PerceptualIntentsCompensateBlackPointsUnasked) {
  static const std::string v4 = writeV4LutProfile();
  ASSERT_FALSE(v4.empty());
  const std::vector<uint8_t> relative = matchThrough(v4, 1, 0);
  ASSERT_FALSE(relative.empty());
  for (int32_t intent : {0, 2}) {
    SCOPED_TRACE(intent);
    const std::vector<uint8_t> plain = matchThrough(v4, intent, 0);
    const std::vector<uint8_t> compensated =
        matchThrough(v4, intent, SDKCM_WORLD_BLACK_POINT_COMPENSATION);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain, compensated);
    for (int k = 0; k < 3; ++k)
      EXPECT_GT(plain[size_t(k)], relative[size_t(k)]);
  }
}

// A CMYK source whose A2B0 input curves are bent (three entries each, the
// middle one on a table node) ahead of a 5-point colour table of random
// Lab nodes, into an RGB destination whose B2A0 is the identity of encoded
// Lab: the transform is piecewise linear, with edges where the curves reach
// the table's nodes, most of them between even steps of the device value.
// A 17-point grid reproduces it only when those edges lie on its nodes.
struct BentTableCase {
  const char *name;
  // Per channel: the table coordinate the curve reaches at device value 1/2.
  double middle[4];
};

Bytes bentTableSource(const BentTableCase &c) {
  constexpr int kGrid = 5, kIn = 4, kOut = 3;
  std::vector<uint16_t> curves;
  for (int k = 0; k < kIn; ++k)
    for (double u : {0.0, c.middle[k], 1.0})
      curves.push_back(uint16_t(std::lround(u * 65535.0)));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> lightness(6000, 58000), ab(26000, 39000);
  std::vector<uint16_t> clut;
  for (int n = 0; n < kGrid * kGrid * kGrid * kGrid; ++n) {
    clut.push_back(uint16_t(lightness(rng)));
    clut.push_back(uint16_t(ab(rng)));
    clut.push_back(uint16_t(ab(rng)));
  }
  IccHeaderFields h;
  h.deviceClass = IccSig("prtr");
  h.colorSpace = IccSig("CMYK");
  h.connectionSpace = IccSig("Lab ");
  return BuildProfile(
      h, {{IccSig("A2B0"), Lut16Tag(kIn, kOut, kGrid, curves, 3, clut,
                                    LinearTables16(kOut, 2), 2)}});
}

Bytes labIdentityDestination() {
  IccHeaderFields h;
  h.deviceClass = IccSig("prtr");
  h.colorSpace = IccSig("RGB ");
  h.connectionSpace = IccSig("Lab ");
  return BuildProfile(
      h, {{IccSig("B2A0"),
           Lut16Tag(3, 3, 2, LinearTables16(3, 2), 2, IdentityClut16(3, 3, 2),
                    LinearTables16(3, 2), 2)}});
}

class BentSourceTable : public ::testing::TestWithParam<BentTableCase> {};

TEST_P(BentSourceTable, FourInputGridReproducesItsPieces) {
  const std::string source =
      WriteTempFile(bentTableSource(GetParam()), "bent_source");
  const std::string destination =
      WriteTempFile(labIdentityDestination(), "lab_identity");
  cmsHPROFILE src = cmsOpenProfileFromFile(source.c_str(), "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(destination.c_str(), "r");
  ASSERT_TRUE(src && dst);
  cmsHTRANSFORM exact =
      cmsCreateTransform(src, TYPE_CMYK_DBL, dst, TYPE_RGB_DBL,
                         INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  ASSERT_NE(exact, nullptr);
  ScopedProfile a(source), b(destination);
  ASSERT_TRUE(a.ok() && b.ok());
  ColorWorldHandle world = SDKCMCreateColorWorldEx(
      0, a.ref(), nullptr, b.ref(), nullptr, SDKCM_WORLD_PRECISE);
  ASSERT_NE(world, nullptr);

  // Every level of each channel over random others, then random pixels.
  std::minstd_rand rng(3);
  std::vector<uint8_t> px;
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 256; ++v)
      for (int j = 0; j < 4; ++j)
        px.push_back(j == k ? uint8_t(v) : uint8_t(rng() >> 9));
  for (int n = 0; n < 20000; ++n)
    for (int j = 0; j < 4; ++j) px.push_back(uint8_t(rng() >> 9));
  const int32_t count = int32_t(px.size() / 4);
  std::vector<uint8_t> ours(size_t(count) * 3);
  PixelMap s = {count, 1, 4, count * 4, px.data()};
  PixelMap d = {count, 1, 3, count * 3, ours.data()};
  ASSERT_EQ(SDKCMMatchPixelMap(world, &s, &d), 0);
  SDKCMDisposeColorWorld(world);

  // Rounding to a level, plus the grid's 1/128 node steps, 1/1024 weights
  // and Little CMS's 16-bit steps: within 0.6 of a level everywhere.
  double worst = 0;
  int at = 0;
  for (int32_t n = 0; n < count; ++n) {
    double dev[4], out[3];
    for (int k = 0; k < 4; ++k) dev[k] = lcmsDouble(px[size_t(4 * n + k)], 4);
    cmsDoTransform(exact, dev, out, 1);
    for (int j = 0; j < 3; ++j) {
      const double e = std::fabs(ours[size_t(3 * n + j)] - 255.0 * out[j]);
      if (e > worst) {
        worst = e;
        at = n;
      }
    }
  }
  EXPECT_LE(worst, 0.6) << "pixel " << int(px[size_t(4 * at)]) << " "
                        << int(px[size_t(4 * at + 1)]) << " "
                        << int(px[size_t(4 * at + 2)]) << " "
                        << int(px[size_t(4 * at + 3)]);
  cmsDeleteTransform(exact);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
}

// Middles on table nodes; the other table nodes then fall at device values
// 2/3 and 5/6 (middle 1/4) or 1/6 and 1/3 (middle 3/4), off the even steps
// of sixteenths.
INSTANTIATE_TEST_SUITE_P(
    Curves, BentSourceTable,
    ::testing::Values(BentTableCase{"quarter", {0.25, 0.25, 0.25, 0.25}},
                      BentTableCase{"three_quarters", {0.75, 0.75, 0.75, 0.75}},
                      BentTableCase{"mixed", {0.25, 0.75, 0.5, 0.75}}),
    [](const ::testing::TestParamInfo<BentTableCase> &p) {
      return std::string(p.param.name);
    });

// Along R = G = B from an RGB source, L* of the result (seen through the
// destination as the other tests see it) never falls as the input rises,
// and every grey stays near the exact result. The Argyll RGB printer is not
// monotone in its deepest shadows, where one level more of red and blue
// darkens it: there the grid alone lets L* fall eleven times.
TEST(PreciseGreyAxis, LightnessNeverFallsAsTheInputRises) {
  static const std::string v4 = writeV4LutProfile();
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::string printer = DemoProfile("rgb-printer.icc");
  const Pair cases[] = {
      {"srgb_to_rgb_printer", srgb, printer, 0, false},
      {"srgb_to_rgb_printer_bpc", srgb, printer, 1, true},
      {"srgb_to_rgb_printer_saturation", srgb, printer, 2, false},
      {"srgb_to_cmyk_printer", srgb, DemoProfile("cmyk-printer.icc"), 0, false},
      {"srgb_to_fogra_bpc", srgb, FograProfile(), 0, true},
      {"srgb_to_v4_lut", srgb, v4, 0, false},
  };
  for (const Pair &p : cases) {
    SCOPED_TRACE(p.name);
    cmsHPROFILE src = cmsOpenProfileFromFile(p.source.c_str(), "r");
    cmsHPROFILE dst = cmsOpenProfileFromFile(p.destination.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_TRUE(src && dst && lab);
    const int out = int(cmsChannelsOf(cmsGetColorSpace(dst)));
    const cmsUInt32Number bpc = p.bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
    cmsHTRANSFORM reference = cmsCreateTransform(
        src, TYPE_RGB_DBL, dst, doubleFormat(out), cmsUInt32Number(p.intent),
        cmsFLAGS_NOOPTIMIZE | bpc);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(dst, doubleFormat(out), lab, TYPE_Lab_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(reference && toLab);
    ScopedProfile a(p.source), b(p.destination);
    ASSERT_TRUE(a.ok() && b.ok());
    ColorWorldHandle world = SDKCMCreateColorWorldEx(
        p.intent, a.ref(), nullptr, b.ref(), nullptr,
        SDKCM_WORLD_PRECISE |
            (p.bpc ? SDKCM_WORLD_BLACK_POINT_COMPENSATION : 0u));
    ASSERT_NE(world, nullptr);
    std::vector<uint8_t> grey(3 * 256), ours(size_t(out) * 256);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i / 3);
    PixelMap s = {256, 1, 3, 3 * 256, grey.data()};
    PixelMap d = {256, 1, out, out * 256, ours.data()};
    ASSERT_EQ(SDKCMMatchPixelMap(world, &s, &d), 0);
    SDKCMDisposeColorWorld(world);

    double previous = -1.0, worst = 0.0;
    for (int v = 0; v < 256; ++v) {
      double dev[4], refOut[4], refLab[3], lab8[3];
      for (int k = 0; k < 3; ++k) dev[k] = v / 255.0;
      cmsDoTransform(reference, dev, refOut, 1);
      cmsDoTransform(toLab, refOut, refLab, 1);
      for (int j = 0; j < out; ++j)
        dev[j] = lcmsDouble(ours[size_t(out * v + j)], out);
      cmsDoTransform(toLab, dev, lab8, 1);
      EXPECT_GE(lab8[0], previous) << "input " << v;
      previous = lab8[0];
      worst = std::max(
          worst, std::sqrt((lab8[0] - refLab[0]) * (lab8[0] - refLab[0]) +
                           (lab8[1] - refLab[1]) * (lab8[1] - refLab[1]) +
                           (lab8[2] - refLab[2]) * (lab8[2] - refLab[2])));
    }
    EXPECT_LE(worst, 1.0);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(reference);
    cmsCloseProfile(lab);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
  }
}

// Whatever allocation of a precise creation fails, the creation gives null
// and leaks nothing: also where the readers take a tag they cannot get for
// an absent one (the media white, the black point detection's extra sides,
// the destination's colorimetric side of the grey axis), which would
// otherwise build a different world.
TEST(PreciseCreation, EveryAllocationFailureGivesNullAndLeaksNothing) {
  const std::string srgb = SystemProfile("sRGB.icc");
  const Pair cases[] = {
      {"srgb_to_rgb_printer", srgb, DemoProfile("rgb-printer.icc"), 0, false},
      {"srgb_to_cmyk_printer_bpc", srgb, DemoProfile("cmyk-printer.icc"), 1,
       true},
      {"fogra_to_srgb_absolute", FograProfile(), srgb, 3, false},
      {"fogra_to_fogra_bpc", FograProfile(), FograProfile(), 0, true},
  };
  for (const Pair &p : cases) {
    SCOPED_TRACE(p.name);
    ScopedProfile a(p.source), b(p.destination);
    ASSERT_TRUE(a.ok() && b.ok());
    const uint32_t flags = SDKCM_WORLD_PRECISE |
                           (p.bpc ? SDKCM_WORLD_BLACK_POINT_COMPENSATION : 0u);
    auto create = [&] {
      return SDKCMCreateColorWorldEx(p.intent, a.ref(), nullptr, b.ref(),
                                     nullptr, flags);
    };
    // The first world may grow the table of moveable handles.
    SDKCMDisposeColorWorld(create());
    MemFailNthAllocation(0);
    ColorWorldHandle clean = create();
    const long allocations = MemAllocationCount();
    ASSERT_NE(clean, nullptr);
    const std::vector<uint8_t> expected = BlockBytes(clean);
    SDKCMDisposeColorWorld(clean);
    for (long n = 1; n <= allocations; ++n) {
      const long live = MemLiveBlockCount();
      MemFailNthAllocation(n);
      ColorWorldHandle h = create();
      MemFailNthAllocation(0);
      EXPECT_EQ(h, nullptr) << "allocation " << n;
      SDKCMDisposeColorWorld(h);
      EXPECT_EQ(MemLiveBlockCount(), live) << "allocation " << n;
    }
    ColorWorldHandle again = create();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(BlockBytes(again) == expected);
    SDKCMDisposeColorWorld(again);
  }
}

std::vector<Pair> pairs() {
  static const std::string v4 = writeV4LutProfile();
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::string gs = SystemProfile("ghostscript/");
  return {
      {"srgb_to_fogra", srgb, FograProfile(), 0, false},
      {"srgb_to_fogra_bpc", srgb, FograProfile(), 1, true},
      {"fogra_to_srgb_relative", FograProfile(), srgb, 1, false},
      {"fogra_to_fogra", FograProfile(), FograProfile(), 0, false},
      {"srgb_to_adobe_absolute", srgb,
       SystemProfile("compatibleWithAdobeRGB1998.icc"), 3, false},
      {"rec709_to_srgb_v4", SystemProfile("colord/Rec709.icc"),
       SystemProfile("colord/sRGB.icc"), 0, false},
      {"ghostscript_rgb_to_cmyk", gs + "default_rgb.icc",
       gs + "default_cmyk.icc", 0, false},
      {"ghostscript_cmyk_to_rgb_bpc", gs + "ps_cmyk.icc", gs + "srgb.icc", 1,
       true},
      {"v4_lut_to_fogra", v4, FograProfile(), 1, false},
      // Perceptual into a version 4 destination: its PCS black is the
      // perceptual reference medium's, onto which both map sRGB's black.
      {"srgb_to_v4_lut", srgb, v4, 0, false},
      // Matrix/TRC sources of gentler curves into a printer: the grid's
      // nodes even in the square root of linear light (even device steps
      // left ProPhotoLin's 99th percentile 0.2 and its worst 8.6 above
      // Little CMS's).
      {"prophoto_linear_to_rgb_printer", ArgyllProfile("ProPhotoLin.icm"),
       DemoProfile("rgb-printer.icc"), 1, false},
      {"prophoto_linear_to_rgb_printer_bpc", ArgyllProfile("ProPhotoLin.icm"),
       DemoProfile("rgb-printer.icc"), 0, true},
      {"prophoto_to_cmyk_printer", SystemProfile("colord/ProPhotoRGB.icc"),
       DemoProfile("cmyk-printer.icc"), 0, false},
  };
}

// The printer block of a world whose grid nodes follow a shaper (ProPhoto
// Linear into the RGB printer) is its grid at the lattice as its matching
// interpolates it: each value, in 1/16 of a level, within half a level and
// a sixteenth of the matched lattice input (a cell taken from the wrong
// place would be levels away). Grey inputs are left out: the world's grey
// axis takes them, the block keeps the grid.
TEST(PreciseShapedGrid, PrinterBlockIsTheGridAsMatched) {
  ScopedProfile a(ArgyllProfile("ProPhotoLin.icm")),
      b(DemoProfile("rgb-printer.icc"));
  ASSERT_TRUE(a.ok() && b.ok());
  ColorWorldHandle world = SDKCMCreateColorWorldEx(
      1, a.ref(), nullptr, b.ref(), nullptr, SDKCM_WORLD_PRECISE);
  ASSERT_NE(world, nullptr);
  std::vector<uint8_t> block(SDKCM_IPB_BYTES);
  ASSERT_EQ(SDKCMConvertColorWorldToIPB(world, block.data()), SDKCM_IPB_BYTES);
  std::vector<uint8_t> lattice;
  for (int c = 0; c < 17; ++c)
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x)
        for (int m : {x, y, c})
          lattice.push_back(uint8_t(m < 16 ? 16 * m : 255));
  std::vector<uint8_t> matched(lattice.size());
  const int32_t n = int32_t(lattice.size() / 3);
  PixelMap s = {n, 1, 3, 3 * n, lattice.data()};
  PixelMap d = {n, 1, 3, 3 * n, matched.data()};
  ASSERT_EQ(SDKCMMatchPixelMap(world, &s, &d), 0);
  SDKCMDisposeColorWorld(world);
  constexpr size_t kPlaneBytes = 2 * 17 * 17 * 17;
  double worst = 0.0;
  for (size_t i = 0; i < size_t(n); ++i) {
    if (lattice[3 * i] == lattice[3 * i + 1] &&
        lattice[3 * i] == lattice[3 * i + 2])
      continue;
    for (size_t k = 0; k < 3; ++k) {
      const size_t at = 6 + k * kPlaneBytes + 2 * i;
      const double value = (block[at] << 8 | block[at + 1]) / 16.0;
      worst = std::max(worst, std::fabs(value - matched[3 * i + k]));
    }
  }
  EXPECT_LE(worst, 0.5 + 1.0 / 16);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PreciseRealProfiles,
                         ::testing::ValuesIn(pairs()),
                         [](const ::testing::TestParamInfo<Pair> &p) {
                           return p.param.name;
                         });

}  // namespace
