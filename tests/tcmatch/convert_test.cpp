// tcmatch convert on real photographs and profiles: formats, the embedded
// profiles on both sides, alpha, planar TIFF, threads and CMYK JPEG. The
// results are read back with ImageMagick, not with tcmatch's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSRGB = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");

class Convert : public ::testing::Test {
 protected:
  // Fixtures made once from a mate-backgrounds photograph.
  static void SetUpTestSuite() {
    files_ = new TempDir;
    const TempDir &d = *files_;
    const std::string photo = Quote(Photo("Garden.jpg"));
    ok_ =
        Magick(photo + " -resize 240x -strip " + Quote(d / "photo.png"), d) &&
        Magick(photo + " -resize 240x +profile '*' -profile " + Quote(kSRGB) +
                   " " + Quote(d / "photo-srgb.png"),
               d) &&
        Magick(photo + " -resize 240x +profile '*' -profile " + Quote(kAdobe) +
                   " " + Quote(d / "photo-adobe.png"),
               d) &&
        Magick(photo + " -resize 240x -strip -compress none " +
                   Quote(d / "photo.tif"),
               d) &&
        Shell(std::string(TCM_TIFFCP) + " -p separate " +
                  Quote(d / "photo.tif") + " " + Quote(d / "photo-planar.tif"),
              d)
                .exitCode == 0 &&
        // Alpha rising from left to right over the photograph.
        Magick(Quote(d / "photo.png") +
                   " -alpha set -channel A -fx 'i/w' +channel " +
                   Quote(d / "photo-rgba.png"),
               d) &&
        Magick(Quote(d / "photo.png") + " -colorspace Gray -type Grayscale " +
                   Quote(d / "photo-gray.png"),
               d) &&
        Magick(Quote(d / "photo-gray.png") + " -type TrueColor PNG24:" +
                   Quote(d / "photo-gray-as-rgb.png"),
               d) &&
        Magick(Quote(d / "photo.png") +
                   " -colors 200 PNG8:" + Quote(d / "photo-palette.png"),
               d) &&
        Magick(Quote(d / "photo-palette.png") +
                   " PNG24:" + Quote(d / "photo-palette-as-rgb.png"),
               d) &&
        Magick(Quote(d / "photo.png") + " -colors 200 -type Palette " +
                   Quote(d / "photo-palette.tif"),
               d) &&
        Magick(Quote(d / "photo-palette.tif") +
                   " PNG24:" + Quote(d / "photo-palette-tif-as-rgb.png"),
               d) &&
        // Paper white on the left, black on the right.
        Magick("-size 16x8 xc:white xc:black +append " +
                   Quote(d / "white-black.png"),
               d);
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixtures could not be made"; }

  static std::string F(const std::string &name) { return *files_ / name; }

  // Converts and expects success, silently: standard error is no terminal
  // here, so no progress bar either.
  void Convert1(const std::vector<std::string> &args) {
    std::vector<std::string> full = {"convert"};
    full.insert(full.end(), args.begin(), args.end());
    RunResult run = Tool(full, out_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }

  static TempDir *files_;
  static bool ok_;
  TempDir out_;
};

TempDir *Convert::files_ = nullptr;
bool Convert::ok_ = false;

TEST_F(Convert, PhotoToCmykTiffEmbedsTheDestinationProfile) {
  Convert1({"-s", kSRGB, "-d", kCmykPrinter, F("photo.png"), out_ / "out.tif"});
  const Raw cmyk = MagickRaw(out_ / "out.tif", "cmyk", out_);
  EXPECT_EQ(cmyk.width, 240);
  EXPECT_EQ(cmyk.height, 150);
  EXPECT_EQ(cmyk.samples.size(), size_t(240 * 150 * 4));
  EXPECT_EQ(EmbeddedProfile(out_ / "out.tif", out_), ReadBytes(kCmykPrinter));
  // Only the output is left in the folder: no temporary files.
  EXPECT_EQ(out_.Files(), std::vector<std::string>{"out.tif"});
}

// Each output format carries the destination profile.
TEST_F(Convert, EveryFormatEmbedsTheDestinationProfile) {
  for (const char *name : {"out.png", "out.jpg", "out.tiff", "out.jpeg"}) {
    Convert1({"-s", kSRGB, "-d", kAdobe, F("photo.png"), out_ / name});
    EXPECT_EQ(EmbeddedProfile(out_ / name, out_), ReadBytes(kAdobe)) << name;
  }
  Convert1({"-s", kSRGB, "-d", kCmykPrinter, F("photo.png"), out_ / "c.jpg"});
  EXPECT_EQ(EmbeddedProfile(out_ / "c.jpg", out_), ReadBytes(kCmykPrinter));
}

TEST_F(Convert, SourceDefaultsToTheEmbeddedProfile) {
  Convert1({"-d", kCmykPrinter, F("photo-srgb.png"), out_ / "embedded.tif"});
  Convert1(
      {"-s", kSRGB, "-d", kCmykPrinter, F("photo.png"), out_ / "given.tif"});
  EXPECT_EQ(ReadBytes(out_ / "embedded.tif").size() > 0, true);
  EXPECT_EQ(MagickRaw(out_ / "embedded.tif", "cmyk", out_).samples,
            MagickRaw(out_ / "given.tif", "cmyk", out_).samples);
  // An embedded Adobe RGB profile is used as such, not taken for sRGB.
  Convert1({"-d", kCmykPrinter, F("photo-adobe.png"), out_ / "adobe.tif"});
  Convert1({"-s", kAdobe, "-d", kCmykPrinter, F("photo.png"),
            out_ / "adobe-given.tif"});
  EXPECT_EQ(MagickRaw(out_ / "adobe.tif", "cmyk", out_).samples,
            MagickRaw(out_ / "adobe-given.tif", "cmyk", out_).samples);
  EXPECT_NE(MagickRaw(out_ / "adobe.tif", "cmyk", out_).samples,
            MagickRaw(out_ / "given.tif", "cmyk", out_).samples);
  // -s overrides the embedded profile.
  Convert1({"-s", kSRGB, "-d", kCmykPrinter, F("photo-adobe.png"),
            out_ / "override.tif"});
  EXPECT_EQ(MagickRaw(out_ / "override.tif", "cmyk", out_).samples,
            MagickRaw(out_ / "given.tif", "cmyk", out_).samples);
}

// Paper white needs no ink and black much: CMYK comes out as ink amounts in
// TIFF and, read back by an independent decoder, in our CMYK JPEG.
TEST_F(Convert, CmykIsInkAmountsInTiffAndJpeg) {
  for (const char *name : {"wb.tif", "wb.jpg"}) {
    Convert1({"-s", kSRGB, "-d", kCmykPrinter, "-q", "100",
              F("white-black.png"), out_ / name});
    const Raw cmyk = MagickRaw(out_ / name, "cmyk", out_);
    ASSERT_EQ(cmyk.samples.size(), size_t(32 * 8 * 4)) << name;
    const uint8_t *white = &cmyk.samples[4 * (32 * 4 + 2)];
    const uint8_t *black = &cmyk.samples[4 * (32 * 4 + 29)];
    EXPECT_LT(white[0] + white[1] + white[2] + white[3], 16) << name;
    EXPECT_GT(black[3], 200) << name;
  }
}

TEST_F(Convert, CmykJpegIsReadTheRightWayRound) {
  Convert1({"-s", kSRGB, "-d", kCmykPrinter, "--compression", "none",
            F("photo.png"), out_ / "cmyk.tif"});
  // ImageMagick writes the CMYK TIFF as an Adobe (inverted) CMYK JPEG.
  ASSERT_TRUE(Magick(
      Quote(out_ / "cmyk.tif") + " -quality 98 " + Quote(out_ / "magick.jpg"),
      out_));
  Convert1({"-d", kSRGB, out_ / "cmyk.tif", out_ / "from-tif.png"});
  Convert1({"-d", kSRGB, out_ / "magick.jpg", out_ / "from-jpg.png"});
  const Raw a = MagickRaw(out_ / "from-tif.png", "rgb", out_);
  const Raw b = MagickRaw(out_ / "from-jpg.png", "rgb", out_);
  // Only JPEG's loss between them; inverted inks would differ by ~100.
  EXPECT_LT(MeanAbsDiff(a.samples, b.samples), 3.0);
  // Our own CMYK JPEG holds the same inks as the TIFF, as ImageMagick reads.
  Convert1({"-s", kSRGB, "-d", kCmykPrinter, "-q", "98", F("photo.png"),
            out_ / "ours.jpg"});
  EXPECT_LT(MeanAbsDiff(MagickRaw(out_ / "ours.jpg", "cmyk", out_).samples,
                        MagickRaw(out_ / "cmyk.tif", "cmyk", out_).samples),
            3.0);
}

TEST_F(Convert, AlphaIsKeptAsideAndPutBack) {
  const Raw in = MagickRaw(F("photo-rgba.png"), "rgba", out_);
  ASSERT_FALSE(in.samples.empty());
  Convert1({"-s", kSRGB, "-d", kAdobe, F("photo-rgba.png"), out_ / "a.png"});
  Convert1({"-s", kSRGB, "-d", kAdobe, F("photo.png"), out_ / "opaque.png"});
  const Raw png = MagickRaw(out_ / "a.png", "rgba", out_);
  const Raw opaque = MagickRaw(out_ / "opaque.png", "rgb", out_);
  ASSERT_EQ(png.samples.size(), in.samples.size());
  size_t alphaDiffers = 0, colourDiffers = 0, transparent = 0;
  for (size_t p = 0; p < in.samples.size() / 4; ++p) {
    alphaDiffers += png.samples[4 * p + 3] != in.samples[4 * p + 3];
    if (in.samples[4 * p + 3] == 0) ++transparent;
    for (int c = 0; c < 3; ++c)
      colourDiffers +=
          png.samples[4 * p + size_t(c)] != opaque.samples[3 * p + size_t(c)];
  }
  EXPECT_GT(transparent, 0u);
  EXPECT_EQ(alphaDiffers, 0u);
  // Alpha plays no part in the colours.
  EXPECT_EQ(colourDiffers, 0u);

  // A CMYK TIFF keeps it as an extra sample.
  Convert1(
      {"-s", kSRGB, "-d", kCmykPrinter, F("photo-rgba.png"), out_ / "a.tif"});
  const Raw tif = MagickRaw(out_ / "a.tif", "cmyka", out_);
  ASSERT_EQ(tif.samples.size(), in.samples.size() / 4 * 5);
  alphaDiffers = 0;
  for (size_t p = 0; p < in.samples.size() / 4; ++p)
    alphaDiffers += tif.samples[5 * p + 4] != in.samples[4 * p + 3];
  EXPECT_EQ(alphaDiffers, 0u);
}

TEST_F(Convert, PlanarTiffGivesTheSamePixelsAsContiguous) {
  Convert1(
      {"-s", kSRGB, "-d", kCmykPrinter, F("photo.tif"), out_ / "contig.tif"});
  Convert1({"-s", kSRGB, "-d", kCmykPrinter, F("photo-planar.tif"),
            out_ / "planar.tif"});
  const Raw contig = MagickRaw(out_ / "contig.tif", "cmyk", out_);
  ASSERT_FALSE(contig.samples.empty());
  EXPECT_EQ(MagickRaw(out_ / "planar.tif", "cmyk", out_).samples,
            contig.samples);
  // The planar file stays planar; CMYK planes back to RGB agree too.
  RunResult info = Shell("tiffinfo " + Quote(out_ / "planar.tif"), out_);
  EXPECT_NE(info.out.find("Planar Configuration: separate image planes"),
            std::string::npos)
      << info.out;
  Convert1({"-d", kSRGB, out_ / "contig.tif", out_ / "contig-back.png"});
  Convert1({"-d", kSRGB, out_ / "planar.tif", out_ / "planar-back.png"});
  EXPECT_EQ(MagickRaw(out_ / "planar-back.png", "rgb", out_).samples,
            MagickRaw(out_ / "contig-back.png", "rgb", out_).samples);
}

TEST_F(Convert, EightThreadsGiveTheSameBytesAsOne) {
  ASSERT_TRUE(Magick(
      Quote(Photo("Wood.jpg")) + " -resize 1280x " + Quote(out_ / "big.png"),
      out_));
  for (const char *ext : {"tif", "png"}) {
    const std::string one = out_ / (std::string("one.") + ext);
    const std::string eight = out_ / (std::string("eight.") + ext);
    const std::string dst = std::string(ext) == "tif" ? kCmykPrinter : kAdobe;
    Convert1({"-s", kSRGB, "-d", dst, "-j", "1", out_ / "big.png", one});
    Convert1({"-s", kSRGB, "-d", dst, "-j", "8", out_ / "big.png", eight});
    const std::vector<uint8_t> a = ReadBytes(one);
    EXPECT_GT(a.size(), 100000u);
    EXPECT_TRUE(a == ReadBytes(eight)) << ext;
  }
}

// On a terminal (a pseudo-terminal from util-linux's script) a progress bar
// runs to 100 % on standard error over the whole job: reading, matching and
// writing each take a third of it, so it shows figures in the first third
// (before anything is matched) and in the last (once all is matched); the
// result is the same file.
TEST_F(Convert, ProgressBarOnlyOnATerminal) {
  Convert1(
      {"-s", kSRGB, "-d", kCmykPrinter, F("photo.png"), out_ / "quiet.tif"});
  const std::string line = Quote(TCMATCH_BINARY) + " convert -s " +
                           Quote(kSRGB) + " -d " + Quote(kCmykPrinter) + " " +
                           Quote(F("photo.png")) + " " +
                           Quote(out_ / "tty.tif");
  RunResult run = Shell("script -qec " + Quote(line) + " /dev/null", out_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("converting ["), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("] 100%"), std::string::npos) << run.out;
  std::vector<int> shown;
  for (size_t at = run.out.find("] "); at != std::string::npos;
       at = run.out.find("] ", at + 1))
    shown.push_back(std::atoi(run.out.c_str() + at + 2));
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                          [](int p) { return p > 0 && p < 33; }));
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                          [](int p) { return p > 67 && p < 100; }));
  EXPECT_TRUE(ReadBytes(out_ / "tty.tif") == ReadBytes(out_ / "quiet.tif"));
}

