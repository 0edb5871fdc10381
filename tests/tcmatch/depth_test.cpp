// tcmatch convert at 16 bits: 16-bit PNG and TIFF matched through the
// library's 16-bit maps and written at their depth or --depth's, checked
// against Little CMS (its floating-point pipeline for the values, tificc -w16
// for what a dark ramp keeps) and read back with ImageMagick and tiffinfo.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <tuple>

#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSRGB = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");
const std::string kProPhoto = Icc("colord/ProPhotoRGB.icc");

// The 16-bit samples of an image as ImageMagick decodes them, in `map`
// order ("rgb", "rgba", "cmyk"); empty when it cannot.
std::vector<uint16_t> Samples16(const std::string &path, const std::string &map,
                                const TempDir &dir) {
  const std::string dump = dir / ".raw16";
  if (!Magick(Quote(path) + " -depth 16 -endian LSB " + map + ":" + Quote(dump),
              dir))
    return {};
  const std::vector<uint8_t> bytes = ReadBytes(dump);
  std::remove(dump.c_str());
  std::vector<uint16_t> samples(bytes.size() / 2);
  for (size_t k = 0; k < samples.size(); ++k)
    samples[k] = uint16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
  return samples;
}

std::string Identify(const std::string &path, const std::string &format,
                     const TempDir &dir) {
  return Shell(std::string(TCM_MAGICK_CONVERT) + " " + Quote(path) +
                   " -format " + Quote(format) + " info:",
               dir)
      .out;
}

// Bits/Sample as libtiff's tiffinfo reads it from a TIFF, or 0.
int TiffBits(const std::string &path, const TempDir &dir) {
  const std::string info =
      Shell(std::string(TCM_TIFFINFO) + " " + Quote(path), dir).out;
  const size_t at = info.find("Bits/Sample: ");
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 13);
}

size_t DistinctPixels(const std::vector<uint16_t> &rgb) {
  std::set<std::tuple<uint16_t, uint16_t, uint16_t>> seen;
  for (size_t k = 0; k + 2 < rgb.size(); k += 3)
    seen.emplace(rgb[k], rgb[k + 1], rgb[k + 2]);
  return seen.size();
}

class Depth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new TempDir;
    const TempDir &d = *files_;
    // Gradients whose levels are not multiples of 257; a dark ProPhoto ramp
    // (2048 levels, from just above black, where Little CMS's 16-bit curves
    // are sampled too coarsely to be a reference); an 8-bit photograph; a
    // 16-bit picture with a gradient alpha.
    ok_ = Magick("-size 300x40 gradient:#102030-#f0e0d0 -depth 16 PNG48:" +
                     Quote(d / "deep.png"),
                 d) &&
          Magick(Quote(d / "deep.png") + " -depth 16 -compress none " +
                     Quote(d / "deep.tif"),
                 d) &&
          Magick(Quote(d / "deep.png") +
                     " -depth 16 -interlace plane -compress none " +
                     Quote(d / "planes.tif"),
                 d) &&
          Shell(std::string(TCM_TIFFCP) + " -t -w 64 -l 32 " +
                    Quote(d / "deep.tif") + " " + Quote(d / "tiles.tif"),
                d)
                  .exitCode == 0 &&
          Magick(
              "-size 48x2048 gradient:#020202-#282018 -rotate 90 -type "
              "TrueColor -depth 16 -compress none " +
                  Quote(d / "dark.tif"),
              d) &&
          Magick(Quote(Photo("Garden.jpg")) + " -resize 160x -strip " +
                     Quote(d / "photo.png"),
                 d) &&
          Magick(
              "-size 200x30 gradient:#203040-#e0c0a0 \\( -size 200x30 "
              "gradient:white-#000010 \\) -alpha off -compose CopyOpacity "
              "-composite -depth 16 PNG64:" +
                  Quote(d / "alpha.png"),
              d);
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixtures could not be made"; }
  static std::string F(const std::string &name) { return *files_ / name; }

  RunResult Convert(std::vector<std::string> args) {
    args.insert(args.begin(), "convert");
    return Tool(args, out_);
  }

  static TempDir *files_;
  static bool ok_;
  TempDir out_;
};

