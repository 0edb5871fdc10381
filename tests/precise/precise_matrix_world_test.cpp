// Curves-matrix-curves precise worlds on real matrix/TRC profiles (Debian's,
// colord's and Argyll's working spaces): every one of the 2^24 inputs
// against Little CMS's unoptimised floating-point transform of the same
// profiles, and the kernel's bytes against its tables' arithmetic;
// their printer block against the same transform at the lattice; and the
// faults of the matrix/TRC pairs: a lutAtoBType whose matrix offsets go
// negative (a profile like e-sRGB, written here with Little CMS), and
// gamma-2.6 profiles to themselves, which must give back every input.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "api/simd_level.h"
#include "core/color_world.h"
#include "core/kernel_codes.h"
#include "core/precise_block.h"
#include "core/precise_block16.h"
#include "support/icc_writer.h"
#include "support/precise_matrix_model.h"
#include "support/simd_levels.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"

namespace {

struct MatrixPair {
  const char *name;
  std::string source, destination;
  int32_t intent;
  bool bpc;
};

void PrintTo(const MatrixPair &p, std::ostream *os) { *os << p.name; }

// A version 4 matrix/TRC profile written with Little CMS: D65 white,
// `primaries`, one parametric curve (Little CMS's type numbers) on every
// channel; read back as bytes and written where the tests keep their files.
std::string parametricProfile(const cmsCIExyYTRIPLE &primaries, int type,
                              const double *params, const std::string &stem) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, type, params);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (!h) return "";
  cmsSetProfileVersion(h, 4.3);
  cmsUInt32Number size = 0;
  Bytes bytes;
  if (cmsSaveProfileToMem(h, nullptr, &size)) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(h, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(h);
  return bytes.empty() ? "" : WriteTempFile(bytes, stem);
}