TEST_F(Convert, GrayImageWithRgbProfileIsExpandedToRgb) {
  Convert1({"-s", kSRGB, "-d", kAdobe, F("photo-gray.png"), out_ / "g.png"});
  Convert1({"-s", kSRGB, "-d", kAdobe, F("photo-gray-as-rgb.png"),
            out_ / "rgb.png"});
  RunResult type =
      Shell(std::string(TCM_MAGICK_CONVERT) + " " + Quote(F("photo-gray.png")) +
                " -format %[channels] info:",
            out_);
  EXPECT_EQ(type.out.find("srgb"), std::string::npos) << type.out;
  EXPECT_EQ(MagickRaw(out_ / "g.png", "rgb", out_).samples,
            MagickRaw(out_ / "rgb.png", "rgb", out_).samples);
}

// Palette PNG and TIFF are matched as their RGB expansion, as ImageMagick
// expands them.
TEST_F(Convert, PaletteImagesAreExpandedToRgb) {
  const std::pair<const char *, const char *> cases[] = {
      {"photo-palette.png", "photo-palette-as-rgb.png"},
      {"photo-palette.tif", "photo-palette-tif-as-rgb.png"}};
  for (const auto &c : cases) {
    Convert1({"-s", kSRGB, "-d", kAdobe, F(c.first), out_ / "p.png"});
    Convert1({"-s", kSRGB, "-d", kAdobe, F(c.second), out_ / "rgb.png"});
    const Raw p = MagickRaw(out_ / "p.png", "rgb", out_);
    ASSERT_FALSE(p.samples.empty()) << c.first;
    EXPECT_EQ(p.samples, MagickRaw(out_ / "rgb.png", "rgb", out_).samples)
        << c.first;
  }
}