TempDir *Depth::files_ = nullptr;
bool Depth::ok_ = false;

// The depth written: the input's unless --depth says otherwise; JPEG holds
// 8 bits, so 16-bit input goes to it rounded (with a note) and --depth 16
// to it is refused before anything is written.
TEST_F(Depth, WrittenAtTheInputsDepthOrTheOneAsked) {
  struct Case {
    const char *in, *out, *depth;
    int bits;  // 0: refused
    const char *note;
  };
  const Case cases[] = {
      {"deep.png", "a.png", "", 16, nullptr},
      {"deep.tif", "b.tif", "", 16, nullptr},
      {"deep.png", "c.tif", "8", 8, nullptr},
      {"deep.tif", "d.png", "8", 8, nullptr},
      {"photo.png", "e.png", "", 8, nullptr},
      {"photo.png", "f.tif", "16", 16, nullptr},
      {"deep.tif", "g.jpg", "", 8, "the 16-bit result is rounded to 8 bits"},
      {"deep.png", "h.jpg", "16", 0, "JPEG holds 8-bit samples only"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.in) + " to " + c.out + " depth " + c.depth);
    std::vector<std::string> args = {"-s",   kSRGB,   "-d",
                                     kAdobe, F(c.in), out_ / c.out};
    if (*c.depth) args.insert(args.begin(), {"--depth", c.depth});
    const RunResult run = Convert(args);
    if (c.note) {
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    }
    if (!c.bits) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_FALSE(Exists(out_ / c.out));
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (!c.note) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(Identify(out_ / c.out, "%z", out_), std::to_string(c.bits));
    if (std::string(c.out).find(".tif") != std::string::npos) {
      EXPECT_EQ(TiffBits(out_ / c.out, out_), c.bits);
    }
  }
  const RunResult twelve =
      Convert({"--depth", "12", F("deep.png"), out_ / "x.png"});
  EXPECT_NE(twelve.exitCode, 0);
  EXPECT_NE(twelve.err.find("--depth"), std::string::npos) << twelve.err;
  EXPECT_FALSE(Exists(out_ / "x.png"));
}

// 16-bit samples go through the 16-bit maps: on matrix/TRC pairs (per
// channel and curves-matrix-curves) the results are Little CMS's
// floating-point transform to within a few of 65535 levels (8-bit results
// widened would be up to 128 off), and most are no multiple of 257. sRGB
// into itself gives back every sample (where the floating-point inversion of
// its sampled curves is itself a few levels off).
TEST_F(Depth, MatchedAtSixteenBitsLikeTheFloatingPointPipeline) {
  struct Case {
    std::string source, destination;
    int worst;
  };
  const Case cases[] = {
      {kSRGB, kSRGB, 8},
      {kSRGB, kAdobe, 8},
      {kAdobe, kSRGB, 8},
      {kProPhoto, kSRGB, 8},
  };
  const std::vector<uint16_t> in = Samples16(F("deep.tif"), "rgb", out_);
  ASSERT_EQ(in.size(), size_t(300 * 40 * 3));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source + " to " + c.destination);
    for (const char *name : {"deep.png", "deep.tif"}) {
      SCOPED_TRACE(name);
      const std::string out = out_ / (std::string("m-") + name);
      const RunResult run =
          Convert({"-s", c.source, "-d", c.destination, F(name), out});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::vector<uint16_t> got = Samples16(out, "rgb", out_);
      ASSERT_EQ(got.size(), in.size());

      cmsHPROFILE src = cmsOpenProfileFromFile(c.source.c_str(), "r");
      cmsHPROFILE dst = cmsOpenProfileFromFile(c.destination.c_str(), "r");
      ASSERT_TRUE(src && dst);
      cmsHTRANSFORM t = cmsCreateTransform(
          src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
      cmsCloseProfile(src);
      cmsCloseProfile(dst);
      ASSERT_NE(t, nullptr);
      std::vector<float> f(in.size());
      for (size_t k = 0; k < in.size(); ++k) f[k] = float(in[k] / 65535.0);
      cmsDoTransform(t, f.data(), f.data(), cmsUInt32Number(in.size() / 3));
      cmsDeleteTransform(t);

      int worst = 0;
      size_t deep = 0;
      for (size_t k = 0; k < in.size(); ++k) {
        const long want =
            std::lround(std::clamp(double(f[k]), 0.0, 1.0) * 65535.0);
        worst = std::max(worst, int(std::labs(want - long(got[k]))));
        if (got[k] % 257) ++deep;
      }
      EXPECT_LE(worst, c.worst);
      if (c.source == c.destination) {
        EXPECT_TRUE(got == in);
      } else {
        EXPECT_GT(deep, in.size() * 9 / 10);
      }
    }
  }
}