std::vector<MatrixPair> matrixPairs() {
  // Display P3's primaries with an offset power curve (ICC type 1) into
  // sRGB's with an offset power curve less a constant, 0 at 0 (ICC type 2).
  const double offsetPower[3] = {2.2, 0.95, 0.05};
  const double flooredPower[4] = {2.0, 0.9, 0.1, -0.01};
  const std::string p3Para = parametricProfile(
      {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, 2, offsetPower,
      "p3-offset-power");
  const std::string srgbPara =
      parametricProfile({{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 3,
                        flooredPower, "srgb-floored-power");
  return {
      {"p3_para_to_srgb_para", p3Para, srgbPara, 1, false},
      {"srgb_to_adobe", SystemProfile("sRGB.icc"),
       SystemProfile("compatibleWithAdobeRGB1998.icc"), 1, false},
      {"prophoto_to_srgb", SystemProfile("colord/ProPhotoRGB.icc"),
       SystemProfile("sRGB.icc"), 0, false},
      {"display_p3_to_rec2020_absolute", ArgyllProfile("DisplayP3.icm"),
       ArgyllProfile("Rec2020.icm"), 3, false},
      {"adobe_to_prophoto_bpc", SystemProfile("colord/AdobeRGB1998.icc"),
       SystemProfile("colord/ProPhotoRGB.icc"), 1, true},
  };
}

uint32_t flagsOf(bool bpc) {
  return SDKCM_WORLD_PRECISE | (bpc ? SDKCM_WORLD_BLACK_POINT_COMPENSATION : 0);
}

// A precise world of two profile files; disposed on destruction.
class World {
 public:
  World(const std::string &source, const std::string &destination,
        int32_t intent, uint32_t flags)
      : src_(source), dst_(destination) {
    if (src_.ok() && dst_.ok())
      world_ = SDKCMCreateColorWorldEx(intent, src_.ref(), nullptr, dst_.ref(),
                                       nullptr, flags);
  }
  ~World() { SDKCMDisposeColorWorld(world_); }
  ColorWorldHandle get() const { return world_; }
  uint32_t pixelKernel() const {
    const ColorWorld *w = static_cast<const ColorWorld *>(LockBlock(world_));
    const uint32_t code = w ? w->pixelKernel : kKernelNone;
    UnlockBlock(world_);
    return code;
  }
  std::vector<uint8_t> match(std::vector<uint8_t> px) const {
    const int32_t count = int32_t(px.size() / 3);
    std::vector<uint8_t> out(px.size());
    PixelMap s = {count, 1, 3, 3 * count, px.data()};
    PixelMap d = {count, 1, 3, 3 * count, out.data()};
    EXPECT_EQ(SDKCMMatchPixelMap(world_, &s, &d), 0);
    return out;
  }

 private:
  ScopedProfile src_, dst_;
  ColorWorldHandle world_ = nullptr;
};

// Little CMS's unoptimised floating-point transform of a pair, device
// values 0..1 both ways.
class LcmsFloat {
 public:
  LcmsFloat(const std::string &source, const std::string &destination,
            int32_t intent, bool bpc) {
    src_ = cmsOpenProfileFromFile(source.c_str(), "r");
    dst_ = cmsOpenProfileFromFile(destination.c_str(), "r");
    if (src_ && dst_)
      xf_ = cmsCreateTransform(
          src_, TYPE_RGB_DBL, dst_, TYPE_RGB_DBL, cmsUInt32Number(intent),
          cmsFLAGS_NOOPTIMIZE | (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0));
  }
  ~LcmsFloat() {
    if (xf_) cmsDeleteTransform(xf_);
    if (src_) cmsCloseProfile(src_);
    if (dst_) cmsCloseProfile(dst_);
  }
  bool ok() const { return xf_ != nullptr; }
  // Destination values in levels (0..255, clamped, not rounded).
  std::vector<double> levels(const std::vector<uint8_t> &px) const {
    std::vector<double> in(px.size()), out(px.size());
    for (size_t i = 0; i < px.size(); ++i) in[i] = px[i] / 255.0;
    cmsDoTransform(xf_, in.data(), out.data(), cmsUInt32Number(px.size() / 3));
    for (double &v : out) v = 255.0 * std::fmin(std::fmax(v, 0.0), 1.0);
    return out;
  }

 private:
  cmsHPROFILE src_ = nullptr, dst_ = nullptr;
  cmsHTRANSFORM xf_ = nullptr;
};

class PreciseMatrixWorld : public ::testing::TestWithParam<MatrixPair> {};

// The pair takes the curves-matrix-curves kernels, and each of the 2^24
// results is Little CMS's floating-point result rounded, where that lies
// away from a half level by more than the two evaluations can differ (its
// float32 stages and 16-bit inverse curve tables against our double sides:
// 0.05 of a level), and within 0.55 of it otherwise.
TEST_P(PreciseMatrixWorld, EveryInputIsTheTransformRounded) {
  const MatrixPair &p = GetParam();
  World world(p.source, p.destination, p.intent, flagsOf(p.bpc));
  ASSERT_NE(world.get(), nullptr);
  EXPECT_EQ(world.pixelKernel(), uint32_t{kMatchPixel3To3PreciseMatrix});
  const LcmsFloat reference(p.source, p.destination, p.intent, p.bpc);
  ASSERT_TRUE(reference.ok());
  const std::vector<uint8_t> all = AllRgbPixels();
  const std::vector<uint8_t> got = world.match(all);
  const std::vector<double> want = reference.levels(all);
  size_t wrong = 0, far = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const double gap = std::fabs(got[i] - want[i]);
    const double fromHalf = std::fabs(want[i] - std::floor(want[i]) - 0.5);
    far += gap > 0.55;
    wrong += fromHalf > 0.05 && got[i] != std::lround(want[i]);
  }
  EXPECT_EQ(far, 0u);
  EXPECT_EQ(wrong, 0u);
}

// A matrix/TRC profile's side in double precision, read through Little CMS
// (whose float pipeline evaluates tabulated curves at 16 bits, too coarse a
// reference for 16-bit data in the darks): the colorants and each curve,
// a table interpolated linearly between its entries, a parametric curve by
// its formula, and the curve's inverse by bisection.
class DoubleShaper {
 public:
  explicit DoubleShaper(const std::string &path)
      : profile_(cmsOpenProfileFromFile(path.c_str(), "r")) {
    const cmsTagSignature colorant[3] = {
        cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature trc[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag,
                                    cmsSigBlueTRCTag};
    if (!profile_) return;
    for (int c = 0; c < 3; ++c) {
      const auto *xyz =
          static_cast<const cmsCIEXYZ *>(cmsReadTag(profile_, colorant[c]));
      curve_[c] =
          static_cast<const cmsToneCurve *>(cmsReadTag(profile_, trc[c]));
      if (!xyz || !curve_[c]) return;
      matrix_[0][c] = xyz->X;
      matrix_[1][c] = xyz->Y;
      matrix_[2][c] = xyz->Z;
    }
    ok_ = true;
  }
  ~DoubleShaper() {
    if (profile_) cmsCloseProfile(profile_);
  }
  bool ok() const { return ok_; }
  double curve(int c, double x) const {
    x = std::fmin(std::fmax(x, 0.0), 1.0);
    const cmsToneCurve *t = curve_[c];
    const int type = cmsGetToneCurveParametricType(t);
    if (type != 0) {
      const double *p = cmsGetToneCurveParams(t);
      switch (type) {
        case 1:
          return std::pow(x, p[0]);
        case 2:
          return x >= -p[2] / p[1] ? std::pow(p[1] * x + p[2], p[0]) : 0.0;
        case 3:
          return x >= -p[2] / p[1] ? std::pow(p[1] * x + p[2], p[0]) + p[3]
                                   : p[3];
        case 4:
          return x >= p[4] ? std::pow(p[1] * x + p[2], p[0]) : p[3] * x;
        case 5:
          return x >= p[4] ? std::pow(p[1] * x + p[2], p[0]) + p[5]
                           : p[3] * x + p[6];
      }
      return x;
    }
    const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(t);
    const cmsUInt16Number *e = cmsGetToneCurveEstimatedTable(t);
    const double at = x * double(n - 1);
    const cmsUInt32Number k = std::min(cmsUInt32Number(at), n - 2);
    return (e[k] + (at - k) * (double(e[k + 1]) - e[k])) / 65535.0;
  }
  double inverse(int c, double y) const {
    double lo = 0.0, hi = 1.0;
    if (y <= curve(c, lo)) return 0.0;
    if (y >= curve(c, hi)) return 1.0;
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (lo + hi);
      (curve(c, mid) < y ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
  double matrix_[3][3] = {};

 private:
  cmsHPROFILE profile_ = nullptr;
  const cmsToneCurve *curve_[3] = {};
  bool ok_ = false;
};

// At 16 bits, on the pairs of colorimetric or perceptual intent (where the
// transform is the source's colorants, then the inverse of the
// destination's): random samples, every grey and every 257 v against that
// transform in double precision: each result within a step of it (rounding
// is half a step, the knots of the destination's inverse interpolated
// linearly part from it by a little more), a quarter of a step on average.
TEST_P(PreciseMatrixWorld, SixteenBitSamplesAreTheTransformRounded) {
  const MatrixPair &p = GetParam();
  if (p.intent == 3) GTEST_SKIP() << "absolute colorimetric";
  World world(p.source, p.destination, p.intent, flagsOf(p.bpc));
  ASSERT_NE(world.get(), nullptr);
  const DoubleShaper source(p.source), destination(p.destination);
  ASSERT_TRUE(source.ok() && destination.ok());
  double toDestination[3][3];
  {
    // The inverse of the destination's colorant matrix, by cofactors.
    const auto &m = destination.matrix_;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3;
        const int c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
      }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        toDestination[r][c] = inv[r][0] * source.matrix_[0][c] +
                              inv[r][1] * source.matrix_[1][c] +
                              inv[r][2] * source.matrix_[2][c];
  }
  std::mt19937 rng(5);
  std::vector<uint16_t> px;
  for (int i = 0; i < 3 << 19; ++i) px.push_back(uint16_t(rng()));
  for (uint32_t v = 0; v < 65536; ++v)
    for (int k = 0; k < 3; ++k) px.push_back(uint16_t(v));
  for (int v = 0; v < 256; ++v)
    for (int i = 0; i < 64; ++i)
      for (int k = 0; k < 3; ++k)
        px.push_back(k == i % 3 ? uint16_t(257 * v) : uint16_t(rng()));
  const int32_t count = int32_t(px.size() / 3);
  std::vector<uint16_t> got(px.size());
  PixelMap16 s = {count, 1, 3, 6 * count, px.data()};
  PixelMap16 d = {count, 1, 3, 6 * count, got.data()};
  ASSERT_EQ(SDKCMMatchPixelMap16(world.get(), &s, &d), 0);
  double worst = 0.0, sum = 0.0;
  for (size_t i = 0; i < px.size(); i += 3) {
    double linear[3];
    for (int c = 0; c < 3; ++c)
      linear[c] = source.curve(c, px[i + c] / 65535.0);
    for (int j = 0; j < 3; ++j) {
      const double y = toDestination[j][0] * linear[0] +
                       toDestination[j][1] * linear[1] +
                       toDestination[j][2] * linear[2];
      const double want = 65535.0 * destination.inverse(j, y);
      const double gap = std::fabs(got[i + size_t(j)] - want);
      worst = std::fmax(worst, gap);
      sum += gap;
    }
  }
  const double mean = sum / double(px.size());
  RecordProperty("worstSteps", std::to_string(worst));
  RecordProperty("meanSteps", std::to_string(mean));
  EXPECT_LE(mean, 0.27);
  EXPECT_LE(worst, 1.0);
}

// The kernels' bytes are the tables' arithmetic (written out without floats,
// support/precise_matrix_model.h) over every input, with tone curves.
TEST_P(PreciseMatrixWorld, KernelIsItsTablesArithmetic) {
  const MatrixPair &p = GetParam();
  uint8_t in[SDKCM_TONE_CURVE_SET_BYTES], out[SDKCM_TONE_CURVE_SET_BYTES];
  ASSERT_EQ(SDKCMCreatLUT(120, 100, 80, 150, 100, in), 256);
  ASSERT_EQ(SDKCMCreatLUT(90, 200, 100, 60, 100, out), 256);
  ScopedProfile a(p.source), b(p.destination);
  ASSERT_TRUE(a.ok() && b.ok());
  ColorWorldHandle world = SDKCMCreateColorWorldEx(
      p.intent, a.ref(), in, b.ref(), out, flagsOf(p.bpc));
  ASSERT_NE(world, nullptr);
  std::vector<uint8_t> all = AllRgbPixels(), got(all.size());
  PixelMap s = {4096, 4096, 3, 3 * 4096, all.data()};
  PixelMap d = {4096, 4096, 3, 3 * 4096, got.data()};
  ASSERT_EQ(SDKCMMatchPixelMap(world, &s, &d), 0);
  const ColorWorld *w = static_cast<const ColorWorld *>(LockBlock(world));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->pixelKernel, uint32_t{kMatchPixel3To3PreciseMatrix});
  const PreciseMatrixTables &t = *WorldMatrixTables(w);
  size_t wrong = 0;
  for (size_t i = 0; i < all.size(); i += 3)
    for (int j = 0; j < 3; ++j)
      wrong += got[i + size_t(j)] !=
               PreciseMatrixModelLevel(t, j,
                                       int64_t{t.in[0][all[i]][j]} +
                                           t.in[1][all[i + 1]][j] +
                                           t.in[2][all[i + 2]][j]);
  UnlockBlock(world);
  SDKCMDisposeColorWorld(world);
  EXPECT_EQ(wrong, 0u);
}

// The 16-bit kernels of every SIMD level give the plain kernels' samples:
// on the pair's tables with and without tone curves, and on its tables
// given connection offsets and a matrix of both signs (which no installed
// pair has); interleaved into a separate buffer and in place, and planar;
// random pixels with repeats, and every pixel whose samples are 0, 1, a
// power of two or 65535.
TEST_P(PreciseMatrixWorld, SixteenBitKernelsOfEveryLevelGiveThePlainSamples) {
  const MatrixPair &p = GetParam();
  std::minstd_rand rng(1601);
  std::vector<uint16_t> px;
  for (size_t i = 0; i < (size_t{1} << 18); ++i)
    for (int k = 0; k < 3; ++k)
      px.push_back(i % 5 == 1 ? px[px.size() - 3] : uint16_t(rng()));
  std::vector<uint16_t> edges = {0, 1, 65535};
  for (int b = 1; b < 16; ++b) edges.push_back(uint16_t(1u << b));
  for (uint16_t r : edges)
    for (uint16_t g : edges)
      for (uint16_t b : edges) px.insert(px.end(), {r, g, b});
  const int32_t width = int32_t(px.size() / 3);
  uint8_t in[SDKCM_TONE_CURVE_SET_BYTES], out[SDKCM_TONE_CURVE_SET_BYTES];
  ASSERT_EQ(SDKCMCreatLUT(120, 100, 80, 150, 100, in), 256);
  ASSERT_EQ(SDKCMCreatLUT(90, 200, 100, 60, 100, out), 256);
  for (int form = 0; form < 3; ++form) {
    ScopedProfile a(p.source), b(p.destination);
    ASSERT_TRUE(a.ok() && b.ok());
    ColorWorldHandle world = SDKCMCreateColorWorldEx(
        p.intent, a.ref(), form == 1 ? in : nullptr, b.ref(),
        form == 1 ? out : nullptr, flagsOf(p.bpc));
    ASSERT_NE(world, nullptr);
    ColorWorld *w = static_cast<ColorWorld *>(LockBlock(world));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->pixelKernel, uint32_t{kMatchPixel3To3PreciseMatrix});
    if (form == 2) {
      auto *t = const_cast<PreciseMatrixTables16 *>(WorldMatrixTables16(w));
      t->offsetFraction = 30;
      for (int j = 0; j < 3; ++j) {
        t->offset[j] = int32_t(rng() % (1u << 28)) - (1 << 27);
        for (int c = 0; c < 3; ++c)
          t->matrix[j][c] = int32_t(rng() % (1u << 29)) - (1 << 28);
      }
    }
    UnlockBlock(world);
    const auto interleaved = [&](bool inPlace) {
      std::vector<uint16_t> src = px, dst(px.size());
      PixelMap16 s = {width, 1, 3, 6 * width, src.data()};
      PixelMap16 d = {width, 1, 3, 6 * width, dst.data()};
      EXPECT_EQ(SDKCMMatchPixelMap16(world, &s, inPlace ? nullptr : &d), 0);
      return inPlace ? src : dst;
    };
    ASSERT_TRUE(SelectSimdLevelForTesting(kSimdScalar));
    const std::vector<uint16_t> plain = interleaved(false);
    for (int level = 0; level <= ProcessorSimdLevel(); ++level) {
      ASSERT_TRUE(SelectSimdLevelForTesting(level));
      EXPECT_EQ(interleaved(false), plain) << SimdLevelName(level);
      EXPECT_EQ(interleaved(true), plain) << SimdLevelName(level);
      std::vector<uint16_t> planes[3];
      for (int c = 0; c < 3; ++c)
        for (size_t i = size_t(c); i < px.size(); i += 3)
          planes[c].push_back(px[i]);
      PlaneMap16 s = {width, 1, 3, 2 * width, {}};
      for (int c = 0; c < 3; ++c) s.planeAddr[c] = planes[c].data();
      ASSERT_EQ(SDKCMMatchPlaneMap16(world, &s, nullptr), 0);
      size_t wrong = 0;
      for (size_t i = 0; i < px.size(); ++i)
        wrong += planes[i % 3][i / 3] != plain[i];
      EXPECT_EQ(wrong, 0u) << SimdLevelName(level) << ", planar, form " << form;
    }
    RestoreSimdLevel();
    SDKCMDisposeColorWorld(world);
  }
}

// The printer block: at each lattice point the exact transform in 1/16 of
// a level, up to the interpolation of the destination's curve inverse
// between its half levels (below a tenth of a level but in the first half
// level of a steep curve) and the evaluations' differences.
TEST_P(PreciseMatrixWorld, PrinterBlockIsTheTransformAtTheLattice) {
  const MatrixPair &p = GetParam();
  World world(p.source, p.destination, p.intent, flagsOf(p.bpc));
  ASSERT_NE(world.get(), nullptr);
  std::vector<uint8_t> block(SDKCM_IPB_BYTES);
  ASSERT_EQ(SDKCMConvertColorWorldToIPB(world.get(), block.data()),
            SDKCM_IPB_BYTES);
  std::vector<uint8_t> lattice;
  for (int c = 0; c < 17; ++c)
    for (int b = 0; b < 17; ++b)
      for (int a = 0; a < 17; ++a)
        for (int m : {a, b, c})
          lattice.push_back(uint8_t(m < 16 ? 16 * m : 255));
  const std::vector<double> want =
      LcmsFloat(p.source, p.destination, p.intent, p.bpc).levels(lattice);
  constexpr size_t kPlaneBytes = 2 * 17 * 17 * 17;
  double worst = 0.0;
  for (size_t n = 0; n < lattice.size() / 3; ++n)
    for (size_t k = 0; k < 3; ++k) {
      const size_t at = 6 + k * kPlaneBytes + 2 * n;
      const double value = (block[at] << 8 | block[at + 1]) / 16.0;
      const double allowed = want[3 * n + k] < 1.0 ? 0.25 : 0.1;
      worst = std::fmax(worst, std::fabs(value - want[3 * n + k]) - allowed);
    }
  EXPECT_LE(worst, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PreciseMatrixWorld,
                         ::testing::ValuesIn(matrixPairs()),
                         [](const ::testing::TestParamInfo<MatrixPair> &p) {
                           return std::string(p.param.name);
                         });

// Profiles whose curve is a pure gamma 2.6 (Argyll's ACES P3 and SMPTE 431
// P3), to themselves: L* of (1, 1, 1) is below a thousandth, and the grey
// axis must not take the identity's first level away.
TEST(PreciseIdentity, GammaTwoPointSixProfilesGiveBackEveryInput) {
  for (const char *name : {"ACES_P3.icm", "SMPTE431_P3.icm"}) {
    SCOPED_TRACE(name);
    const std::string path = ArgyllProfile(name);
    for (uint32_t flags : {uint32_t{SDKCM_WORLD_PRECISE}, flagsOf(true)}) {
      World world(path, path, 1, flags);
      ASSERT_NE(world.get(), nullptr);
      const std::vector<uint8_t> all = AllRgbPixels();
      EXPECT_TRUE(world.match(all) == all);
    }
  }
}

// An RGB profile whose A2B0 and A2B1 are a lutAtoBType of sRGB's curves as
// M curves, a matrix with offsets and identity B curves, written by Little
// CMS: the linear values are 2 v - 0.5 (an extended range, as e-sRGB
// encodes it), so that saturated colours have negative XYZ, which the
// identity B curves pass on. Its path; "" when it could not be written.
std::string extendedRangeProfile() {
  static const std::string path = [] {
    const std::string file = WriteTempFile(Bytes(), "extended_range");
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    if (!h) return std::string();
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigDisplayClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigXYZData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // sRGB's primaries adapted to D50, and XYZ as the tag encodes it
    // (1.0 + 32767/32768 at the top).
    const double primaries[9] = {0.4360747, 0.3850649, 0.1430804,
                                 0.2225045, 0.7168786, 0.0606169,
                                 0.0139322, 0.0971045, 0.7141733};
    const double encoding = 65535.0 / 32768.0;
    double matrix[9], offset[3];
    for (int r = 0; r < 3; ++r) {
      offset[r] = 0.0;
      for (int c = 0; c < 3; ++c) {
        matrix[3 * r + c] = 2.0 * primaries[3 * r + c] / encoding;
        offset[r] -= 0.5 * primaries[3 * r + c] / encoding;
      }
    }
    const double srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92,
                            0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve *identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsToneCurve *identities[3] = {identity, identity, identity};
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 3, 3);
    bool ok =
        lut &&
        cmsPipelineInsertStage(lut, cmsAT_END,
                               cmsStageAllocToneCurves(nullptr, 3, curves)) &&
        cmsPipelineInsertStage(
            lut, cmsAT_END,
            cmsStageAllocMatrix(nullptr, 3, 3, matrix, offset)) &&
        cmsPipelineInsertStage(
            lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, identities)) &&
        cmsWriteTag(h, cmsSigAToB0Tag, lut) &&
        cmsWriteTag(h, cmsSigAToB1Tag, lut) &&
        cmsSaveProfileToFile(h, file.c_str());
    if (lut) cmsPipelineFree(lut);
    cmsFreeToneCurve(curve);
    cmsFreeToneCurve(identity);
    cmsCloseProfile(h);
    return ok ? file : std::string();
  }();
  return path;
}

// Through such a source into sRGB, red comes out red, and each corner of
// the RGB cube (a node of the world's grid, where no interpolation blurs
// the clipping at the destination's gamut) as Little CMS's floating-point
// transform gives it, to a level.
TEST(PreciseLutAToB, NegativeXyzAfterItsMatrixReachesTheDestination) {
  const std::string source = extendedRangeProfile();
  ASSERT_FALSE(source.empty());
  const std::string srgb = SystemProfile("sRGB.icc");
  World world(source, srgb, 1, SDKCM_WORLD_PRECISE);
  ASSERT_NE(world.get(), nullptr);
  const std::vector<uint8_t> red = world.match({255, 0, 0});
  EXPECT_EQ(red, (std::vector<uint8_t>{255, 0, 0}));
  std::vector<uint8_t> corners;
  for (int n = 0; n < 8; ++n)
    for (int k = 0; k < 3; ++k) corners.push_back(n >> k & 1 ? 255 : 0);
  const std::vector<uint8_t> got = world.match(corners);
  const std::vector<double> want =
      LcmsFloat(source, srgb, 1, false).levels(corners);
  for (size_t i = 0; i < corners.size(); ++i)
    EXPECT_LE(std::fabs(got[i] - want[i]), 1.0)
        << "corner " << i / 3 << ", channel " << i % 3;
  // Its darkest colorant lies below the PCS black (L* below 0): its black
  // point is black itself, as Little CMS detects it, so that compensation
  // into sRGB, whose black is black too, changes nothing.
  World compensated(source, srgb, 1, flagsOf(true));
  ASSERT_NE(compensated.get(), nullptr);
  std::vector<uint8_t> spread;
  for (int v = 0; v < 256; v += 5)
    for (int k = 0; k < 3; ++k) spread.push_back(uint8_t((v * (k + 3)) % 256));
  EXPECT_EQ(compensated.match(spread), world.match(spread));
}

}  // namespace