TEST_F(Convert, JpegPhotographInAndOut) {
  Convert1({"-s", kSRGB, "-d", kAdobe, Photo("FreshFlower.jpg"),
            out_ / "flower.jpg"});
  const Raw raw = MagickRaw(out_ / "flower.jpg", "rgb", out_);
  EXPECT_EQ(raw.width, 1600);
  EXPECT_EQ(raw.height, 1203);
}

// A 2.2 curve on the source side darkens the mid-tones.
TEST_F(Convert, InCurvesShapeTheResult) {
  Convert1({"-s", kSRGB, "-d", kAdobe, F("photo.png"), out_ / "plain.png"});
  Convert1({"-s", kSRGB, "-d", kAdobe, "--in-curves", "220,100,100,100,100",
            F("photo.png"), out_ / "curved.png"});
  const Raw plain = MagickRaw(out_ / "plain.png", "rgb", out_);
  const Raw curved = MagickRaw(out_ / "curved.png", "rgb", out_);
  ASSERT_EQ(plain.samples.size(), curved.samples.size());
  double p = 0, c = 0;
  for (size_t i = 0; i < plain.samples.size(); ++i) {
    p += plain.samples[i];
    c += curved.samples[i];
  }
  EXPECT_LT(c, 0.8 * p);
}

}  // namespace
