// Gray photographs with gray profiles (Ghostscript's, icc-profiles-free's
// with an XYZ and with a Lab connection space, version 4 parametric ones):
// converted to RGB and CMYK as Little CMS's unoptimised transform converts
// them, from an embedded profile as from -s, in the precise and the
// specified world.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>

#include "file_bytes.h"
#include "support/icc_writer.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSrgb = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");
const std::string kGhostscriptGray = Icc("ghostscript/sgray.icc");

// The tag data of `signature` in a profile file.
Bytes TagData(const Bytes &profile, const char (&signature)[5]) {
  const uint32_t count = ReadBE32At(profile, 128);
  for (uint32_t k = 0; k < count; ++k) {
    const size_t e = 132 + 12 * size_t(k);
    if (ReadBE32At(profile, e) != IccSig(signature)) continue;
    const size_t at = ReadBE32At(profile, e + 4);
    return Bytes(profile.begin() + long(at),
                 profile.begin() + long(at + ReadBE32At(profile, e + 8)));
  }
  return {};
}

Bytes GrayProfile(uint32_t version, const Bytes &curve) {
  IccHeaderFields h;
  h.colorSpace = IccSig("GRAY");
  h.version = version;
  return BuildProfile(h, {{IccSig("wtpt"), XyzTag(0.9642, 1.0, 0.8249)},
                          {IccSig("kTRC"), curve}});
}

// Every gray level, twice.
std::vector<uint8_t> Ramp() {
  std::vector<uint8_t> g;
  for (int r = 0; r < 2; ++r)
    for (int v = 0; v < 256; ++v) g.push_back(uint8_t(v));
  return g;
}

