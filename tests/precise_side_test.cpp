// Profile sides at full precision against Little CMS's floating-point
// pipeline: the tag chains, device to XYZ and back, the media white, the
// black points, and damaged lutAtoBType / lutBtoAType tags.
#include "readers/precise_side.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "readers/lut_ab_reader.h"
#include "readers/precise_curve.h"
#include "readers/precise_lut_reader.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"

namespace {

// ---------------------------------------------------------------------------
// Little CMS references.

struct LcmsProfile {
  // Stays null when the profile could not be opened, so each test asserts on it before use, or, as
  // lutTags does, skips the profile.
  cmsHPROFILE h = nullptr;
  // Takes ownership of the handle: the wrapper closes it, so the caller must not close it too or
  // wrap the same handle twice.
  explicit LcmsProfile(cmsHPROFILE p) : h(p) {}
  explicit LcmsProfile(const std::string &path)
      : h(cmsOpenProfileFromFile(path.c_str(), "r")) {}
  ~LcmsProfile() {
    if (h) cmsCloseProfile(h);
  }
  // Copying is off because two wrappers around one handle would close it twice.
  LcmsProfile(const LcmsProfile &) = delete;
  LcmsProfile &operator=(const LcmsProfile &) = delete;
};

// Owns one Little CMS transform. The tests declare it after the profiles it joins, so scope exit
// deletes the transform first and closes the profiles afterwards.
struct LcmsTransform {
  cmsHTRANSFORM h = nullptr;
  // Null is accepted: WrittenV4 passes nullptr at intents where it has no inverse to compare, and
  // then tests `h` in its loop.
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
  // The handle goes to the caller, which wraps it in LcmsProfile. The version is lowered before
  // any transform is made, since Little CMS looks at the profile version when it builds the link.
  cmsHPROFILE h = cmsCreateXYZProfile();
  cmsSetProfileVersion(h, 2.1);
  return h;
}

// Picks the double-precision pixel format that toLcmsDevice and fromLcmsDevice fill and read. The
// three functions branch on the same colour spaces, so a new space has to be added to each of
// them.
cmsUInt32Number deviceFormat(cmsHPROFILE h) {
  switch (cmsGetColorSpace(h)) {
    case cmsSigCmykData:
      return TYPE_CMYK_DBL;
    case cmsSigLabData:
      return TYPE_Lab_DBL;
    // Other spaces are taken as three-channel RGB. The tests that compare channel counts would
    // stop a profile with another number of channels.
    default:
      return TYPE_RGB_DBL;
  }
}

// Device values in 0..1 to what Little CMS's double formats hold: ink in
// percent for CMYK, L*a*b* for Lab (the 8-bit encoding L* = 100 v,
// a* = 255 v - 128), 0..1 for RGB.
void toLcmsDevice(cmsColorSpaceSignature space, const double *v, double *out) {
  // With v = 0.5 everywhere, CMYK gives 50 percent ink, Lab gives L* = 50 and a* = b* = -0.5, and
  // RGB stays 0.5. Only as many entries are written as the space has channels, so callers that go
  // on to read four must clear `out` themselves.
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

// The inverse of toLcmsDevice, followed by a clamp. Little CMS's double output can lie slightly
// outside the range, while the values it is compared with are device values in 0..1.
void fromLcmsDevice(cmsColorSpaceSignature space, const double *v,
                    double *out) {
  if (space == cmsSigCmykData) {
    for (int c = 0; c < 4; ++c) out[c] = v[c] / 100.0;
  } else if (space == cmsSigLabData) {
    out[0] = v[0] / 100.0;
    out[1] = (v[1] + 128.0) / 255.0;
    out[2] = (v[2] + 128.0) / 255.0;
  } else {
    for (int c = 0; c < 3; ++c) out[c] = v[c];
  }
  // Clamps four entries even for three-channel spaces, so `out` must have room for four doubles
  // and callers start it from zeros to give the fourth a defined value.
  for (int c = 0; c < 4; ++c) out[c] = std::clamp(out[c], 0.0, 1.0);
}

// Device points: a lattice with both ends of every axis, and random ones.
std::vector<std::vector<double>> devicePoints(int channels) {
  std::vector<std::vector<double>> points;
  // Three channels give 9 x 9 x 9 = 729 lattice points and four give 5 x 5 x 5 x 5 = 625. Other
  // counts do not fit: `total` is the number of steps to the power of the channels only for 3 and
  // 4.
  const int steps = channels == 3 ? 9 : 5;
  const int total = channels == 3 ? 9 * 9 * 9 : 5 * 5 * 5 * 5;
  for (int i = 0; i < total; ++i) {
    std::vector<double> p(static_cast<size_t>(channels));
    int rest = i;
    for (int c = 0; c < channels; ++c) {
      // The digits of i in base `steps` are the lattice coordinates, first channel fastest. For
      // three channels i = 10 has the digits 1, 1, 0, giving the point (0.125, 0.125, 0). Dividing
      // by steps - 1 puts the last digit at exactly 1.0.
      p[size_t(c)] = (rest % steps) / double(steps - 1);
      rest /= steps;
    }
    points.push_back(p);
  }
  // The seed is fixed, so repeated calls in one run return identical points. The allocation and
  // thread tests rely on this when they compare whole result vectors with ==.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 2000; ++i) {
    std::vector<double> p(static_cast<size_t>(channels));
    for (double &v : p) v = u(rng);
    points.push_back(p);
  }
  return points;
}

// The largest absolute difference over n entries. Callers fold it into a running `worst`, so that
// one expectation covers thousands of points instead of one message for each.
double maxAbsDiff(const double *a, const double *b, int n) {
  double d = 0.0;
  for (int i = 0; i < n; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// Opens a profile and reads one direction of it: device to XYZ when `source` is true, XYZ to
// device when false. A failure to open and a refusal to read both leave get() null, so tests that
// expect a side assert on it, and tests of refused tags check that it is null.
class Side {
 public:
  Side(const std::string &path, int32_t intent, bool source) : profile_(path) {
    if (profile_.ok()) side_ = ReadPreciseSide(profile_.ref(), intent, source);
  }
  // The side is freed in the destructor body, before the member profile_ is destroyed, so the
  // profile outlives the side read from it.
  ~Side() {
    if (side_) FreePreciseSide(side_);
  }
  Side(const Side &) = delete;
  Side &operator=(const Side &) = delete;
  // The pointer is borrowed: it is valid only while this Side lives and must not be passed to
  // FreePreciseSide.
  const PreciseSide *get() const { return side_; }

 private:
  ScopedProfile profile_;
  PreciseSide *side_ = nullptr;
};

std::string demoProfile(const std::string &name) {
  return std::string(TCM_DEMO_PROFILE_DIR) + "/" + name;
}

// ---------------------------------------------------------------------------
// Real profiles, both directions, against Little CMS's unoptimised
// double-precision transforms to and from XYZ.

struct ProfileCase {
  std::string path;
  // The ICC rendering intent: 0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute
  // colorimetric. The same numbers go to Little CMS by a plain cast.
  int32_t intent;
};

std::string caseName(const testing::TestParamInfo<ProfileCase> &info) {
  // The last two path components: colord's and Ghostscript's sRGB differ.
  const std::string &path = info.param.path;
  // The second search starts just before the last slash. For "x/colord/sRGB.icc" it finds the
  // slash ahead of "colord", and the name becomes colord_sRGB_icc_intent0. For "written/v4_cmyk"
  // it finds nothing, and npos + 1 wraps to 0, which keeps the whole string.
  const size_t slash = path.rfind('/');
  std::string name = path.substr(path.rfind('/', slash - 1) + 1);
  // GoogleTest takes only letters, digits and underscores in parameter names, and needs them
  // unique within a suite. The cast to unsigned char is needed because isalnum is undefined for
  // negative values.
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
      demoProfile("rgb-printer.icc"),
      demoProfile("cmyk-printer.icc"),
  };
  std::vector<ProfileCase> cases;
  for (const std::string &p : paths)
    for (int32_t intent : {0, 1, 2}) cases.push_back({p, intent});
  return cases;
}

class RealProfileSide : public testing::TestWithParam<ProfileCase> {};

// Sends the same device points through Little CMS and through PreciseDeviceToXYZ, and keeps the
// largest XYZ difference. Little CMS gets them in its own units from toLcmsDevice, while the side
// takes the 0..1 values directly.
TEST_P(RealProfileSide, DeviceToXyzMatchesLittleCms) {
  const ProfileCase &c = GetParam();
  LcmsProfile lcms(c.path);
  ASSERT_TRUE(lcms.h) << c.path;
  LcmsProfile xyz(xyzReference());
  // NOOPTIMIZE keeps Little CMS from replacing the pipeline by a resampled table or an integer
  // shortcut, whose error could hide a real difference. NOCACHE makes it evaluate each pixel
  // instead of reusing the previous result.
  LcmsTransform forward(cmsCreateTransform(
      lcms.h, deviceFormat(lcms.h), xyz.h, TYPE_XYZ_DBL,
      cmsUInt32Number(c.intent), cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  ASSERT_TRUE(forward.h);
  Side side(c.path, c.intent, true);
  ASSERT_TRUE(side.get());
  const int channels = PreciseDeviceChannels(side.get());
  // Checked before the loop because the buffers below hold four channels and devicePoints is built
  // for three or four.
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

// Checks XYZ to device on colours the device can produce: device points are turned into XYZ by
// Little CMS, and that one XYZ value goes to both inverses. The forward step therefore adds no
// difference of its own.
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
  // The forward link stays relative colorimetric whatever the case's intent. It only supplies XYZ
  // inputs and, for byColour, the yardstick for both results, so it has to be the same for both
  // but need not match the intent under test.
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
    // Both device results pass through the same forward transform, so the difference is then in
    // XYZ. On a curve that is 0 from 0 to 0.1, device values 0.02 and 0.08 are equally right
    // answers and give the same colour, though they differ by 0.06.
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

}  // namespace