// Separate planes and tiles at 16 bits: written back as they came, with the
// samples of the contiguous strip TIFF.
TEST_F(Depth, PlanesAndTilesAtSixteenBits) {
  ASSERT_EQ(Convert({"-s", kSRGB, "-d", kAdobe, F("deep.tif"), out_ / "c.tif"})
                .exitCode,
            0);
  const std::vector<uint16_t> want = Samples16(out_ / "c.tif", "rgb", out_);
  ASSERT_EQ(want.size(), size_t(300 * 40 * 3));
  for (const std::string name : {"planes.tif", "tiles.tif"}) {
    SCOPED_TRACE(name);
    const std::string out = out_ / ("o-" + name);
    const RunResult run = Convert({"-s", kSRGB, "-d", kAdobe, F(name), out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Samples16(out, "rgb", out_) == want);
    const std::string info =
        Shell(std::string(TCM_TIFFINFO) + " " + Quote(out), out_).out;
    EXPECT_NE(info.find(name == "tiles.tif"
                            ? "Tile Width: 64 Tile Length: 32"
                            : "Planar Configuration: separate image planes"),
              std::string::npos)
        << info;
    EXPECT_EQ(TiffBits(out, out_), 16);
  }
}

// A smooth dark ProPhoto ramp into sRGB keeps as many distinct colours as
// tificc keeps, at 16 bits and at 8 (where 8-bit matching of the rounded
// ramp lost a fifth of them).
TEST_F(Depth, DarkRampKeepsAsManyColoursAsTificc) {
  ASSERT_EQ(DistinctPixels(Samples16(F("dark.tif"), "rgb", out_)), 2048u);
  for (int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    const std::string depth = std::to_string(bits);
    const std::string ours = out_ / ("ours" + depth + ".tif");
    const std::string theirs = out_ / ("tificc" + depth + ".tif");
    ASSERT_EQ(Convert({"--depth", depth, "-s", kProPhoto, "-d", kSRGB,
                       F("dark.tif"), ours})
                  .exitCode,
              0);
    ASSERT_EQ(Shell(std::string(TCM_TIFICC) + " -w" + depth + " -n -t1 -i" +
                        Quote(kProPhoto) + " -o" + Quote(kSRGB) + " " +
                        Quote(F("dark.tif")) + " " + Quote(theirs),
                    out_)
                  .exitCode,
              0);
    EXPECT_EQ(TiffBits(ours, out_), bits);
    EXPECT_EQ(TiffBits(theirs, out_), bits);
    const size_t kept = DistinctPixels(Samples16(ours, "rgb", out_));
    const size_t tificc = DistinctPixels(Samples16(theirs, "rgb", out_));
    EXPECT_GE(kept, tificc);
    EXPECT_GT(tificc, bits == 16 ? 2000u : 100u);
  }
}

// The specified world takes 8-bit pixels only: 16-bit input is rounded,
// matched at 8 bits (with a note) and written at the depth asked, each
// 8-bit level widened to 16 (v * 257).
TEST_F(Depth, SpecifiedWorldMatchesAtEightBitsAndWritesTheDepthAsked) {
  const RunResult eight =
      Convert({"--specified", "--depth", "8", "-s", kSRGB, "-d", kAdobe,
               F("deep.tif"), out_ / "s8.tif"});
  ASSERT_EQ(eight.exitCode, 0) << eight.err;
  const RunResult sixteen = Convert({"--specified", "-s", kSRGB, "-d", kAdobe,
                                     F("deep.tif"), out_ / "s16.tif"});
  ASSERT_EQ(sixteen.exitCode, 0) << sixteen.err;
  EXPECT_NE(sixteen.err.find("16-bit samples matched at 8 bits"),
            std::string::npos)
      << sixteen.err;
  EXPECT_EQ(TiffBits(out_ / "s16.tif", out_), 16);
  const Raw narrow = MagickRaw(out_ / "s8.tif", "rgb", out_);
  const std::vector<uint16_t> wide = Samples16(out_ / "s16.tif", "rgb", out_);
  ASSERT_EQ(wide.size(), narrow.samples.size());
  ASSERT_FALSE(wide.empty());
  size_t widened = 0;
  for (size_t k = 0; k < wide.size(); ++k)
    if (wide[k] == narrow.samples[k] * 257) ++widened;
  EXPECT_EQ(widened, wide.size());
}

// 16-bit alpha comes back sample for sample, CMYK goes to a 16-bit TIFF,
// and the bytes are the same for every number of threads.
TEST_F(Depth, AlphaCmykAndThreadsAtSixteenBits) {
  for (const char *jobs : {"1", "2", "7"}) {
    SCOPED_TRACE(jobs);
    const std::string j = jobs;
    ASSERT_EQ(Convert({"-j", j, "-s", kSRGB, "-d", kAdobe, F("alpha.png"),
                       out_ / ("alpha" + j + ".png")})
                  .exitCode,
              0);
    ASSERT_EQ(Convert({"-j", j, "-s", kSRGB, "-d", kCmykPrinter, F("alpha.png"),
                       out_ / ("cmyk" + j + ".tif")})
                  .exitCode,
              0);
  }
  for (const std::string name : {"alpha", "cmyk"}) {
    const std::string ext = name == "alpha" ? ".png" : ".tif";
    const std::vector<uint8_t> one = ReadBytes(out_ / (name + "1" + ext));
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == ReadBytes(out_ / (name + "2" + ext))) << name;
    EXPECT_TRUE(one == ReadBytes(out_ / (name + "7" + ext))) << name;
  }
  const std::vector<uint16_t> in = Samples16(F("alpha.png"), "rgba", out_);
  const std::vector<uint16_t> out =
      Samples16(out_ / "alpha1.png", "rgba", out_);
  ASSERT_EQ(in.size(), size_t(200 * 30 * 4));
  ASSERT_EQ(out.size(), in.size());
  size_t deepAlpha = 0;
  for (size_t k = 3; k < in.size(); k += 4) {
    ASSERT_EQ(out[k], in[k]) << "alpha of pixel " << k / 4;
    if (in[k] % 257) ++deepAlpha;
  }
  EXPECT_GT(deepAlpha, size_t(100));
  EXPECT_EQ(Identify(out_ / "cmyk1.tif", "%z %[colorspace] %A", out_),
            "16 CMYK True");
  EXPECT_EQ(TiffBits(out_ / "cmyk1.tif", out_), 16);
}

// A 16-bit image is proofed at 16 bits: sRGB into Adobe RGB and back to the
// sRGB display loses nothing a ΔE76 of two decimals shows, where the same
// picture rounded to 8 bits, matched at 8, comes back up to half a unit off.
TEST_F(Depth, ProofOfASixteenBitImageAtSixteenBits) {
  ASSERT_TRUE(Magick(
      Quote(F("deep.tif")) + " -depth 8 " + Quote(out_ / "deep8.png"), out_));
  const std::regex stats(
      "mean ([0-9.]+), 95th percentile ([0-9.]+), worst ([0-9.]+)");
  for (const std::string &name : {F("deep.tif"), out_ / "deep8.png"}) {
    SCOPED_TRACE(name);
    const RunResult run = Tool({"proof", "--image", name, "-s", kSRGB, "-d",
                                kAdobe, out_ / "proof.png"},
                               out_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, stats)) << run.out;
    if (name == F("deep.tif")) {
      EXPECT_EQ(std::stod(m[3]), 0.0) << run.out;
    } else {
      EXPECT_GT(std::stod(m[1]), 0.05) << run.out;
    }
  }
}

}  // namespace
