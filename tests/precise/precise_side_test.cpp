// Profile sides at full precision against Little CMS's floating-point
// pipeline: the tag chains, device to XYZ and back, the media white, the
// black points, and damaged lutAtoBType / lutBtoAType tags.
#include "precise/precise_side.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/memory.h"
#include "profile/profile.h"
#include "profile/profile_rules.h"
#include "precise/lut_ab_reader.h"
#include "specified/lut_reader.h"
#include "precise/precise_curve.h"
#include "precise/precise_lut_reader.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"

namespace {

// ---------------------------------------------------------------------------
// Little CMS references.

struct LcmsProfile {
  // Null when Little CMS could not open or build the profile, so tests assert on h before using
  // it. The destructor skips null, which cmsCloseProfile must not be given here.
  cmsHPROFILE h = nullptr;
  // Takes over the handle: the caller must not close it again. This is how profiles built in
  // memory, such as that of xyzReference(), get the same lifetime as those opened from a path.
  explicit LcmsProfile(cmsHPROFILE p) : h(p) {}
  explicit LcmsProfile(const std::string &path)
      : h(cmsOpenProfileFromFile(path.c_str(), "r")) {}
  ~LcmsProfile() {
    if (h) cmsCloseProfile(h);
  }
  // A copy would close the same handle a second time when it is destroyed, so the owner can
  // neither be copied nor assigned.
  LcmsProfile(const LcmsProfile &) = delete;
  LcmsProfile &operator=(const LcmsProfile &) = delete;
};

// Owns one transform, null when cmsCreateTransform refused the pair of profiles. Tests declare it
// after the profiles it joins, so it is deleted before they are closed.
struct LcmsTransform {
  cmsHTRANSFORM h = nullptr;
  explicit LcmsTransform(cmsHTRANSFORM t) : h(t) {}
  ~LcmsTransform() {
    if (h) cmsDeleteTransform(h);
  }
  LcmsTransform(const LcmsTransform &) = delete;
  LcmsTransform &operator=(const LcmsTransform &) = delete;
};

// A version 2 XYZ profile: Little CMS forces black point compensation into
// perceptual and saturation links that end in a version 4 profile.
cmsHPROFILE xyzReference() {
  cmsHPROFILE h = cmsCreateXYZProfile();
  cmsSetProfileVersion(h, 2.1);
  return h;
}

// Picks the format by which cmsDoTransform reads and writes this device's doubles. Anything that
// is neither CMYK nor Lab gets three RGB doubles, so a profile added to the lists below must have
// three channels or be CMYK; with a one-channel device the arrays would no longer match the
// format.
cmsUInt32Number deviceFormat(cmsHPROFILE h) {
  switch (cmsGetColorSpace(h)) {
    case cmsSigCmykData:
      return TYPE_CMYK_DBL;
    case cmsSigLabData:
      return TYPE_Lab_DBL;
    default:
      return TYPE_RGB_DBL;
  }
}

// Device values in 0..1 to what Little CMS's double formats hold: ink in
// percent for CMYK, L*a*b* for Lab (the 8-bit encoding L* = 100 v,
// a* = 255 v - 128), 0..1 for RGB.
void toLcmsDevice(cmsColorSpaceSignature space, const double *v, double *out) {
  // Only the CMYK branch writes out[3]. For example v = 0.25 becomes 25 % ink, and for Lab v[1] =
  // 128 / 255 becomes a* = 0, while v[1] = 0.5 gives a* = -0.5.
  if (space == cmsSigCmykData) {
    for (int c = 0; c < 4; ++c) out[c] = v[c] * 100.0;
  } else if (space == cmsSigLabData) {
    out[0] = v[0] * 100.0;
    out[1] = v[1] * 255.0 - 128.0;
    out[2] = v[2] * 255.0 - 128.0;
  } else {
    for (int c = 0; c < 3; ++c) out[c] = v[c];
  }
}

void fromLcmsDevice(cmsColorSpaceSignature space, const double *v,
                    double *out) {
  // Undoes toLcmsDevice, so that results of Little CMS can be compared with those of a side in the
  // same 0..1 units: 25 % ink comes back as 0.25 and a* = 0 as 128 / 255.
  if (space == cmsSigCmykData) {
    for (int c = 0; c < 4; ++c) out[c] = v[c] / 100.0;
  } else if (space == cmsSigLabData) {
    out[0] = v[0] / 100.0;
    out[1] = (v[1] + 128.0) / 255.0;
    out[2] = (v[2] + 128.0) / 255.0;
  } else {
    for (int c = 0; c < 3; ++c) out[c] = v[c];
  }
  // Little CMS's floating-point results may lie outside 0..1, which no device value does. The
  // clamp runs over four elements even for a three-channel space, where out[3] was not written
  // above, so callers pass a zeroed array of four.
  for (int c = 0; c < 4; ++c) out[c] = std::clamp(out[c], 0.0, 1.0);
}

// Device points: a lattice with both ends of every axis, and random ones.
std::vector<std::vector<double>> devicePoints(int channels) {
  // Gives 729 lattice points for three channels (steps of 1/8) or 625 for four (steps of 1/4),
  // then 2000 random ones. Any count other than 3 takes the four-channel lattice sizes.
  std::vector<std::vector<double>> points;
  const int steps = channels == 3 ? 9 : 5;
  const int total = channels == 3 ? 9 * 9 * 9 : 5 * 5 * 5 * 5;
  for (int i = 0; i < total; ++i) {
    std::vector<double> p(static_cast<size_t>(channels));
    // The index is read as a number in base `steps`, one digit per channel, lowest first. With
    // three channels i = 10 gives the digits 1, 1, 0 and so the point (0.125, 0.125, 0); dividing
    // by steps - 1 makes the last digit, 8, exactly 1.0.
    int rest = i;
    for (int c = 0; c < channels; ++c) {
      p[size_t(c)] = (rest % steps) / double(steps - 1);
      rest /= steps;
    }
    points.push_back(p);
  }
  // A fixed seed makes each call return the same points. The allocation and thread tests below
  // need that, as they compare the results of separate calls value by value.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    std::vector<double> p(static_cast<size_t>(channels));
    for (double &v : p) v = u(rng);
    points.push_back(p);
  }
  return points;
}