// Little CMS's transform of 8-bit gray through `gray` into `destination`
// (relative colorimetric, no optimisation: its own double-precision
// pipeline), in 8 bits; CMYK as ink amounts.
std::vector<uint8_t> LcmsGray(const std::string &gray,
                              const std::string &destination,
                              const std::vector<uint8_t> &levels, bool *cmyk) {
  cmsHPROFILE in = cmsOpenProfileFromFile(gray.c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile(destination.c_str(), "r");
  *cmyk = cmsGetColorSpace(out) == cmsSigCmykData;
  cmsHTRANSFORM t =
      cmsCreateTransform(in, TYPE_GRAY_8, out, *cmyk ? TYPE_CMYK_8 : TYPE_RGB_8,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  std::vector<uint8_t> result(levels.size() * (*cmyk ? 4 : 3));
  if (t)
    cmsDoTransform(t, levels.data(), result.data(),
                   cmsUInt32Number(levels.size()));
  if (t) cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return t ? result : std::vector<uint8_t>{};
}

// Device values through `profile` to Lab (relative colorimetric), as Little
// CMS evaluates it.
std::vector<cmsCIELab> LabOf(const std::string &profile,
                             const std::vector<uint8_t> &samples, bool cmyk) {
  cmsHPROFILE in = cmsOpenProfileFromFile(profile.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM t =
      cmsCreateTransform(in, cmyk ? TYPE_CMYK_8 : TYPE_RGB_8, lab, TYPE_Lab_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  std::vector<cmsCIELab> out(samples.size() / (cmyk ? 4 : 3));
  cmsDoTransform(t, samples.data(), out.data(), cmsUInt32Number(out.size()));
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(in);
  return out;
}

class Gray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new TempDir;
    const TempDir &d = *files_;
    const Bytes srgb = ReadBytes(kSrgb);
    // sRGB's own curve, as a version 4 parametric curve and as sRGB.icc's
    // tag.
    ok_ = WriteFile(
              d / "srgb-para.icc",
              GrayProfile(0x04200000, ParaTag(3, {2.4, 1 / 1.055, 0.055 / 1.055,
                                                  1 / 12.92, 0.04045}))) &&
          WriteFile(d / "srgb-trc.icc",
                    GrayProfile(0x02100000, TagData(srgb, "rTRC"))) &&
          WriteFile(d / "ramp.gray", Ramp()) &&
          Magick("-size 256x2 -depth 8 gray:" + Quote(d / "ramp.gray") + " " +
                     Quote(d / "ramp.png"),
                 d) &&
          // A photograph in gray with Ghostscript's profile embedded, as
          // JPEG and TIFF.
          Magick(Quote(Photo("LadyBird.jpg")) +
                     " -resize 200x -colorspace Gray -strip -profile " +
                     Quote(kGhostscriptGray) + " " + Quote(d / "gray.jpg"),
                 d) &&
          Magick(Quote(d / "gray.jpg") + " -compress none " +
                     Quote(d / "gray.tif"),
                 d) &&
          Magick(Quote(d / "gray.jpg") + " -strip " + Quote(d / "untagged.png"),
                 d);
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixtures could not be made"; }
  static std::string F(const std::string &name) { return *files_ / name; }

  // The samples of converting `in`, as ImageMagick reads the result back.
  Raw Convert(const std::vector<std::string> &options, const std::string &in,
              const std::string &destination, bool cmyk) {
    std::vector<std::string> args = {"convert", "--quiet", "-d", destination};
    args.insert(args.end(), options.begin(), options.end());
    const std::string out = out_ / (cmyk ? "out.tif" : "out.png");
    args.insert(args.end(), {in, out});
    const RunResult run = Tool(args, out_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return MagickRaw(out, cmyk ? "cmyk" : "rgb", out_);
  }

  static TempDir *files_;
  static bool ok_;
  TempDir out_;
};

TempDir *Gray::files_ = nullptr;
bool Gray::ok_ = false;

// Every gray level through each gray profile into RGB and the CMYK printer
// comes out as Little CMS's double-precision pipeline gives it, measured in
// the destination's Lab: in the precise world (the default) within rounding,
// except at the darkest levels of a linear gray curve (gamma 1), where the
// precise world's grid, evenly spaced in device values, is too coarse; in
// the specified world within its 33-point grid's reach.
TEST_F(Gray, EveryLevelAsLittleCmsConvertsIt) {
  struct Case {
    std::string profile;
    double preciseMean, preciseWorst;  // bounds on the ΔE76 from Little CMS
  };
  const Case cases[] = {
      {kGhostscriptGray, 0.1, 1.0},
      {Icc("Gray-CIE_L.icc"), 0.1, 1.5},  // Lab connection space
      {F("srgb-para.icc"), 0.1, 1.0},     // version 4, parametric
      {F("srgb-trc.icc"), 0.1, 1.0},
      {Icc("Gray.icc"), 0.25, 8.0},                 // gamma 1
      {Icc("ghostscript/ps_gray.icc"), 0.25, 8.0},  // gamma 1, version 4
  };
  const std::vector<uint8_t> levels = Ramp();
  for (const Case &c : cases)
    for (const std::string &destination : {kSrgb, kAdobe, kCmykPrinter})
      for (const bool specified : {false, true}) {
        SCOPED_TRACE(c.profile + " -> " + destination +
                     (specified ? ", specified" : ", precise"));
        bool cmyk = false;
        const std::vector<uint8_t> expected =
            LcmsGray(c.profile, destination, levels, &cmyk);
        ASSERT_FALSE(expected.empty());
        std::vector<std::string> options = {"-s", c.profile};
        if (specified) options.push_back("--specified");
        const Raw got = Convert(options, F("ramp.png"), destination, cmyk);
        ASSERT_EQ(got.samples.size(), expected.size());
        const std::vector<cmsCIELab> a = LabOf(destination, got.samples, cmyk);
        const std::vector<cmsCIELab> b = LabOf(destination, expected, cmyk);
        double sum = 0, worst = 0;
        for (size_t k = 0; k < a.size(); ++k) {
          const double d = cmsDeltaE(&a[k], &b[k]);
          sum += d;
          worst = std::max(worst, d);
        }
        EXPECT_LT(sum / double(a.size()), specified ? 2.0 : c.preciseMean);
        EXPECT_LT(worst, specified ? 8.0 : c.preciseWorst);
      }
}

// A gray curve that is sRGB's own (sRGB.icc's rTRC) into sRGB.icc: the
// colorants of the stand-in sum to the white as sRGB's do, so each level v
// comes out as the neutral (v, v, v).
TEST_F(Gray, SrgbCurveIntoSrgbKeepsEveryLevel) {
  const Raw got =
      Convert({"-s", F("srgb-trc.icc")}, F("ramp.png"), kSrgb, false);
  const std::vector<uint8_t> levels = Ramp();
  ASSERT_EQ(got.samples.size(), 3 * levels.size());
  for (size_t k = 0; k < levels.size(); ++k)
    for (size_t c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(int(got.samples[3 * k + c]) - int(levels[k])), 1)
          << "level " << int(levels[k]);
}

// The profile embedded in a gray JPEG or TIFF is its source, as -s would
// be; an untagged gray image is still taken as sRGB (its levels as R = G =
// B), with a note.
TEST_F(Gray, EmbeddedGrayProfileIsTheSource) {
  for (const std::string &destination : {kAdobe, kCmykPrinter}) {
    SCOPED_TRACE(destination);
    const bool cmyk = destination == kCmykPrinter;
    const Raw given =
        Convert({"-s", kGhostscriptGray}, F("gray.jpg"), destination, cmyk);
    ASSERT_FALSE(given.samples.empty());
    EXPECT_TRUE(Convert({}, F("gray.jpg"), destination, cmyk).samples ==
                given.samples);
    EXPECT_TRUE(Convert({}, F("gray.tif"), destination, cmyk).samples ==
                given.samples);
    EXPECT_FALSE(
        Convert({"-s", kSrgb}, F("gray.jpg"), destination, cmyk).samples ==
        given.samples);
  }
  const RunResult untagged =
      Tool({"convert", "-d", kAdobe, F("untagged.png"), out_ / "u.png"}, out_);
  EXPECT_EQ(untagged.exitCode, 0) << untagged.err;
  EXPECT_NE(untagged.err.find("no embedded profile; taken as sRGB"),
            std::string::npos)
      << untagged.err;
}

// A gray profile is a source only; one without a gray curve cannot be made
// into RGB; an RGB image is no gray profile's.
TEST_F(Gray, WhatCannotBeDoneIsSaid) {
  Bytes noCurve = ReadBytes(kGhostscriptGray);
  // The kTRC entry renamed: the profile has no gray curve.
  for (size_t e = 132; e + 12 <= noCurve.size(); e += 12)
    if (ReadBE32At(noCurve, e) == IccSig("kTRC")) {
      WriteBE32At(noCurve, e, IccSig("kTRX"));
      break;
    }
  ASSERT_TRUE(WriteFile(out_ / "no-curve.icc", noCurve));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"-s", out_ / "no-curve.icc", "-d", kSrgb, F("ramp.png")},
       "no-curve.icc: a gray profile without a gray curve (kTRC)"},
      {{"-s", kSrgb, "-d", kGhostscriptGray, F("ramp.png")},
       "sgray.icc: a gray profile is taken only as a source"},
      {{"-s", kGhostscriptGray, "-d", kSrgb, Photo("LadyBird.jpg")},
       "LadyBird.jpg: an RGB image, but the source profile"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(out_ / "out.png");
    const RunResult run = Tool(args, out_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(Exists(out_ / "out.png"));
  }
}

// A gray photograph proofs through its gray profile: into sRGB on the sRGB
// display the precise proof differs from the original by rounding only.
TEST_F(Gray, GrayPhotographProofs) {
  const RunResult run =
      Tool({"proof", "-d", kSrgb, "--image", F("gray.jpg"), out_ / "proof.png"},
           out_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("original to proof: mean 0.0"), std::string::npos)
      << run.out;
}

}  // namespace