double maxAbsDiff(const double *a, const double *b, int n) {
  double d = 0.0;
  for (int i = 0; i < n; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// One direction of a profile as the code under test reads it: `source` true for device to XYZ,
// false for XYZ to device. get() is null both when the profile could not be loaded and when
// ReadPreciseSide refused it, so tests check it before each use.
class Side {
 public:
  Side(const std::string &path, int32_t intent, bool source) : profile_(path) {
    if (profile_.ok()) side_ = ReadPreciseSide(profile_.ref(), intent, source);
  }
  ~Side() {
    if (side_) FreePreciseSide(side_);
  }
  Side(const Side &) = delete;
  Side &operator=(const Side &) = delete;
  const PreciseSide *get() const { return side_; }

 private:
  // Declared before side_ because the constructor reads the side out of it. On destruction the
  // body of ~Side frees the side first and the profile goes after it.
  ScopedProfile profile_;
  PreciseSide *side_ = nullptr;
};

// ---------------------------------------------------------------------------
// Real profiles, both directions, against Little CMS's unoptimised
// double-precision transforms to and from XYZ.

struct ProfileCase {
  // Either a file path or one of the "written/..." names that resolvePath below turns into a path.
  // Intents are the ICC numbers: 0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute
  // colorimetric.
  std::string path;
  int32_t intent;
};

// GoogleTest finds this through the argument's type. Without it a failing case would be shown as
// the raw bytes of the struct instead of its path and intent.
void PrintTo(const ProfileCase &c, std::ostream *os) {
  *os << c.path << " intent " << c.intent;
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within its suite. A path ending in colord/sRGB.icc at intent 0 becomes colord_sRGB_icc_intent0.
std::string caseName(const testing::TestParamInfo<ProfileCase> &info) {
  // The last two path components: colord's and Ghostscript's sRGB differ.
  const std::string &path = info.param.path;
  const size_t slash = path.rfind('/');
  // The inner rfind looks for the slash before the last one. When there is none it gives npos, and
  // npos + 1 wraps to 0, so written/v4_cmyk is kept whole and becomes written_v4_cmyk.
  std::string name = path.substr(path.rfind('/', slash - 1) + 1);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + "_intent" + std::to_string(info.param.intent);
}

std::vector<ProfileCase> realProfiles() {
  const std::vector<std::string> paths = {
      SystemProfile("sRGB.icc"),
      SystemProfile("compatibleWithAdobeRGB1998.icc"),
      SystemProfile("LStar-RGB.icc"),
      SystemProfile("CineonLog_M.icc"),
      SystemProfile("ITULab.icc"),
      SystemProfile("colord/sRGB.icc"),
      SystemProfile("colord/AdobeRGB1998.icc"),
      SystemProfile("colord/ProPhotoRGB.icc"),
      SystemProfile("colord/Rec709.icc"),
      SystemProfile("colord/WideGamutRGB.icc"),
      SystemProfile("ghostscript/default_rgb.icc"),
      SystemProfile("ghostscript/default_cmyk.icc"),
      SystemProfile("ghostscript/ps_cmyk.icc"),
      SystemProfile("ghostscript/ps_rgb.icc"),
      SystemProfile("ghostscript/lab.icc"),
      FograProfile(),
      DemoProfile("rgb-printer.icc"),
      DemoProfile("cmyk-printer.icc"),
  };
  std::vector<ProfileCase> cases;
  // Eighteen profiles at three intents give 54 cases. Intent 3 is left to the WrittenV4,
  // JoinedSides and PreciseMediaWhite tests, because a side stays relative to its media and the
  // absolute scaling is applied outside it.
  for (const std::string &p : paths)
    for (int32_t intent : {0, 1, 2}) cases.push_back({p, intent});
  return cases;
}

class RealProfileSide : public testing::TestWithParam<ProfileCase> {};

// Sends the same device points through Little CMS and through a source side, and keeps the largest
// difference in X, Y or Z. The side works on 0..1 device values, so only the Little CMS input
// passes through toLcmsDevice.
TEST_P(RealProfileSide, DeviceToXyzMatchesLittleCms) {
  const ProfileCase &c = GetParam();
  LcmsProfile lcms(c.path);
  ASSERT_TRUE(lcms.h) << c.path;
  LcmsProfile xyz(xyzReference());
  // cmsFLAGS_NOOPTIMIZE keeps Little CMS from replacing the chain of stages by a resampled table,
  // whose own interpolation error would then count against the side. cmsFLAGS_NOCACHE switches off
  // the reuse of the previous pixel's result.
  LcmsTransform forward(cmsCreateTransform(
      lcms.h, deviceFormat(lcms.h), xyz.h, TYPE_XYZ_DBL,
      cmsUInt32Number(c.intent), cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  ASSERT_TRUE(forward.h);
  Side side(c.path, c.intent, true);
  ASSERT_TRUE(side.get());
  const int channels = PreciseDeviceChannels(side.get());
  // Checked before any point is built: the number of channels sets the length of the points, and
  // deviceFormat() makes Little CMS read as many doubles as its own profile has channels.
  ASSERT_EQ(channels, int(cmsChannelsOf(cmsGetColorSpace(lcms.h))));
  double worst = 0.0;
  for (const auto &p : devicePoints(channels)) {
    double in[4] = {}, expected[3] = {}, got[3] = {};
    toLcmsDevice(cmsGetColorSpace(lcms.h), p.data(), in);
    cmsDoTransform(forward.h, in, expected, 1);
    PreciseDeviceToXYZ(side.get(), p.data(), got);
    worst = std::max(worst, maxAbsDiff(expected, got, 3));
  }
  // Little CMS evaluates sampled curves and tables through 16-bit values.
  EXPECT_LT(worst, 2e-4);
}

// The XYZ inputs are device points taken forward through Little CMS, so each is a colour the
// device can make and clipping at the edge of the gamut hardly enters. The forward step is
// relative colorimetric whatever the case's intent; only the inverse uses that intent.
TEST_P(RealProfileSide, XyzToDeviceMatchesLittleCms) {
  const ProfileCase &c = GetParam();
  LcmsProfile lcms(c.path);
  ASSERT_TRUE(lcms.h);
  // Little CMS compensates black points by itself at these intents of
  // version 4 profiles; their tags are compared in TagChains below.
  if (cmsGetEncodedICCversion(lcms.h) >= 0x4000000 && c.intent != 1)
    GTEST_SKIP() << "black point compensation forced by Little CMS";
  LcmsProfile xyz(xyzReference());
  const cmsColorSpaceSignature space = cmsGetColorSpace(lcms.h);
  LcmsTransform forward(cmsCreateTransform(
      lcms.h, deviceFormat(lcms.h), xyz.h, TYPE_XYZ_DBL,
      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  LcmsTransform inverse(cmsCreateTransform(
      xyz.h, TYPE_XYZ_DBL, lcms.h, deviceFormat(lcms.h),
      cmsUInt32Number(c.intent), cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  ASSERT_TRUE(forward.h && inverse.h);
  Side side(c.path, c.intent, false);
  ASSERT_TRUE(side.get());
  const int channels = PreciseDeviceChannels(side.get());
  // A matrix/TRC curve with flat stretches has many inverses there: those
  // sides are compared by the colour their device values give.
  const bool byColour =
      !cmsIsCLUT(lcms.h, cmsUInt32Number(c.intent), LCMS_USED_AS_OUTPUT) &&
      !cmsIsTag(lcms.h, cmsSigBToA0Tag);
  double worst = 0.0;
  for (const auto &p : devicePoints(channels)) {
    double in[4] = {}, pcs[3] = {}, raw[4] = {}, expected[4] = {}, got[4] = {};
    toLcmsDevice(space, p.data(), in);
    cmsDoTransform(forward.h, in, pcs, 1);
    cmsDoTransform(inverse.h, pcs, raw, 1);
    fromLcmsDevice(space, raw, expected);
    PreciseXYZToDevice(side.get(), pcs, got);
    // Both device values go back through the same Little CMS forward transform, so two different
    // inverses of a flat stretch count as equal when they give one colour. `worst` is then a
    // difference in XYZ, and otherwise one in 0..1 device units; the limit below serves for both.
    if (byColour) {
      double lcmsDevice[4], colourExpected[3], colourGot[3];
      toLcmsDevice(space, expected, lcmsDevice);
      cmsDoTransform(forward.h, lcmsDevice, colourExpected, 1);
      toLcmsDevice(space, got, lcmsDevice);
      cmsDoTransform(forward.h, lcmsDevice, colourGot, 1);
      worst = std::max(worst, maxAbsDiff(colourExpected, colourGot, 3));
    } else {
      worst = std::max(worst, maxAbsDiff(expected, got, channels));
    }
  }
  // Little CMS inverts sampled curves through 4096-point tables and
  // evaluates tables through 16-bit values.
  EXPECT_LT(worst, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Profiles, RealProfileSide,
                         testing::ValuesIn(realProfiles()), caseName);

// ---------------------------------------------------------------------------
// Every lookup-table tag of the real profiles, chain against chain: the raw
// tag as Little CMS reads it (cmsReadTag, evaluated in float on normalised
// values) and as the precise readers read it.

struct TagCase {
  std::string path;
  uint32_t signature;
};

// Lists each A2B and B2A tag that a real profile has. GoogleTest needs the list when it registers
// the tests, so a profile that cannot be opened just adds no case here; RealProfileSide is where
// it fails.
std::vector<TagCase> lutTags() {
  std::vector<TagCase> cases;
  for (const ProfileCase &p : realProfiles()) {
    // realProfiles() holds each path once per intent, and a tag does not depend on the intent.
    // Without this line each tag would be listed three times and its test name would no longer be
    // unique.
    if (p.intent != 0) continue;
    LcmsProfile lcms(p.path);
    for (uint32_t sig : {IccSig("A2B0"), IccSig("A2B1"), IccSig("A2B2"),
                         IccSig("B2A0"), IccSig("B2A1"), IccSig("B2A2")})
      if (lcms.h && cmsIsTag(lcms.h, static_cast<cmsTagSignature>(sig)))
        cases.push_back({p.path, sig});
  }
  return cases;
}

// Reads tag `signature` with the precise readers; false when absent.
bool readChain(ProfileHandle *ref, uint32_t signature, bool applyMatrix,
               PrecisePipeline *pipeline, bool *read) {
  // Two results are kept apart: the return value says whether the tag was there, and *read whether
  // its reader accepted it. When the tag is absent *read is left untouched, so callers set it
  // beforehand.
  uint32_t size = 0;
  uint8_t *tag = LoadTag(signature, ref, &size);
  if (!tag) return false;
  // The first four bytes choose the reader. A tag shorter than that gets type 0, which matches
  // neither signature, and so goes to ReadPreciseLut with its true size to be judged there.
  const uint32_t type = size >= 4 ? ReadBE32At(Bytes(tag, tag + 4), 0) : 0u;
  *read = type == IccSig("mAB ") || type == IccSig("mBA ")
              ? ReadPreciseLutAB(tag, size, pipeline)
              : ReadPreciseLut(tag, size, applyMatrix, pipeline);
  // The tag's block goes away while the pipeline lives on and is evaluated later, so both readers
  // have to copy the curves and tables they keep and must not point into the tag.
  FreeBlock(tag);
  return true;
}

void PrintTo(const TagCase &c, std::ostream *os) {
  *os << c.path << " " << char(c.signature >> 24) << char(c.signature >> 16)
      << char(c.signature >> 8) << char(c.signature);
}

class RealProfileTag : public testing::TestWithParam<TagCase> {};

TEST_P(RealProfileTag, ChainMatchesLittleCms) {
  const TagCase &c = GetParam();
  LcmsProfile lcms(c.path);
  ASSERT_TRUE(lcms.h);
  const auto sig = static_cast<cmsTagSignature>(c.signature);
  // cmsReadTag returns a pipeline that belongs to the profile handle: it is not freed here and is
  // valid only while `lcms` stays open.
  const cmsPipeline *reference =
      static_cast<const cmsPipeline *>(cmsReadTag(lcms.h, sig));
  ASSERT_TRUE(reference);
  ScopedProfile profile(c.path);
  ASSERT_TRUE(profile.ok());
  PrecisePipeline chain{};
  bool read = false;
  // Little CMS applies a lut16/lut8 matrix whatever the input is.
  ASSERT_TRUE(readChain(profile.ref(), c.signature, true, &chain, &read));
  ASSERT_TRUE(read);
  const int in = PipelineInChannels(chain), out = PipelineOutChannels(chain);
  EXPECT_EQ(in, int(cmsPipelineInputChannels(reference)));
  EXPECT_EQ(out, int(cmsPipelineOutputChannels(reference)));
  double worst = 0.0;
  for (const auto &p : devicePoints(in)) {
    // Sized for up to four inputs and sixteen outputs, the limits a tag must keep for this test.
    // cmsPipelineEvalFloat works on floats, hence the separate arrays for it.
    float inF[4], outF[16];
    double inD[4], got[16], expected[16];
    for (int k = 0; k < in; ++k) {
      inF[k] = float(p[size_t(k)]);
      // The double is taken from the float and not from p[k], so both chains start from exactly
      // the same number and rounding of the input adds nothing to the difference.
      inD[k] = double(inF[k]);
    }
    cmsPipelineEvalFloat(inF, outF, reference);
    EvalPrecisePipeline(chain, inD, got);
    for (int k = 0; k < out; ++k) expected[k] = outF[k];
    worst = std::max(worst, maxAbsDiff(expected, got, out));
  }
  FreePrecisePipeline(&chain);
  // 16-bit table lookups on Little CMS's side, in float.
  EXPECT_LT(worst, 3e-4);
}

std::string tagCaseName(const testing::TestParamInfo<TagCase> &info) {
  // caseName wants a ProfileCase, so one with intent 0 is made up and its suffix "_intent0" cut
  // off again. Tag B2A1 of ghostscript/default_cmyk.icc is thus named
  // ghostscript_default_cmyk_icc_B2A1.
  ProfileCase p{info.param.path, 0};
  std::string name = caseName(testing::TestParamInfo<ProfileCase>(p, 0));
  name = name.substr(0, name.size() - std::string("_intent0").size());
  const uint32_t s = info.param.signature;
  return name + "_" + char(s >> 24) + char(s >> 16) + char(s >> 8) + char(s);
}

INSTANTIATE_TEST_SUITE_P(Profiles, RealProfileTag, testing::ValuesIn(lutTags()),
                         tagCaseName);

// ---------------------------------------------------------------------------
// Version 4 profiles written by Little CMS: sRGB (parametric curves) and a
// CMYK printer whose AToB0 and BToA0 are lutAtoBType and lutBtoAType with
// every element (A, table, M, matrix with offsets, B).

std::string saveProfile(cmsHPROFILE h, const std::string &stem) {
  // The first call, without a buffer, only reports the size needed; the second fills a buffer of
  // that size. The result is the path of the temporary file, since both Little CMS and
  // ScopedProfile are given paths.
  cmsUInt32Number bytes = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(h, nullptr, &bytes));
  Bytes data(bytes);
  EXPECT_TRUE(cmsSaveProfileToMem(h, data.data(), &bytes));
  return WriteTempFile(data, stem);
}

std::string v4Srgb() {
  LcmsProfile h(cmsCreate_sRGBProfile());
  cmsSetProfileVersion(h.h, 4.3);
  return saveProfile(h.h, "v4_srgb");
}

// Makes one curve per channel with exponents 0.1 apart, so 1.8 on four channels gives 1.8, 1.9,
// 2.0 and 2.1. With equal curves a reader that mixed up the channels would still agree with Little
// CMS.
cmsStage *curveStage(int channels, double gamma) {
  std::vector<cmsToneCurve *> curves;
  for (int c = 0; c < channels; ++c) {
    // Type 3 (ICC 3): a linear toe then a power, distinct per channel.
    const double params[5] = {gamma + 0.1 * c, 1.0 / 1.055, 0.055 / 1.055,
                              1.0 / 12.92, 0.04045};
    // Little CMS counts its parametric curves from 1, so its type 4 is the ICC function type 3,
    // with the five parameters g, a, b, c, d in that order.
    curves.push_back(cmsBuildParametricToneCurve(nullptr, 4, params));
  }
  cmsStage *stage = cmsStageAllocToneCurves(nullptr, cmsUInt32Number(channels),
                                            curves.data());
  // cmsStageAllocToneCurves copies the curves into the stage, so the ones built here are freed at
  // once, and the stage returned does not depend on them.
  for (cmsToneCurve *t : curves) cmsFreeToneCurve(t);
  return stage;
}

// A smooth made-up printer: ink to normalised Lab, and Lab back to ink.
// Sampler bodies on 0..1, and their 16-bit wrappers for the tables.
void inkToLab(const double *in, double *out) {
  // Bare paper (0, 0, 0, 0) gives l = 1 and so L 0.95 with a and b at the neutral 0.5; black alone
  // gives l = 0.1 and L 0.14. All four inks in full give l = -0.06 and 0.05 - 0.054 = -0.004,
  // which is why L is clamped. The other two stay within 0.3..0.7 and need no clamp.
  const double k = in[3];
  const double l =
      (1.0 - 0.6 * in[0] - 0.7 * in[1] - 0.3 * in[2]) * (1.0 - 0.9 * k);
  out[0] = std::clamp(0.05 + 0.9 * l, 0.0, 1.0);
  out[1] = 0.5 + 0.2 * (in[1] - in[0]) * (1.0 - k);
  out[2] = 0.5 + 0.2 * (in[1] - in[2]) * (1.0 - k);
}

void labToInk(const double *in, double *out) {
  // Not an exact inverse of inkToLab, and none is needed: the tests compare two evaluations of the
  // same table. White (1, 0.5, 0.5) gives no ink, black (0, 0.5, 0.5) gives 0.8, 0.7, 0.6 and
  // 0.72, and black ink starts only below l = 0.6.
  const double l = in[0], a = in[1] - 0.5, b = in[2] - 0.5;
  out[0] = std::clamp(0.8 * (1.0 - l) - a, 0.0, 1.0);
  out[1] = std::clamp(0.7 * (1.0 - l) + a + b, 0.0, 1.0);
  out[2] = std::clamp(0.6 * (1.0 - l) - b, 0.0, 1.0);
  out[3] = std::clamp(1.2 * (0.6 - l), 0.0, 1.0);
}

// Fits F to the callback Little CMS calls for each table node: 16-bit node coordinates come in, go
// to 0..1 for F, and the results are rounded back, 0.5 becoming 32768. The sizes In and Out must
// equal the table's channels, as nothing here checks them.
template <void (*F)(const double *, double *), int In, int Out>
int sample16(const cmsUInt16Number in[], cmsUInt16Number out[], void *) {
  double x[In], y[Out];
  for (int k = 0; k < In; ++k) x[k] = in[k] / 65535.0;
  F(x, y);
  for (int k = 0; k < Out; ++k)
    out[k] = cmsUInt16Number(std::lround(std::clamp(y[k], 0.0, 1.0) * 65535.0));
  // A result of 0 would make Little CMS stop sampling and leave the rest of the table unfilled.
  return 1;
}

// `xyz`: the same tables taken as PCS XYZ (u1Fixed15, normalised) values.
std::string v4CmykPrinter(bool xyz = false) {
  LcmsProfile h(cmsCreateProfilePlaceholder(nullptr));
  // Has to come before the tags are written: cmsWriteTag picks the tag type by the profile's
  // version, and below 4 it would choose the older lut types instead of lutAtoBType and
  // lutBtoAType.
  cmsSetProfileVersion(h.h, 4.3);
  cmsSetDeviceClass(h.h, cmsSigOutputClass);
  cmsSetColorSpace(h.h, cmsSigCmykData);
  cmsSetPCS(h.h, xyz ? cmsSigXYZData : cmsSigLabData);
  // Each row adds up to 1, so greys pass the matrix unchanged and only the offsets shift them. The
  // second offset sends (0, 0, 0) to -0.02 there, so values below 0 occur between the stages too.
  // The same matrix serves both directions and is not inverted for the second.
  const double matrix[9] = {0.9, 0.05, 0.05, 0.02, 0.95, 0.03, 0.0, 0.1, 0.9};
  const double offsets[3] = {0.01, -0.02, 0.015};

  cmsPipeline *aToB = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage *clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, sample16<inkToLab, 4, 3>, nullptr, 0);
  // The stages must be added in this order, A curves, table, M curves, matrix, B curves, because
  // it is the only full sequence lutAtoBType can hold; with another one cmsWriteTag would fail.
  cmsPipelineInsertStage(aToB, cmsAT_END, curveStage(4, 1.8));
  cmsPipelineInsertStage(aToB, cmsAT_END, clut);
  cmsPipelineInsertStage(aToB, cmsAT_END, curveStage(3, 1.2));
  cmsPipelineInsertStage(aToB, cmsAT_END,
                         cmsStageAllocMatrix(nullptr, 3, 3, matrix, offsets));
  cmsPipelineInsertStage(aToB, cmsAT_END, curveStage(3, 1.0));
  EXPECT_TRUE(cmsWriteTag(h.h, cmsSigAToB0Tag, aToB));
  // Inserting a stage hands it to the pipeline, so this also frees the curves, the table and the
  // matrix. The tag has already been written and does not need them.
  cmsPipelineFree(aToB);

  cmsPipeline *bToA = cmsPipelineAlloc(nullptr, 3, 4);
  cmsStage *inverse = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
  cmsStageSampleCLut16bit(inverse, sample16<labToInk, 3, 4>, nullptr, 0);
  // lutBtoAType runs the other way round: B curves, matrix, M curves, table, A curves. The curves
  // on the ink side now number four, to match the table's outputs.
  cmsPipelineInsertStage(bToA, cmsAT_END, curveStage(3, 1.0));
  cmsPipelineInsertStage(bToA, cmsAT_END,
                         cmsStageAllocMatrix(nullptr, 3, 3, matrix, offsets));
  cmsPipelineInsertStage(bToA, cmsAT_END, curveStage(3, 1.1));
  cmsPipelineInsertStage(bToA, cmsAT_END, inverse);
  cmsPipelineInsertStage(bToA, cmsAT_END, curveStage(4, 0.9));
  EXPECT_TRUE(cmsWriteTag(h.h, cmsSigBToA0Tag, bToA));
  cmsPipelineFree(bToA);
  // Differs from D50 so that absolute colorimetric gives other values than relative; with a white
  // of D50 the media white test could not tell whether the tag had been read at all.
  cmsCIEXYZ white{0.9, 0.93, 0.75};
  cmsWriteTag(h.h, cmsSigMediaWhitePointTag, &white);
  return saveProfile(h.h, xyz ? "v4_cmyk_xyz" : "v4_cmyk");
}

class WrittenV4 : public testing::TestWithParam<int32_t> {};

// Each profile is read as source and as destination at the intent. Forward values are compared at
// every intent, the inverse only where the reference is relative colorimetric, which means at
// intents 1 and 3.
TEST_P(WrittenV4, ProfilesMatchLittleCms) {
  const int32_t intent = GetParam();
  LcmsProfile xyz(xyzReference());
  for (const std::string &path :
       {v4Srgb(), v4CmykPrinter(), v4CmykPrinter(true)}) {
    SCOPED_TRACE(path);
    LcmsProfile lcms(path);
    ASSERT_TRUE(lcms.h);
    const cmsColorSpaceSignature space = cmsGetColorSpace(lcms.h);
    // Sides are media-relative: absolute colorimetric reads the relative
    // tags, and its scaling is the caller's.
    const cmsUInt32Number reference = intent == 3 ? 1 : cmsUInt32Number(intent);
    LcmsTransform forward(
        cmsCreateTransform(lcms.h, deviceFormat(lcms.h), xyz.h, TYPE_XYZ_DBL,
                           reference, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
    ASSERT_TRUE(forward.h);
    // The sides get the real intent, 3 included, while the reference gets 1 in its place. At
    // intent 3 the test therefore shows that a side leaves out the scaling by the media white.
    Side source(path, intent, true), destination(path, intent, false);
    ASSERT_TRUE(source.get() && destination.get());
    double worstForward = 0.0, worstInverse = 0.0;
    // Only relative colorimetric has no compensation forced into the
    // reference's inverse.
    LcmsTransform inverse(
        reference == 1 ? cmsCreateTransform(
                             xyz.h, TYPE_XYZ_DBL, lcms.h, deviceFormat(lcms.h),
                             1, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)
                       : nullptr);
    for (const auto &p : devicePoints(PreciseDeviceChannels(source.get()))) {
      double in[4] = {}, expected[3] = {}, got[3] = {};
      toLcmsDevice(space, p.data(), in);
      cmsDoTransform(forward.h, in, expected, 1);
      PreciseDeviceToXYZ(source.get(), p.data(), got);
      worstForward = std::max(worstForward, maxAbsDiff(expected, got, 3));
      if (!inverse.h) continue;
      double raw[4] = {}, device[4] = {}, mine[4] = {};
      cmsDoTransform(inverse.h, expected, raw, 1);
      fromLcmsDevice(space, raw, device);
      // Starts from the XYZ of Little CMS and not from `got`, so an error of the source side
      // cannot show up again as one of the destination side.
      PreciseXYZToDevice(destination.get(), expected, mine);
      worstInverse = std::max(
          worstInverse,
          maxAbsDiff(device, mine, PreciseDeviceChannels(destination.get())));
    }
    EXPECT_LT(worstForward, 2e-4);
    EXPECT_LT(worstInverse, 2e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(Intents, WrittenV4, testing::Values(0, 1, 2, 3));

// ---------------------------------------------------------------------------
// Two sides joined as a precise world joins them (absolute colorimetric
// scaled by the two media whites) against Little CMS's unoptimised
// double-precision transform between the same profiles.

struct PairCase {
  std::string source, destination;
  int32_t intent;
  bool bpc = false;  // black point compensation, in PCS XYZ
};

void PrintTo(const PairCase &c, std::ostream *os) {
  *os << c.source << " -> " << c.destination << " intent " << c.intent
      << (c.bpc ? " bpc" : "");
}

class JoinedSides : public testing::TestWithParam<PairCase> {};

// Does by hand what joins two sides: device to XYZ, the white scaling of the absolute intent,
// black point compensation, XYZ to device. The reference is a single Little CMS transform between
// the two profiles, so this also checks that the sides agree on what the XYZ between them means.
TEST_P(JoinedSides, MatchLittleCmsTransform) {
  const PairCase &c = GetParam();
  LcmsProfile src(c.source), dst(c.destination);
  ASSERT_TRUE(src.h && dst.h);
  LcmsTransform reference(
      cmsCreateTransform(src.h, deviceFormat(src.h), dst.h, deviceFormat(dst.h),
                         cmsUInt32Number(c.intent),
                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE |
                             (c.bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0)));
  LcmsProfile xyz(xyzReference());
  // The destination's colour of device values, to compare by colour where a
  // matrix/TRC curve's flat stretches allow many device values.
  LcmsTransform colour(cmsCreateTransform(
      dst.h, deviceFormat(dst.h), xyz.h, TYPE_XYZ_DBL,
      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  ASSERT_TRUE(reference.h && colour.h);
  Side source(c.source, c.intent, true),
      destination(c.destination, c.intent, false);
  ASSERT_TRUE(source.get() && destination.get());
  double srcWhite[3], dstWhite[3];
  PreciseMediaWhite(source.get(), srcWhite);
  PreciseMediaWhite(destination.get(), dstWhite);
  // Black point compensation maps the source's black point to the
  // destination's and keeps the D50 white: XYZ' = scale x XYZ + offset.
  const double d50[3] = {0.9642, 1.0, 0.8249};
  double scale[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
  if (c.bpc) {
    double blackIn[3], blackOut[3];
    PreciseBlackPoint(source.get(), c.intent, blackIn);
    PreciseBlackPoint(destination.get(), c.intent, blackOut);
    for (int k = 0; k < 3; ++k) {
      // The line through (black in, black out) and (D50, D50), for X, Y and Z apart. For Y with
      // blacks 0 and 0.01: t = -1, scale = -0.99 / -1 = 0.99 and offset = -1 x 0.01 / -1 = 0.01,
      // so 0 goes to 0.01 and 1 stays 1. t is not 0 as long as the source's black is darker than
      // the white.
      const double t = blackIn[k] - d50[k];
      scale[k] = (blackOut[k] - d50[k]) / t;
      offset[k] = -d50[k] * (blackOut[k] - blackIn[k]) / t;
    }
  }
  const bool byColour =
      !cmsIsCLUT(dst.h, cmsUInt32Number(c.intent), LCMS_USED_AS_OUTPUT) &&
      !cmsIsTag(dst.h, cmsSigBToA0Tag);
  const int outChannels = PreciseDeviceChannels(destination.get());
  double worst = 0.0;
  for (const auto &p : devicePoints(PreciseDeviceChannels(source.get()))) {
    double in[4] = {}, raw[4] = {}, expected[4] = {}, pcs[3], got[4] = {};
    toLcmsDevice(cmsGetColorSpace(src.h), p.data(), in);
    cmsDoTransform(reference.h, in, raw, 1);
    fromLcmsDevice(cmsGetColorSpace(dst.h), raw, expected);
    PreciseDeviceToXYZ(source.get(), p.data(), pcs);
    // Multiplying by the source's white makes the colour absolute, and dividing by the
    // destination's makes it relative to that medium. With whites of Y 0.9 and 0.8, a Y of 0.5
    // becomes 0.5625. No case below joins this intent with black point compensation, so the next
    // line then changes nothing.
    if (c.intent == 3)
      for (int k = 0; k < 3; ++k) pcs[k] *= srcWhite[k] / dstWhite[k];
    for (int k = 0; k < 3; ++k) pcs[k] = scale[k] * pcs[k] + offset[k];
    PreciseXYZToDevice(destination.get(), pcs, got);
    // `expected` was clamped to 0..1 by fromLcmsDevice and goes back to Little CMS's units here,
    // so both sides of the comparison are real device values seen through one transform.
    if (byColour) {
      double d[4], ce[3], cg[3];
      toLcmsDevice(cmsGetColorSpace(dst.h), expected, d);
      cmsDoTransform(colour.h, d, ce, 1);
      toLcmsDevice(cmsGetColorSpace(dst.h), got, d);
      cmsDoTransform(colour.h, d, cg, 1);
      worst = std::max(worst, maxAbsDiff(ce, cg, 3));
    } else {
      worst = std::max(worst, maxAbsDiff(expected, got, outChannels));
    }
  }
  EXPECT_LT(worst, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, JoinedSides, testing::ValuesIn([] {
      const std::string srgb = SystemProfile("sRGB.icc");
      const std::string adobe = SystemProfile("compatibleWithAdobeRGB1998.icc");
      const std::string press = DemoProfile("cmyk-printer.icc");
      const std::string photo = DemoProfile("rgb-printer.icc");
      const std::string gsCmyk = SystemProfile("ghostscript/default_cmyk.icc");
      std::vector<PairCase> cases;
      // Eight pairs at four intents and five compensated ones at two give 42 cases. Between them
      // they join RGB and CMYK devices in all four combinations, and two pairs have the same
      // profile at both ends.
      for (int32_t intent : {0, 1, 2, 3}) {
        cases.push_back({srgb, srgb, intent});
        cases.push_back({srgb, adobe, intent});
        cases.push_back({srgb, press, intent});
        cases.push_back({srgb, photo, intent});
        cases.push_back({press, srgb, intent});
        cases.push_back({press, press, intent});
        cases.push_back({press, gsCmyk, intent});
        cases.push_back({photo, press, intent});
      }
      for (int32_t intent : {0, 1}) {
        cases.push_back({srgb, press, intent, true});
        cases.push_back({srgb, photo, intent, true});
        cases.push_back({press, srgb, intent, true});
        cases.push_back({press, gsCmyk, intent, true});
        cases.push_back({gsCmyk, press, intent, true});
      }
      return cases;
    }()),
    [](const testing::TestParamInfo<PairCase> &param) {
      // Names use the file name up to its first dot, giving for example
      // sRGB_to_cmyk_printer_intent1_bpc. The folder is dropped, so adding a second profile with
      // the same file name would give two cases one name, which GoogleTest refuses.
      auto stem = [](const std::string &path) {
        std::string name = path.substr(path.rfind('/') + 1);
        name = name.substr(0, name.find('.'));
        for (char &ch : name)
          if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
      };
      return stem(param.param.source) + "_to_" + stem(param.param.destination) +
             "_intent" + std::to_string(param.param.intent) +
             (param.param.bpc ? "_bpc" : "");
    });

// ---------------------------------------------------------------------------
// Matrix/TRC destinations invert their own source exactly, so that a world
// from such a profile to itself gives back every input.

std::string resolvePath(const std::string &name);

class MatrixTrcRoundTrip : public testing::TestWithParam<std::string> {};

// Device values are compared directly here, not through their colour. That only works for curves
// with a single inverse at each level, so a profile whose curve has a flat stretch does not belong
// in the list below.
TEST_P(MatrixTrcRoundTrip, GivesBackEveryLevel) {
  const std::string path = resolvePath(GetParam());
  Side source(path, 0, true), destination(path, 0, false);
  ASSERT_TRUE(source.get() && destination.get());
  double worst = 0.0;
  for (int v = 0; v < 256; ++v) {
    // Greys, and each channel alone against two backgrounds.
    const double x = v / 255.0;
    // For v = 51, x is 0.2 and the rows are (0.2, 0.2, 0.2), (0.2, 0.2, 0.7), (0.9, 0.2, 0.1) and
    // (0.5, 0.3, 0.2). The coloured rows matter because an error in the inverse matrix can cancel
    // out along the greys.
    const double rows[][3] = {
        {x, x, x}, {x, 0.2, 0.7}, {0.9, x, 0.1}, {0.5, 0.3, x}};
    for (const auto &device : rows) {
      double xyz[3], back[3];
      PreciseDeviceToXYZ(source.get(), device, xyz);
      PreciseXYZToDevice(destination.get(), xyz, back);
      worst = std::max(worst, maxAbsDiff(device, back, 3));
    }
  }
  // Exact but for rounding, which a gamma's inverse magnifies next to 0
  // (1e-17 in linear light is 2e-8 after a power of 1 / 2.2): far below a
  // 16-bit level.
  EXPECT_LT(worst, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, MatrixTrcRoundTrip,
    testing::Values(SystemProfile("sRGB.icc"),
                    SystemProfile("compatibleWithAdobeRGB1998.icc"),
                    SystemProfile("LStar-RGB.icc"),
                    SystemProfile("colord/sRGB.icc"),
                    SystemProfile("colord/Rec709.icc"),
                    SystemProfile("colord/ProPhotoRGB.icc"),
                    SystemProfile("ghostscript/default_rgb.icc"),
                    // No X in the red colorant: the first pivot is 0.
                    std::string("written/unpivotable"),
                    std::string("written/v4_srgb")));

// ---------------------------------------------------------------------------
// The media white, against the scaling of Little CMS's absolute
// colorimetric transform: absolute XYZ = relative XYZ x white / D50.

TEST(PreciseMediaWhite, ScalesAsLittleCmsAbsoluteIntent) {
  const double d50[3] = {0.9642, 1.0, 0.8249};
  LcmsProfile xyz(xyzReference());
  for (const std::string &path :
       {SystemProfile("sRGB.icc"), SystemProfile("colord/sRGB.icc"),
        FograProfile(), DemoProfile("rgb-printer.icc"), v4CmykPrinter()}) {
    SCOPED_TRACE(path);
    LcmsProfile lcms(path);
    LcmsTransform relative(
        cmsCreateTransform(lcms.h, deviceFormat(lcms.h), xyz.h, TYPE_XYZ_DBL, 1,
                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
    LcmsTransform absolute(
        cmsCreateTransform(lcms.h, deviceFormat(lcms.h), xyz.h, TYPE_XYZ_DBL, 3,
                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
    // One colour is enough, as the factor between the two intents is the same for every colour.
    // None of its values is 0 or 1, which keeps X, Y and Z well above 0 for the relative
    // tolerance; three-channel profiles use just the first three.
    const double mid[4] = {0.5, 0.4, 0.3, 0.2};
    double in[4];
    toLcmsDevice(cmsGetColorSpace(lcms.h), mid, in);
    double rel[3], abs[3];
    cmsDoTransform(relative.h, in, rel, 1);
    cmsDoTransform(absolute.h, in, abs, 1);
    Side side(path, 3, true);
    ASSERT_TRUE(side.get());
    double white[3];
    PreciseMediaWhite(side.get(), white);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(rel[k] * white[k] / d50[k], abs[k], 1e-5 * abs[k]) << k;
  }
}

// ---------------------------------------------------------------------------
// Black points against cmsDetectBlackPoint (sources) and
// cmsDetectDestinationBlackPoint (destinations).

class BlackPoint : public testing::TestWithParam<ProfileCase> {};

// Profiles written by the tests are named in the parameters (test names
// must not change from run to run) and written on first use.
std::string resolvePath(const std::string &name) {
  // These three files are written together on the first call, whatever name it asks for, and later
  // calls reuse them. Being local statics they are set up once even if several threads arrive
  // together.
  static const std::string cmyk = v4CmykPrinter(),
                           cmykXyz = v4CmykPrinter(true), srgb = v4Srgb();
  if (name == "written/v4_cmyk") return cmyk;
  if (name == "written/v4_cmyk_xyz") return cmykXyz;
  if (name == "written/v4_srgb") return srgb;
  if (name == "written/unpivotable") {
    // With the colorants as columns, the first row of the matrix is 0, 0.5, 0.4. Its determinant
    // is about -0.112, so an inverse exists, but elimination has to exchange rows before it can
    // divide by the first pivot.
    static const double red[3] = {0.0, 0.3, 0.1}, green[3] = {0.5, 0.6, 0.1},
                        blue[3] = {0.4, 0.1, 0.7};
    static const std::string unpivotable = WriteTempFile(
        MatrixTrcProfile(red, green, blue, GammaTag(2.2)), "unpivotable");
    return unpivotable;
  }
  // Anything else is taken as a real path and passed through, so lists may mix both kinds.
  return name;
}

TEST_P(BlackPoint, MatchesLittleCmsDetection) {
  ProfileCase c = GetParam();
  c.path = resolvePath(c.path);
  LcmsProfile lcms(c.path);
  ASSERT_TRUE(lcms.h);
  for (bool source : {true, false}) {
    SCOPED_TRACE(source ? "source" : "destination");
    Side side(c.path, c.intent, source);
    // A missing side is accepted only if Little CMS does not support the intent in this direction
    // either and the profile lacks the perceptual tag, on which other intents can fall back.
    // Otherwise a side refused by mistake would be skipped unnoticed.
    if (!side.get()) {
      // A profile without this direction (no BToA tags, no matrix/TRC).
      EXPECT_FALSE(cmsIsIntentSupported(
                       lcms.h, cmsUInt32Number(c.intent),
                       source ? LCMS_USED_AS_INPUT : LCMS_USED_AS_OUTPUT) ||
                   cmsIsTag(lcms.h, source ? cmsSigAToB0Tag : cmsSigBToA0Tag));
      continue;
    }
    // Starts at 0 and the detectors' return values are not looked at: where Little CMS finds no
    // black point it leaves 0, and the side has to give 0 as well.
    cmsCIEXYZ expected{};
    if (source)
      cmsDetectBlackPoint(&expected, lcms.h, cmsUInt32Number(c.intent), 0);
    else
      cmsDetectDestinationBlackPoint(&expected, lcms.h,
                                     cmsUInt32Number(c.intent), 0);
    double got[3];
    PreciseBlackPoint(side.get(), c.intent, got);
    // So close to black L* is about 903 times Y, so 2e-4 in Y is some 0.18 in L*.
    EXPECT_NEAR(got[0], expected.X, 2e-4);
    EXPECT_NEAR(got[1], expected.Y, 2e-4);
    EXPECT_NEAR(got[2], expected.Z, 2e-4);
  }
}

std::vector<ProfileCase> blackPointCases() {
  // The 54 real cases already cover intents 0 to 2. The written CMYK printers add intent 3, and
  // with it the case of an absolute intent for the black point.
  std::vector<ProfileCase> cases = realProfiles();
  for (int32_t intent : {0, 1, 2, 3}) {
    cases.push_back({"written/v4_cmyk", intent});
    cases.push_back({"written/v4_cmyk_xyz", intent});
  }
  for (int32_t intent : {0, 1, 2}) cases.push_back({"written/v4_srgb", intent});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Profiles, BlackPoint,
                         testing::ValuesIn(blackPointCases()), caseName);

// ---------------------------------------------------------------------------
// Curves: the ICC functions at points worked by hand, and their inverses.

PreciseCurve curveOf(const Bytes &tag) {
  // The caller frees the curve with FreePreciseCurve. EXPECT is used because ASSERT can only leave
  // functions that return nothing; a refused tag thus gives the zeroed curve and a recorded
  // failure.
  PreciseCurve curve{};
  EXPECT_TRUE(ReadPreciseCurve(tag.data(), uint32_t(tag.size()), &curve));
  return curve;
}

struct CurveCase {
  const char *name;
  Bytes tag;
  std::vector<std::pair<double, double>> points;  // {x, value}
};

void PrintTo(const CurveCase &c, std::ostream *os) { *os << c.name; }

class PreciseCurves : public testing::TestWithParam<CurveCase> {};

TEST_P(PreciseCurves, GiveTheFunctionAndInvertIt) {
  PreciseCurve curve = curveOf(GetParam().tag);
  for (auto [x, y] : GetParam().points)
    // Parameters are s15Fixed16 numbers: 1.5e-5 from the decimals written.
    EXPECT_NEAR(PreciseCurveValue(curve, x), y, 1e-4) << x;
  // The order is fixed: values can be read straight after reading the tag, as above, but the
  // inverse only once this has prepared it. It may allocate, so its result is checked.
  ASSERT_TRUE(PreparePreciseCurveInverse(&curve));
  for (int i = 0; i <= 1000; ++i) {
    const double x = i / 1000.0;
    const double y = PreciseCurveValue(curve, x);
    // Any x with the same value is an inverse; compare through the curve.
    EXPECT_NEAR(PreciseCurveValue(curve, PreciseCurveInverse(curve, y)), y,
                1e-7)
        << x;
  }
  FreePreciseCurve(&curve);
}

// In the order g, a, b, c, d of the ICC function: (a x + b) to the power g from x = d upwards and
// c x below it, so at 0.02 the straight part gives 0.02 / 12.92.
const double kSrgbParams[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92,
                              0.04045};

// Some points traced: Para1 is (2x - 0.5) squared and 0 below 0.25, so 1 gives 2.25 and values
// above 1 are kept. Para2 is (x - 0.5) squared + 0.1, so 0.75 gives 0.1625, and 0.25 lies on the
// constant part. Para4 has x squared + 0.08 from 0.2 on, 0.33 at 0.5, and 0.5 x + 0.01 below it,
// 0.06 at 0.1. Sampled at 1/6 is halfway between its first two entries.
INSTANTIATE_TEST_SUITE_P(
    Types, PreciseCurves,
    testing::Values(
        CurveCase{
            "Identity", CurvTag({}), {{0.0, 0.0}, {0.3, 0.3}, {1.0, 1.0}}},
        CurveCase{"Gamma",
                  CurvTag({0x0233}),
                  {{0.5, std::pow(0.5, 563 / 256.0)}, {1.0, 1.0}}},
        // Straight lines between entries, 16 bits each.
        CurveCase{"Sampled",
                  CurvTag({0, 0x4000, 0xC000, 0xFFFF}),
                  {{0.0, 0.0},
                   {1 / 6.0, 0x2000 / 65535.0},
                   {0.5, 0x8000 / 65535.0},
                   {1.0, 1.0}}},
        // Flat stretches (a clipped toe and shoulder) have many inverses.
        CurveCase{"SampledFlat",
                  CurvTag({0, 0, 0x8000, 0xFFFF, 0xFFFF}),
                  {{0.25, 0.0}, {0.375, 0x4000 / 65535.0}, {0.9, 1.0}}},
        CurveCase{"Descending",
                  CurvTag({0xFFFF, 0x8000, 0}),
                  {{0.0, 1.0}, {0.25, (0xFFFF + 0x8000) / 2.0 / 65535.0}}},
        CurveCase{"Para0", ParaTag(0, {1.8}), {{0.5, std::pow(0.5, 1.8)}}},
        CurveCase{"Para1",
                  ParaTag(1, {2.0, 2.0, -0.5}),
                  {{0.2, 0.0}, {0.25, 0.0}, {0.5, 0.25}, {1.0, 2.25}}},
        CurveCase{"Para2",
                  ParaTag(2, {2.0, 1.0, -0.5, 0.1}),
                  {{0.25, 0.1}, {0.75, 0.1625}}},
        CurveCase{"Para3Srgb",
                  ParaTag(3, {kSrgbParams[0], kSrgbParams[1], kSrgbParams[2],
                              kSrgbParams[3], kSrgbParams[4]}),
                  {{0.02, 0.02 / 12.92},
                   {0.5, std::pow((0.5 + 0.055) / 1.055, 2.4)}}},
        CurveCase{"Para4",
                  ParaTag(4, {2.0, 1.0, 0.0, 0.5, 0.2, 0.08, 0.01}),
                  {{0.1, 0.06}, {0.5, 0.33}}},
        // No closed-form inverse: a vanishing slope.
        CurveCase{"Para1Flat", ParaTag(1, {1.0, 0.0, 0.5}), {{0.7, 0.0}}}),
    [](const testing::TestParamInfo<CurveCase> &param) {
      return std::string(param.param.name);
    });

// Parameters of a damaged profile whose function overflows (and gives NaN
// where infinities meet): values stay finite and inverses inside 0..1.
TEST(PreciseCurves, OverflowingFunctionsStayFinite) {
  for (const Bytes &tag :
       {ParaTag(0, {30000.0}), ParaTag(1, {30000.0, 30000.0, 1.0}),
        ParaTag(3, {30000.0, 30000.0, 0.0, -30000.0, 0.5}),
        ParaTag(4, {30000.0, -30000.0, 30000.0, 30000.0, 0.5, -30000.0,
                    30000.0})}) {
    PreciseCurve curve = curveOf(tag);
    ASSERT_TRUE(PreparePreciseCurveInverse(&curve));
    for (int i = 0; i <= 64; ++i) {
      const double x = i / 64.0;
      EXPECT_TRUE(std::isfinite(PreciseCurveValue(curve, x))) << x;
      // Asks for values below, inside and far above what a curve normally gives; each must still
      // lead to a device value.
      for (double y : {-1.0, x, 2.0, 1e300}) {
        const double back = PreciseCurveInverse(curve, y);
        // Written as two comparisons so that NaN fails as well, since every comparison with NaN is
        // false.
        EXPECT_TRUE(back >= 0.0 && back <= 1.0) << y;
      }
    }
    FreePreciseCurve(&curve);
  }
}

TEST(PreciseCurves, RefuseMalformedElements) {
  Bytes curv = CurvTag({1, 2, 3});
  Bytes para = ParaTag(4, {1, 1, 0, 0, 0, 0, 0});
  Bytes unknownFunction = ParaTag(0, {1.0});
  // Offset 8 holds the function type of a parametric curve. ICC defines 0 to 4, so 5 has no known
  // number of parameters.
  WriteBE16At(unknownFunction, 8, 5);
  Bytes unknownType = curv;
  WriteBE32At(unknownType, 0, IccSig("sf32"));
  Bytes lyingCount = curv;
  // For a sampled curve offset 8 is the number of entries. In 32 bits 12 + 2 x 0xFFFFFFFF wraps
  // round to 10, less than the 18 bytes of this tag, so a size check done in 32 bits would let the
  // count through.
  WriteBE32At(lyingCount, 8, 0xFFFFFFFFu);
  const std::vector<std::pair<Bytes, uint32_t>> cases = {
      {curv, uint32_t(curv.size() - 1)},  // last entry cut
      {para, uint32_t(para.size() - 4)},  // last parameter cut
      {curv, 11},                         // header cut
      {unknownFunction, uint32_t(unknownFunction.size())},
      {unknownType, uint32_t(unknownType.size())},
      {lyingCount, uint32_t(lyingCount.size())},
  };
  for (const auto &[bytes, size] : cases) {
    // Copied at exactly the stated size, so the cut bytes are not sitting behind the end, where a
    // read too far would find them and go unnoticed.
    Bytes exact(bytes.begin(), bytes.begin() + size);
    PreciseCurve curve{};
    CurveLayout layout;
    EXPECT_NE(CheckCurveTag(exact.data(), size, &layout),
              RuleReason::kAccepted);
    EXPECT_FALSE(ReadPreciseCurve(exact.data(), size, &curve));
    // A refused read leaves no table behind, which is why nothing is freed in this loop.
    EXPECT_EQ(curve.table, nullptr);
  }
}

// ---------------------------------------------------------------------------
// lutAtoBType / lutBtoAType built here: every element, 8-bit table entries
// and a different grid on each axis; then damaged.

void put32(Bytes &b, uint32_t v) {
  // Most significant byte first, the byte order of ICC profiles.
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void pad4(Bytes &b) {
  while (b.size() % 4) b.push_back(0);
}

// Describes a tag for lutABTag to write. The number of curves in each vector is not checked there:
// `b` and `m` need one per PCS channel, and `a` one per input when aToB is set or one per output
// when it is not.
struct LutAB {
  bool aToB = true;
  uint8_t in = 3, out = 3;
  std::vector<Bytes> b, m, a;  // curve elements; empty: absent
  bool matrix = true;
  std::vector<uint8_t> grid;  // empty: no table
  // Bytes per table entry, 1 or 2. It is both written into the table's header and used to size the
  // table's data.
  uint8_t precision = 1;
};

// Writes a 32-byte header and then the elements one after the other. The header has five offsets,
// at 12 (B curves), 16 (matrix), 20 (M curves), 24 (table) and 28 (A curves), which the damage
// cases below overwrite; an offset left at 0 means the element is absent.
Bytes lutABTag(const LutAB &l) {
  Bytes t;
  put32(t, l.aToB ? IccSig("mAB ") : IccSig("mBA "));
  put32(t, 0);
  t.push_back(l.in);
  t.push_back(l.out);
  t.push_back(0);
  t.push_back(0);
  t.resize(32, 0);
  auto place = [&t](size_t field, const std::vector<Bytes> &curves) {
    if (curves.empty()) return;
    // The offset is the tag's length before anything is appended, so it must be stored first. The
    // header and every element end on a multiple of four, so each offset is one too.
    WriteBE32At(t, field, uint32_t(t.size()));
    for (const Bytes &c : curves) {
      t.insert(t.end(), c.begin(), c.end());
      pad4(t);
    }
  };
  place(12, l.b);
  if (l.matrix) {
    WriteBE32At(t, 16, uint32_t(t.size()));
    const double values[12] = {0.8, 0.1, 0.1, 0.05, 0.9, 0.05,
                               0.0, 0.1, 0.9, 0.01, 0.0, -0.01};
    // s15Fixed16 numbers, nine coefficients by rows and then three offsets: 0.8 becomes 52429. The
    // step through int32_t gives negative values their two's complement form, -0.01 becoming -655.
    for (double v : values) put32(t, uint32_t(int32_t(std::lround(v * 65536))));
  }
  place(20, l.m);
  if (!l.grid.empty()) {
    WriteBE32At(t, 24, uint32_t(t.size()));
    size_t nodes = 1;
    // The table's header always has sixteen grid bytes, with 0 for the axes not used. `nodes`
    // multiplies just the used ones, 2 x 3 x 4 = 24 for fullAToB.
    for (size_t k = 0; k < 16; ++k) {
      t.push_back(k < l.grid.size() ? l.grid[k] : 0);
      if (k < l.grid.size()) nodes *= l.grid[k];
    }
    t.push_back(l.precision);
    t.push_back(0);
    t.push_back(0);
    t.push_back(0);
    const uint8_t tableOut = l.aToB ? l.out : l.out;
    // The entries start 11, 48, 85 and repeat only after 251, so neighbours on any axis differ and
    // a reader that took the axes or outputs in the wrong order would be found out. fullBToA needs
    // 30 nodes x 4 outputs x 2 bytes = 240.
    for (size_t i = 0; i < nodes * tableOut * l.precision; ++i)
      t.push_back(uint8_t((i * 37 + 11) % 251));
    pad4(t);
  }
  place(28, l.a);
  return t;
}

std::vector<Bytes> curves(int n, const Bytes &curve) {
  return std::vector<Bytes>(size_t(n), curve);
}

// The device-to-PCS tag with all five elements, 8-bit entries and three different grid sizes. Its
// three kinds of curve, parametric, sampled and gamma, take the reader through each form of curve
// element.
LutAB fullAToB() {
  LutAB l;
  l.b = curves(3,
               ParaTag(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}));
  l.m = curves(3, CurvTag({0, 0x9000, 0xFFFF}));
  l.a = curves(3, GammaTag(1.3));
  l.grid = {2, 3, 4};
  return l;
}

// The PCS-to-device tag with 16-bit entries. The table has four outputs, so there are four A
// curves, while the B and M curves stay at three on the PCS side.
LutAB fullBToA() {
  LutAB l;
  l.aToB = false;
  l.out = 4;
  l.b = curves(3, CurvTag({}));
  l.m = curves(3, ParaTag(0, {1.1}));
  l.a = curves(4, CurvTag({0, 0x2000, 0x7000, 0xFFFF}));
  l.grid = {3, 2, 5};
  l.precision = 2;
  return l;
}

// The built tags, read by Little CMS inside a profile and by the reader.
TEST(LutABReader, BuiltTagsMatchLittleCms) {
  IccHeaderFields header;
  header.deviceClass = IccSig("prtr");
  header.connectionSpace = IccSig("Lab ");
  header.version = 0x04300000;
  // Besides checking the values this shows that both undamaged tags are accepted, which
  // DamagedLutAB relies on: a refusal there then comes from the damage and not from the way the
  // tags are built.
  for (const LutAB &l : {fullAToB(), fullBToA()}) {
    const Bytes tag = lutABTag(l);
    header.colorSpace = l.out == 4 ? IccSig("CMYK") : IccSig("RGB ");
    const uint32_t sig = l.aToB ? IccSig("A2B0") : IccSig("B2A0");
    const std::string path =
        WriteTempFile(BuildProfile(header, {{sig, tag}}), "lutab");
    LcmsProfile lcms(path);
    ASSERT_TRUE(lcms.h);
    const cmsPipeline *reference = static_cast<const cmsPipeline *>(
        cmsReadTag(lcms.h, static_cast<cmsTagSignature>(sig)));
    ASSERT_TRUE(reference);
    LutABLayout layout;
    ASSERT_EQ(CheckLutABTag(tag.data(), uint32_t(tag.size()), &layout),
              RuleReason::kAccepted);
    PrecisePipeline chain{};
    ASSERT_TRUE(ReadPreciseLutAB(tag.data(), uint32_t(tag.size()), &chain));
    ASSERT_EQ(PipelineOutChannels(chain), l.out);
    double worst = 0.0;
    for (const auto &p : devicePoints(3)) {
      float inF[3] = {float(p[0]), float(p[1]), float(p[2])}, outF[4];
      double inD[3] = {inF[0], inF[1], inF[2]}, got[4], expected[4];
      cmsPipelineEvalFloat(inF, outF, reference);
      EvalPrecisePipeline(chain, inD, got);
      for (int k = 0; k < l.out; ++k) expected[k] = outF[k];
      worst = std::max(worst, maxAbsDiff(expected, got, l.out));
    }
    FreePrecisePipeline(&chain);
    EXPECT_LT(worst, 3e-4);
  }
}

// `base` builds a good tag, `damage` changes it in place, and `problem` is the one reason the
// check has to report. Both are plain function pointers, so the lambdas below cannot capture
// anything.
struct DamageCase {
  const char *name;
  LutAB (*base)();
  void (*damage)(Bytes &tag);
  RuleReason problem;
};

void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

class DamagedLutAB : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedLutAB, IsRefused) {
  Bytes tag = lutABTag(GetParam().base());
  GetParam().damage(tag);
  LutABLayout layout;
  // The exact reason is compared, since a tag refused for something else would leave the rule
  // under test untried. The reader must then refuse the same tag and leave no stages behind, so
  // nothing has to be freed.
  EXPECT_EQ(CheckLutABTag(tag.data(), uint32_t(tag.size()), &layout),
            GetParam().problem);
  PrecisePipeline chain{};
  EXPECT_FALSE(ReadPreciseLutAB(tag.data(), uint32_t(tag.size()), &chain));
  EXPECT_EQ(chain.stageCount, 0);
}

// Offsets used here: 8 and 9 are the input and output counts, 24 points to the table, whose grid
// bytes come first and whose precision is byte 16. OneAxisTooBigForTheTag raises 5 points to 9, so
// the table needs 3 x 2 x 9 x 4 x 2 = 432 bytes where 240 and then 80 of A curves remain.
// MatrixPastTheEnd leaves 40 bytes for a matrix of 48.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLutAB,
    testing::Values(
        DamageCase{
            "OffsetPastTheEnd", fullAToB,
            [](Bytes &tag) { WriteBE32At(tag, 28, uint32_t(tag.size())); },
            RuleReason::kLutOverrun},
        DamageCase{"OffsetInsideTheHeader", fullBToA,
                   [](Bytes &tag) { WriteBE32At(tag, 20, 8); },
                   RuleReason::kLutABOffset},
        DamageCase{"ZeroGridPoints", fullAToB,
                   [](Bytes &tag) { tag[ReadBE32At(tag, 24) + 1] = 0; },
                   RuleReason::kLutTooFewGridPoints},
        DamageCase{"OneGridPoint", fullBToA,
                   [](Bytes &tag) { tag[ReadBE32At(tag, 24)] = 1; },
                   RuleReason::kLutTooFewGridPoints},
        DamageCase{"GridTooBigForTheTag", fullAToB,
                   [](Bytes &tag) {
                     // 255 points on three axes ask for 255 x 255 x 255 x 3 = 49,744,125 bytes.
                     // The size is still far from overflowing 32 bits, so this tries the plain
                     // comparison with the tag's length.
                     for (int k = 0; k < 3; ++k)
                       tag[ReadBE32At(tag, 24) + k] = 255;
                   },
                   RuleReason::kLutOverrun},
        DamageCase{"OneAxisTooBigForTheTag", fullBToA,
                   [](Bytes &tag) { tag[ReadBE32At(tag, 24) + 2] = 9; },
                   RuleReason::kLutOverrun},
        DamageCase{"ThreeBytePrecision", fullAToB,
                   [](Bytes &tag) { tag[ReadBE32At(tag, 24) + 16] = 3; },
                   RuleReason::kLutABPrecision},
        DamageCase{"MatrixWithFourOutputs", fullAToB,
                   [](Bytes &tag) { tag[9] = 4; },
                   RuleReason::kLutABChannelsJoin},
        DamageCase{"NoInputs", fullBToA, [](Bytes &tag) { tag[8] = 0; },
                   RuleReason::kLutChannelsOutOfRange},
        DamageCase{"SixteenOutputs", fullBToA, [](Bytes &tag) { tag[9] = 16; },
                   RuleReason::kLutChannelsOutOfRange},
        DamageCase{"NoTableAndUnequalChannels", fullBToA,
                   [](Bytes &tag) { WriteBE32At(tag, 24, 0); },
                   RuleReason::kLutABChannelsJoin},
        DamageCase{"NoBCurves", fullAToB,
                   [](Bytes &tag) { WriteBE32At(tag, 12, 0); },
                   RuleReason::kLutABNoBCurves},
        DamageCase{"CurveCountPastTheEnd", fullBToA,
                   [](Bytes &tag) {
                     // Follows the A curves' offset to the first of them and changes its count of
                     // entries. Twice this count plus the 12 bytes of header wraps to 10 in 32
                     // bits, so here too the size has to be worked out without wrapping.
                     WriteBE32At(tag, ReadBE32At(tag, 28) + 8, 0x7FFFFFFF);
                   },
                   RuleReason::kCurveOverrun},
        DamageCase{"UnknownCurveType", fullAToB,
                   [](Bytes &tag) {
                     WriteBE32At(tag, ReadBE32At(tag, 20), IccSig("sf32"));
                   },
                   RuleReason::kCurveWrongType},
        DamageCase{
            "MatrixPastTheEnd", fullAToB,
            [](Bytes &tag) { WriteBE32At(tag, 16, uint32_t(tag.size() - 40)); },
            RuleReason::kLutOverrun},
        DamageCase{"OtherType", fullAToB,
                   [](Bytes &tag) { WriteBE32At(tag, 0, IccSig("mft2")); },
                   RuleReason::kLutABWrongType}),
    [](const testing::TestParamInfo<DamageCase> &param) {
      return std::string(param.param.name);
    });

// Every truncation of whole tags is refused, and read no byte past its end
// (the copies are exactly as long as the size given).
TEST(LutReaders, RefuseEveryTruncation) {
  // The input tables have 5 entries and the output tables 7, so a reader that used one count for
  // both would get the length of the tag wrong.
  const Bytes lut16 =
      Lut16Tag(3, 3, 3, LinearTables16(3, 5), 5, IdentityClut16(3, 3, 3),
               LinearTables16(3, 7), 7);
  Bytes inTables(3 * 256), outTables(4 * 256), clut(4 * 16);
  for (size_t i = 0; i < inTables.size(); ++i) inTables[i] = uint8_t(i);
  for (size_t i = 0; i < outTables.size(); ++i) outTables[i] = uint8_t(i);
  const Bytes lut8 = Lut8Tag(3, 4, 2, inTables, Bytes(4 * 8, 0x80), outTables);
  for (const Bytes &whole :
       {lut16, lut8, lutABTag(fullAToB()), lutABTag(fullBToA())}) {
    const bool ab = ReadBE32At(whole, 0) == IccSig("mAB ") ||
                    ReadBE32At(whole, 0) == IccSig("mBA ");
    {
      // The whole tag is read first: if it were refused too, the refusals in the loop below would
      // prove nothing.
      PrecisePipeline chain{};
      ASSERT_TRUE(
          ab ? ReadPreciseLutAB(whole.data(), uint32_t(whole.size()), &chain)
             : ReadPreciseLut(whole.data(), uint32_t(whole.size()), true,
                              &chain));
      FreePrecisePipeline(&chain);
    }
    // mAB/mBA end in padding after their last element.
    const size_t end = ab ? whole.size() - 3 : whole.size();
    // For mAB and mBA tags the longest copy is four bytes short of the whole. pad4 adds at most
    // three bytes, so even that copy has lost part of the last curve and has to be refused.
    for (size_t size = 0; size < end; ++size) {
      std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
      std::memcpy(exact.get(), whole.data(), size);
      const uint32_t n = uint32_t(size);
      PrecisePipeline chain{};
      bool read;
      if (ab) {
        LutABLayout layout;
        if (CheckLutABTag(exact.get(), n, &layout) == RuleReason::kAccepted &&
            size + 4 > whole.size())
          continue;  // only the final padding cut
        read = ReadPreciseLutAB(exact.get(), n, &chain);
      } else {
        LutLayout layout;
        EXPECT_NE(CheckLutTag(exact.get(), n, &layout), RuleReason::kAccepted)
            << size;
        read = ReadPreciseLut(exact.get(), n, true, &chain);
      }
      EXPECT_FALSE(read) << size;
      // Runs after refused reads as well, so that a read which wrongly succeeds fails the line
      // above without also leaking its pipeline.
      FreePrecisePipeline(&chain);
    }
  }
}

// A profile whose tag for the intent is damaged or of the other direction's
// type gives no side, rather than another tag's.
TEST(ReadPreciseSide, RefusesDamagedOrMisplacedTags) {
  IccHeaderFields header;
  header.deviceClass = IccSig("prtr");
  header.colorSpace = IccSig("RGB ");
  header.connectionSpace = IccSig("Lab ");
  header.version = 0x04300000;
  Bytes truncated = lutABTag(fullAToB());
  // Half of the tag still holds the header with its offsets, so the type looks right and the
  // damage shows only when the elements are followed.
  truncated.resize(truncated.size() / 2);
  const Bytes bToA = lutABTag(fullBToA());  // four outputs: not this device
  const std::vector<std::pair<const char *, std::vector<IccTag>>> cases = {
      {"truncated", {{IccSig("A2B0"), truncated}}},
      {"wrong direction", {{IccSig("A2B0"), lutABTag([] {
                              // Brought down to three outputs and three A curves so that the
                              // channel counts suit an RGB device. The only thing left wrong is
                              // that a lutBtoAType sits under an A2B0 signature.
                              LutAB l = fullBToA();
                              l.out = 3;
                              l.a = curves(3, CurvTag({}));
                              return l;
                            }())}}},
      {"wrong device channels", {{IccSig("B2A0"), bToA}}},
  };
  for (const auto &[name, tags] : cases) {
    SCOPED_TRACE(name);
    const std::string path =
        WriteTempFile(BuildProfile(header, tags), "damaged");
    // Both directions must fail: the one with the bad tag because of it, and the other because the
    // profile has neither a tag nor matrix and curves for it.
    for (bool source : {true, false}) {
      Side side(path, 0, source);
      EXPECT_EQ(side.get(), nullptr);
    }
  }
}

// Every allocation of a read failing in turn: no block is left behind, and a
// side that is still given (an auxiliary transform of the black point
// detection went without) transforms as the clean one does.
TEST(ReadPreciseSide, FailedAllocationsLeaveNothingBehind) {
  struct Case {
    std::string path;
    int32_t intent;
    bool source;
  };
  const Case cases[] = {
      {SystemProfile("sRGB.icc"), 0, false},
      {SystemProfile("colord/sRGB.icc"), 1, true},
      {FograProfile(), 1, false},
      {FograProfile(), 1, true},
      {resolvePath("written/v4_cmyk"), 0, false},
      {resolvePath("written/v4_cmyk"), 1, true},
  };
  // Samples a side at fixed points so that two sides can be compared. For a destination the same
  // 0..1 numbers serve as XYZ, of which the first three are used. v is zeroed, so the elements a
  // side does not write compare equal.
  auto probe = [](const PreciseSide *side, bool source) {
    std::vector<double> out;
    for (const auto &p : devicePoints(PreciseDeviceChannels(side))) {
      double v[4] = {};
      if (source)
        PreciseDeviceToXYZ(side, p.data(), v);
      else
        PreciseXYZToDevice(side, p.data(), v);
      out.insert(out.end(), v, v + 4);
    }
    return out;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    ScopedProfile profile(c.path);
    ASSERT_TRUE(profile.ok());
    // With 0 no allocation is made to fail. The clean read that follows gives the number of
    // allocations to fail one by one, the sampled values to expect and the count of live blocks to
    // return to.
    MemFailNthAllocation(0);
    const long live = MemLiveBlockCount();
    PreciseSide *clean = ReadPreciseSide(profile.ref(), c.intent, c.source);
    // Taken straight after the read, before probe runs, so that it covers the allocations of
    // ReadPreciseSide.
    const long allocations = MemAllocationCount();
    ASSERT_TRUE(clean);
    const std::vector<double> expected = probe(clean, c.source);
    FreePreciseSide(clean);
    EXPECT_EQ(MemLiveBlockCount(), live);
    for (long n = 1; n <= allocations; ++n) {
      MemFailNthAllocation(n);
      PreciseSide *side = ReadPreciseSide(profile.ref(), c.intent, c.source);
      // Switched off before the side is sampled and freed, so that the failure can only strike
      // inside the read itself.
      MemFailNthAllocation(0);
      if (side) {
        // Compared exactly and not within a tolerance: a side is either refused or the same as the
        // clean one, never slightly different.
        EXPECT_EQ(probe(side, c.source), expected) << n;
        FreePreciseSide(side);
      }
      EXPECT_EQ(MemLiveBlockCount(), live) << n;
    }
  }
}

// Where a four-input world's nodes go along a CMYK source's channels: the
// source's lut16 A2B0 has the same input curve (entries at even device
// steps) on every channel ahead of a table of `grid` points.
struct NodeCase {
  const char *name;
  std::vector<double> curve;  // entries, 0..1
  uint8_t grid;
  // The 17 expected device values, from the curve by hand: the least device
  // values at which it reaches the table's nodes, four even steps between
  // (empty: 17 even steps).
  std::vector<double> expected;
};

std::vector<double> evenNodes() {
  std::vector<double> v;
  for (int n = 0; n <= 16; ++n) v.push_back(n / 16.0);
  return v;
}

// Four even steps between each two of five knots.
std::vector<double> nodesBetween(const double (&knots)[5]) {
  // Four knot intervals of four steps give 16 values, and the end makes 17. From 0 to 0.625 they
  // are 0, 0.15625, 0.3125 and 0.46875. The last is pushed as 1.0 itself, so no rounding touches
  // it.
  std::vector<double> v;
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j)
      v.push_back(knots[k] + (knots[k + 1] - knots[k]) * j / 4.0);
  v.push_back(1.0);
  return v;
}

// The curve 0, 1/4, 1 as stored (1/4 is 16384 / 65535): straight from 0 to
// u1 over the first half of the device range, from u1 to 1 over the second.
std::vector<double> bentNodes() {
  // The stored quarter is a little above 1/4, so the curve reaches 0.25 at 0.5 x 0.25 / u1 =
  // 0.4999924 and not at 0.5. The test's tolerance of 1e-9 would notice the difference, hence the
  // stored value here.
  const double u1 = 16384 / 65535.0;
  auto at = [u1](double u) {
    return u <= u1 ? 0.5 * u / u1 : 0.5 + 0.5 * (u - u1) / (1.0 - u1);
  };
  const double knots[5] = {0.0, at(0.25), at(0.5), at(0.75), 1.0};
  return nodesBetween(knots);
}

// The curve 0, 0, 1: 0 over the first half, so the table's first node is
// reached from device value 0 and the others at 5/8, 3/4 and 7/8.
std::vector<double> flatStartNodes() {
  const double knots[5] = {0.0, 0.625, 0.75, 0.875, 1.0};
  return nodesBetween(knots);
}

class NodeDevices : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodeDevices, FollowTheSourceTable) {
  const NodeCase &c = GetParam();
  std::vector<uint16_t> curves;
  for (int k = 0; k < 4; ++k)
    for (double u : c.curve) curves.push_back(uint16_t(std::lround(u * 65535)));
  int nodes = 1;
  for (int k = 0; k < 4; ++k) nodes *= c.grid;
  // Every node holds the same colour, because the expected positions follow from the input curves
  // and the grid size alone. Five points on four axes need 625 nodes, seven need 2401.
  const std::vector<uint16_t> clut(size_t(nodes) * 3, 0x8000);
  IccHeaderFields h;
  h.deviceClass = IccSig("prtr");
  h.colorSpace = IccSig("CMYK");
  h.connectionSpace = IccSig("Lab ");
  const std::string path = WriteTempFile(
      BuildProfile(h, {{IccSig("A2B0"),
                        Lut16Tag(4, 3, c.grid, curves, uint16_t(c.curve.size()),
                                 clut, LinearTables16(3, 2), 2)}}),
      "node_devices");
  Side side(path, 0, true);
  ASSERT_NE(side.get(), nullptr);
  const std::vector<double> expected =
      c.expected.empty() ? evenNodes() : c.expected;
  for (int channel = 0; channel < 4; ++channel) {
    double device[17];
    PreciseNodeDevices(side.get(), channel, 17, device);
    for (int n = 0; n <= 16; ++n)
      EXPECT_NEAR(device[n], expected[size_t(n)], 1e-9)
          << "channel " << channel << " node " << n;
    // The ends are compared exactly, unlike the nodes between them: the grid has to reach both
    // ends of the device range, and a last node just short of 1 would leave full ink outside it.
    EXPECT_EQ(device[0], 0.0);
    EXPECT_EQ(device[16], 1.0);
  }
}

// With the straight curve the table's nodes lie at quarters, and four steps between them are
// sixteenths, so following the table and even spacing give the same list. The falling curve is
// expected to get even steps too.
INSTANTIATE_TEST_SUITE_P(
    Curves, NodeDevices,
    ::testing::Values(
        NodeCase{"bent_five_points", {0.0, 0.25, 1.0}, 5, bentNodes()},
        // A table of 7 points: its 6 cells do not divide the grid's 16.
        NodeCase{"bent_seven_points", {0.0, 0.25, 1.0}, 7, {}},
        NodeCase{"straight", {0.0, 1.0}, 5, {}},
        NodeCase{"falling", {1.0, 0.5, 0.0}, 5, {}},
        NodeCase{"flat_start", {0.0, 0.0, 1.0}, 5, flatStartNodes()}),
    [](const ::testing::TestParamInfo<NodeCase> &p) {
      return std::string(p.param.name);
    });

// Sides keep no shared state: reading them on many threads at once gives
// what one thread gives.
TEST(ReadPreciseSide, ThreadsReadTheSameSides) {
  const std::string path = FograProfile();
  auto sample = [&path](std::vector<double> *out) {
    Side source(path, 1, true), destination(path, 1, false);
    // Runs on worker threads, so it returns early instead of asserting. The result then stays
    // empty and fails the comparison with `expected`, which has been checked not to be empty.
    if (!source.get() || !destination.get()) return;
    for (const auto &p : devicePoints(4)) {
      double xyz[3], device[4], black[3];
      PreciseDeviceToXYZ(source.get(), p.data(), xyz);
      PreciseXYZToDevice(destination.get(), xyz, device);
      out->insert(out->end(), xyz, xyz + 3);
      out->insert(out->end(), device, device + 4);
      PreciseBlackPoint(destination.get(), 1, black);
      out->insert(out->end(), black, black + 3);
    }
  };
  std::vector<double> expected;
  sample(&expected);
  ASSERT_FALSE(expected.empty());
  // Sized before the first thread starts and not resized afterwards, since each thread keeps a
  // pointer to its own element. The threads share only the path, which they read, and the results
  // are looked at after all have been joined.
  std::vector<std::vector<double>> results(6);
  std::vector<std::thread> threads;
  for (auto &r : results) threads.emplace_back(sample, &r);
  for (auto &t : threads) t.join();
  // Exact equality is right here, as the same calculation on the same points gives the same bits
  // on each thread unless one disturbs another.
  for (const auto &r : results) EXPECT_EQ(r, expected);
}

}  // namespace
