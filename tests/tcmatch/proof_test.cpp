// tcmatch proof, run as a user runs it: the picture's layout, what its
// colour-difference statistics say, and that they agree with Little CMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "tool_run.h"

namespace {

using namespace tcmatch_test;

const std::string kSrgb = Icc("sRGB.icc");

// ---------------------------------------------------------------------------
// Reading the picture back.

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;  // the inside of a frame
};

struct Picture {
  Raw raw;
  const uint8_t *at(int x, int y) const {
    return raw.samples.data() + 3 * (size_t(y) * size_t(raw.width) + size_t(x));
  }
  bool white(int x, int y) const {
    const uint8_t *p = at(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  }
  bool grey(int x, int y, int level) const {
    const uint8_t *p = at(x, y);
    return p[0] == level && p[1] == level && p[2] == level;
  }
};

// The panels: rectangles framed by a one-pixel line of one grey level with
// the white background outside it, at least 40 pixels tall. The chart's own
// patch borders and the scale bar do not qualify (colour inside and out, or
// too short).
std::vector<Rect> FramedPanels(const Picture &pic) {
  struct Run {
    int x, y0, y1, level;
  };
  std::vector<Run> lefts, rights;
  const int w = pic.raw.width, h = pic.raw.height;
  for (int side = 0; side < 2; ++side) {
    const int out = side == 0 ? -1 : 1;
    for (int x = 1; x + 1 < w; ++x) {
      int y = 0;
      while (y < h) {
        const int level = pic.at(x, y)[0];
        if (level == 255 || !pic.grey(x, y, level) || !pic.white(x + out, y)) {
          ++y;
          continue;
        }
        int end = y;
        while (end < h && pic.grey(x, end, level) && pic.white(x + out, end))
          ++end;
        if (end - y >= 40)
          (side == 0 ? lefts : rights).push_back({x, y, end - 1, level});
        y = end;
      }
    }
  }
  std::vector<Rect> panels;
  for (const Run &l : lefts) {
    for (const Run &r : rights) {
      if (r.x <= l.x + 1 || r.y0 != l.y0 || r.y1 != l.y1 || r.level != l.level)
        continue;
      bool top = true;
      for (int x = l.x; x <= r.x && top; ++x)
        top = pic.grey(x, l.y0, l.level) && pic.grey(x, l.y1, l.level);
      if (!top) continue;
      panels.push_back({l.x + 1, l.y0 + 1, r.x - l.x - 1, l.y1 - l.y0 - 1});
      break;
    }
  }
  std::sort(panels.begin(), panels.end(),
            [](const Rect &a, const Rect &b) { return a.x < b.x; });
  return panels;
}

std::vector<uint8_t> PanelPixels(const Picture &pic, const Rect &r) {
  std::vector<uint8_t> out;
  for (int y = r.y; y < r.y + r.height; ++y)
    out.insert(out.end(), pic.at(r.x, y), pic.at(r.x + r.width, y));
  return out;
}

struct Stats {
  double mean = -1, p95 = -1, worst = -1;
};

bool ParseStats(const std::string &out, Stats *s) {
  std::smatch m;
  const std::regex line(
      "mean ([0-9.]+), 95th percentile ([0-9.]+), worst ([0-9.]+)");
  if (!std::regex_search(out, m, line)) return false;
  s->mean = std::stod(m[1]);
  s->p95 = std::stod(m[2]);
  s->worst = std::stod(m[3]);
  return true;
}

// ---------------------------------------------------------------------------
// Little CMS.

// The few Little CMS functions these tests use.
struct LittleCms {
  decltype(&cmsCreate_sRGBProfile) create_sRGBProfile = cmsCreate_sRGBProfile;
  decltype(&cmsCreateLab4Profile) createLab4Profile = cmsCreateLab4Profile;
  decltype(&cmsOpenProfileFromFile) openProfileFromFile =
      cmsOpenProfileFromFile;
  decltype(&cmsGetColorSpace) getColorSpace = cmsGetColorSpace;
  decltype(&cmsCloseProfile) closeProfile = cmsCloseProfile;
  decltype(&cmsCreateTransform) createTransform = cmsCreateTransform;
  decltype(&cmsDoTransform) doTransform = cmsDoTransform;
  decltype(&cmsDeleteTransform) deleteTransform = cmsDeleteTransform;
  decltype(&cmsDeltaE) deltaE = cmsDeltaE;
  decltype(&cmsCIE2000DeltaE) deltaE2000 = cmsCIE2000DeltaE;
};

const LittleCms &Lcms() {
  static const LittleCms lcms;
  return lcms;
}

// Standard sRGB (Little CMS's built-in description) to CIELAB relative to
// D50, in double precision.
std::vector<cmsCIELab> LabOf(const std::vector<uint8_t> &rgb) {
  const LittleCms &lcms = Lcms();
  cmsHPROFILE srgb = lcms.create_sRGBProfile();
  cmsHPROFILE lab = lcms.createLab4Profile(nullptr);
  cmsHTRANSFORM t =
      lcms.createTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  std::vector<cmsCIELab> out(rgb.size() / 3);
  lcms.doTransform(t, rgb.data(), out.data(), cmsUInt32Number(out.size()));
  lcms.deleteTransform(t);
  lcms.closeProfile(lab);
  lcms.closeProfile(srgb);
  return out;
}

// Mean, nearest-rank 95th percentile and maximum of the ΔE76 (or, with
// `de2000`, CIEDE2000) of two sets of sRGB pixels.
Stats DeltaEStats(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b,
                  bool de2000 = false) {
  const LittleCms &lcms = Lcms();
  const std::vector<cmsCIELab> la = LabOf(a), lb = LabOf(b);
  std::vector<double> d(la.size());
  double sum = 0;
  for (size_t i = 0; i < d.size(); ++i)
    sum += d[i] = de2000 ? lcms.deltaE2000(&la[i], &lb[i], 1, 1, 1)
                         : lcms.deltaE(&la[i], &lb[i]);
  std::sort(d.begin(), d.end());
  Stats s;
  s.mean = sum / double(d.size());
  s.p95 = d[size_t(std::ceil(0.95 * double(d.size()))) - 1];
  s.worst = d.back();
  return s;
}

// The soft proof as Little CMS makes it: sRGB.icc → destination with
// `intent`, then destination → sRGB.icc relative colorimetric, both in 8 bits.
std::vector<uint8_t> LcmsProof(const std::vector<uint8_t> &rgb,
                               const std::string &destination, int intent) {
  const LittleCms &lcms = Lcms();
  cmsHPROFILE srgb = lcms.openProfileFromFile(kSrgb.c_str(), "r");
  cmsHPROFILE dst = lcms.openProfileFromFile(destination.c_str(), "r");
  const bool cmyk = lcms.getColorSpace(dst) == cmsSigCmykData;
  const cmsUInt32Number format = cmyk ? TYPE_CMYK_8 : TYPE_RGB_8;
  cmsHTRANSFORM there = lcms.createTransform(srgb, TYPE_RGB_8, dst, format,
                                             cmsUInt32Number(intent), 0);
  cmsHTRANSFORM back = lcms.createTransform(dst, format, srgb, TYPE_RGB_8,
                                            INTENT_RELATIVE_COLORIMETRIC, 0);
  const size_t n = rgb.size() / 3;
  std::vector<uint8_t> device(n * (cmyk ? 4 : 3)), out(rgb.size());
  lcms.doTransform(there, rgb.data(), device.data(), cmsUInt32Number(n));
  lcms.doTransform(back, device.data(), out.data(), cmsUInt32Number(n));
  lcms.deleteTransform(back);
  lcms.deleteTransform(there);
  lcms.closeProfile(dst);
  lcms.closeProfile(srgb);
  return out;
}

// ---------------------------------------------------------------------------
// Fixtures.

// Writes 8-bit RGB samples as a truecolour PNG, through ImageMagick.
std::string WritePng(const std::vector<uint8_t> &rgb, int width, int height,
                     const TempDir &dir, const std::string &name) {
  const std::string raw = dir / (name + ".rgb");
  {
    std::ofstream f(raw, std::ios::binary);
    f.write(reinterpret_cast<const char *>(rgb.data()),
            std::streamsize(rgb.size()));
  }
  const std::string png = dir / (name + ".png");
  const auto run =
      Shell(std::string(TCM_MAGICK_CONVERT) + " -size " +
                std::to_string(width) + "x" + std::to_string(height) +
                " -depth 8 rgb:" + Quote(raw) + " PNG24:" + Quote(png),
            dir);
  std::remove(raw.c_str());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return png;
}

constexpr int kW = 96, kH = 64;

// A grey ramp in the top quarter, random colours below.
std::vector<uint8_t> MixedColours() {
  std::vector<uint8_t> rgb;
  std::mt19937 rng(1931);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k)
        rgb.push_back(y < kH / 4 ? uint8_t(x * 255 / (kW - 1))
                                 : uint8_t(rng() & 0xFF));
  return rgb;
}

std::vector<uint8_t> Greys() {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k)
        rgb.push_back(
            uint8_t(std::lround((x + kW * (y % 2)) * 255.0 / (2 * kW - 1))));
  return rgb;
}

// The six full primaries and secondaries and their mixtures, at full and
// three-quarter strength.
std::vector<uint8_t> SaturatedColours() {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double h = 6.0 * x / kW;  // hue sector
      const double f = h - std::floor(h);
      double c[3];
      switch (int(h)) {
        case 0:
          c[0] = 1, c[1] = f, c[2] = 0;
          break;
        case 1:
          c[0] = 1 - f, c[1] = 1, c[2] = 0;
          break;
        case 2:
          c[0] = 0, c[1] = 1, c[2] = f;
          break;
        case 3:
          c[0] = 0, c[1] = 1 - f, c[2] = 1;
          break;
        case 4:
          c[0] = f, c[1] = 0, c[2] = 1;
          break;
        default:
          c[0] = 1, c[1] = 0, c[2] = 1 - f;
          break;
      }
      const double strength = y < kH / 2 ? 255.0 : 191.0;
      for (double v : c) rgb.push_back(uint8_t(std::lround(v * strength)));
    }
  return rgb;
}

// ---------------------------------------------------------------------------

struct LayoutCase {
  const char *name;
  std::string image;  // empty: the test chart
  std::string destination;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

class ProofLayout : public testing::TestWithParam<LayoutCase> {};

// Three framed panels of one size side by side, the image shrunk to fit when
// it is large, the picture of a size that opens comfortably.
TEST_P(ProofLayout, ThreeEqualPanelsSideBySide) {
  const LayoutCase &c = GetParam();
  TempDir dir;
  const std::string out = dir / "proof.png";
  std::vector<std::string> args = {"proof", "-s", kSrgb, "-d", c.destination};
  if (!c.image.empty()) args.insert(args.end(), {"--image", c.image});
  args.push_back(out);
  const auto run = Tool(args, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Stats stats;
  EXPECT_TRUE(ParseStats(run.out, &stats)) << run.out;

  Picture pic{MagickRaw(out, "rgb", dir)};
  ASSERT_GT(pic.raw.width, 0);
  const std::vector<Rect> panels = FramedPanels(pic);
  ASSERT_EQ(panels.size(), 3u) << pic.raw.width << "x" << pic.raw.height;
  for (const Rect &p : panels) {
    EXPECT_EQ(p.width, panels[0].width);
    EXPECT_EQ(p.height, panels[0].height);
    EXPECT_EQ(p.y, panels[0].y);
    EXPECT_LE(p.width, 600);
    EXPECT_LE(p.height, 600);
  }
  EXPECT_GT(panels[1].x, panels[0].x + panels[0].width);
  EXPECT_GT(panels[2].x, panels[1].x + panels[1].width);
  // Room for titles and the scale bar, but not much more.
  EXPECT_GT(pic.raw.height, panels[0].height + 100);
  EXPECT_LT(pic.raw.height, panels[0].height + 300);
  EXPECT_LT(pic.raw.width, 3 * std::max(panels[0].width, 320) + 200);
  EXPECT_LT(ReadBytes(out).size(), 4u << 20);

  if (!c.image.empty()) {
    // A big photograph is shrunk to the panel with its aspect ratio kept,
    // and the original panel is that photograph: compare it with
    // ImageMagick's own reduction (filters differ, so only on average).
    Raw photo = MagickRaw(c.image, "rgb", dir);
    ASSERT_GT(photo.width, 600);
    const Rect &p = panels[0];
    EXPECT_NEAR(double(p.width) / p.height, double(photo.width) / photo.height,
                0.01);
    const std::string small = dir / "small.png";
    const auto resize =
        Shell(std::string(TCM_MAGICK_CONVERT) + " " + Quote(c.image) +
                  " -filter Box -resize " + std::to_string(p.width) + "x" +
                  std::to_string(p.height) + "! " + Quote(small),
              dir);
    ASSERT_EQ(resize.exitCode, 0) << resize.err;
    Raw reduced = MagickRaw(small, "rgb", dir);
    const std::vector<uint8_t> panel = PanelPixels(pic, p);
    ASSERT_EQ(reduced.samples.size(), panel.size());
    double sum = 0;
    for (size_t i = 0; i < panel.size(); ++i)
      sum += std::abs(int(panel[i]) - int(reduced.samples[i]));
    EXPECT_LT(sum / double(panel.size()), 3.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Proof, ProofLayout,
    testing::Values(LayoutCase{"ChartToPrinter", "", kCmykPrinter},
                    LayoutCase{"ChartToSrgb", "", kSrgb},
                    LayoutCase{"PhotoToPrinter", Photo("LadyBird.jpg"),
                               kCmykPrinter}),
    [](const testing::TestParamInfo<LayoutCase> &p) {
      return std::string(p.param.name);
    });

// ---------------------------------------------------------------------------

struct AgreementCase {
  const char *name;
  std::string destination;
  int intent;
  // Bound on the mean ΔE76 between our proof panel and Little CMS's proof of
  // the same pixels: both libraries' own differences (about a unit each way,
  // see the end-to-end test), twice.
  double proofBound;
  const char *metric;  // --metric
};

void PrintTo(const AgreementCase &c, std::ostream *os) { *os << c.name; }

class ProofAgreement : public testing::TestWithParam<AgreementCase> {};

// An image small enough to be shown at full size: the original panel is the
// sRGB data itself, the proof panel is close to Little CMS's proof, and the
// printed statistics are those of the two panels as Little CMS turns them
// into Lab.
TEST_P(ProofAgreement, StatisticsAgreeWithLittleCms) {
  const AgreementCase &c = GetParam();
  TempDir dir;
  const std::vector<uint8_t> input = MixedColours();
  const std::string in = WritePng(input, kW, kH, dir, "mixed");
  const std::string out = dir / "proof.png";
  const auto run =
      Tool({"proof", "-s", kSrgb, "-d", c.destination, "-t",
            std::to_string(c.intent), "--metric", c.metric, "--image", in, out},
           dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Stats printed;
  ASSERT_TRUE(ParseStats(run.out, &printed)) << run.out;

  Picture pic{MagickRaw(out, "rgb", dir)};
  const std::vector<Rect> panels = FramedPanels(pic);
  ASSERT_EQ(panels.size(), 3u);
  ASSERT_EQ(panels[0].width, kW);
  ASSERT_EQ(panels[0].height, kH);
  const std::vector<uint8_t> original = PanelPixels(pic, panels[0]);
  const std::vector<uint8_t> proof = PanelPixels(pic, panels[1]);
  EXPECT_EQ(original, input);

  const bool de2000 = std::string(c.metric) == "de2000";
  EXPECT_EQ(run.out.find(de2000 ? "\u0394E2000 original to proof: mean"
                                : "\u0394E76 original to proof: mean"),
            run.out.find('\n') + 1)
      << run.out;
  const Stats expected = DeltaEStats(original, proof, de2000);
  // Printed with two decimals.
  EXPECT_NEAR(printed.mean, expected.mean, 0.006);
  EXPECT_NEAR(printed.p95, expected.p95, 0.006);
  EXPECT_NEAR(printed.worst, expected.worst, 0.006);

  const Stats apart =
      DeltaEStats(proof, LcmsProof(input, c.destination, c.intent));
  EXPECT_LT(apart.mean, c.proofBound);
}

INSTANTIATE_TEST_SUITE_P(
    Proof, ProofAgreement,
    testing::Values(
        AgreementCase{"SrgbToItself", kSrgb, 0, 1.5, "de76"},
        AgreementCase{"SrgbToPrinterRelative", kCmykPrinter, 1, 3.0, "de76"},
        AgreementCase{"SrgbToAdobeRgb", Icc("compatibleWithAdobeRGB1998.icc"),
                      1, 2.0, "de76"},
        AgreementCase{"SrgbToPrinterRelativeDe2000", kCmykPrinter, 1, 3.0,
                      "de2000"},
        AgreementCase{"SrgbToPrinterPerceptualDe2000", kCmykPrinter, 0, 3.0,
                      "de2000"}),
    [](const testing::TestParamInfo<AgreementCase> &p) {
      return std::string(p.param.name);
    });

// ---------------------------------------------------------------------------

Stats ProofStats(const std::vector<uint8_t> &rgb, const std::string &dst,
                 int intent, const TempDir &dir, const std::string &name) {
  const std::string in = WritePng(rgb, kW, kH, dir, name);
  const auto run =
      Tool({"proof", "-s", kSrgb, "-d", dst, "-t", std::to_string(intent),
            "--image", in, dir / (name + "-proof.png")},
           dir);
  Stats s;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ParseStats(run.out, &s)) << run.out;
  return s;
}

// A proof from sRGB to itself loses next to nothing; a CMYK press cannot
// print saturated sRGB colours, but holds its greys.
TEST(Proof, PrinterLosesSaturatedColoursNotGreys) {
  TempDir dir;
  const Stats selfGrey = ProofStats(Greys(), kSrgb, 1, dir, "grey-self");
  const Stats selfColour =
      ProofStats(SaturatedColours(), kSrgb, 1, dir, "colour-self");
  for (const Stats &s : {selfGrey, selfColour}) {
    EXPECT_LT(s.mean, 1.0);
    EXPECT_LT(s.p95, 3.0);
  }
  const Stats grey = ProofStats(Greys(), kCmykPrinter, 1, dir, "grey");
  const Stats colour =
      ProofStats(SaturatedColours(), kCmykPrinter, 1, dir, "colour");
  EXPECT_GT(colour.mean, 15.0);
  EXPECT_GT(colour.mean, 4 * grey.mean);
  EXPECT_GT(colour.p95, 2 * grey.p95);
}

// The statistics come from every pixel, not from the shrunk panels: one
// saturated blue pixel in a big grey image is the worst difference, as large
// as Little CMS finds for that colour, though no panel can show it.
TEST(Proof, StatisticsSeeEveryPixelOfABigImage) {
  TempDir dir;
  constexpr int kSide = 1500;
  std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3, 128);
  const size_t blue = 3 * (size_t(kSide) * 700 + 900);
  rgb[blue] = 0;
  rgb[blue + 1] = 0;
  rgb[blue + 2] = 255;
  const std::string in = WritePng(rgb, kSide, kSide, dir, "grey-and-blue");
  const auto run = Tool({"proof", "-s", kSrgb, "-d", kCmykPrinter, "-t", "1",
                         "--image", in, dir / "proof.png"},
                        dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Stats printed;
  ASSERT_TRUE(ParseStats(run.out, &printed)) << run.out;

  const std::vector<uint8_t> pixels = {128, 128, 128, 0, 0, 255};
  const std::vector<uint8_t> proof = LcmsProof(pixels, kCmykPrinter, 1);
  const std::vector<cmsCIELab> before = LabOf(pixels), after = LabOf(proof);
  const double greyLoss = Lcms().deltaE(&before[0], &after[0]);
  const double blueLoss = Lcms().deltaE(&before[1], &after[1]);
  ASSERT_GT(blueLoss, 20.0);
  EXPECT_NEAR(printed.worst, blueLoss, 5.0);
  // Every other pixel is the grey.
  EXPECT_NEAR(printed.p95, greyLoss, 1.5);
  EXPECT_NEAR(printed.mean, greyLoss, 1.5);

  Picture pic{MagickRaw(dir / "proof.png", "rgb", dir)};
  const std::vector<Rect> panels = FramedPanels(pic);
  ASSERT_EQ(panels.size(), 3u);
  EXPECT_LT(panels[0].width, kSide);
}

// A CMYK image goes through the CMYK source profile; stored with separate
// planes it gives the same picture as with contiguous pixels, and in both the
// embedded profile serves as the source when -s is left out.
TEST(Proof, CmykImageInEitherPlanarConfiguration) {
  TempDir dir;
  const std::string contiguous = dir / "cmyk.tif";
  const std::string separate = dir / "cmyk-planes.tif";
  const auto make = Shell(std::string(TCM_MAGICK_CONVERT) + " " +
                              Quote(Photo("FreshFlower.jpg")) +
                              " -resize 320x -colorspace CMYK -depth 8 " +
                              "-compress none +profile '*' -profile " +
                              Quote(kCmykPrinter) + " " + Quote(contiguous),
                          dir);
  ASSERT_EQ(make.exitCode, 0) << make.err;
  const auto split = Shell(std::string(TCM_TIFFCP) + " -p separate " +
                               Quote(contiguous) + " " + Quote(separate),
                           dir);
  ASSERT_EQ(split.exitCode, 0) << split.err;

  std::vector<Picture> pictures;
  std::vector<std::string> outputs;
  for (const std::string &in : {contiguous, separate}) {
    const std::string out = in + ".png";
    const auto run = Tool({"proof", "-s", kCmykPrinter, "-d", kSrgb, "-t", "1",
                           "--image", in, out},
                          dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    outputs.push_back(run.out.substr(run.out.find('\n')));
    pictures.push_back(Picture{MagickRaw(out, "rgb", dir)});
    const std::string embeddedOut = in + ".embedded.png";
    const auto embedded = Tool(
        {"proof", "-d", kSrgb, "-t", "1", "--image", in, embeddedOut}, dir);
    ASSERT_EQ(embedded.exitCode, 0) << embedded.err;
    EXPECT_EQ(embedded.out.substr(embedded.out.find('\n')), outputs.back())
        << in;
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  const std::vector<Rect> a = FramedPanels(pictures[0]);
  const std::vector<Rect> b = FramedPanels(pictures[1]);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(a[0].width, 320);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(PanelPixels(pictures[0], a[i]), PanelPixels(pictures[1], b[i]))
        << "panel " << i;
  // To the display's own profile with the display's intent, the proof is
  // made by the very world that shows the original: the panels are equal.
  EXPECT_EQ(PanelPixels(pictures[0], a[0]), PanelPixels(pictures[0], a[1]));
}

// Without -s an image's embedded profile is its source (sRGB when it has
// none); the test chart has none, so there -s is a usage error.
TEST(Proof, SourceDefaultsToTheEmbeddedProfile) {
  TempDir dir;
  const std::string plain = WritePng(MixedColours(), kW, kH, dir, "plain");
  const std::string tagged = dir / "tagged.png";
  const auto embed =
      Shell(std::string(TCM_MAGICK_CONVERT) + " " + Quote(plain) +
                " -profile " + Quote(kSrgb) + " PNG24:" + Quote(tagged),
            dir);
  ASSERT_EQ(embed.exitCode, 0) << embed.err;
  ASSERT_EQ(EmbeddedProfile(tagged, dir), ReadBytes(kSrgb));

  Stats given, embedded;
  const auto withSource = Tool({"proof", "-s", kSrgb, "-d", kCmykPrinter,
                                "--image", tagged, dir / "given.png"},
                               dir);
  ASSERT_EQ(withSource.exitCode, 0) << withSource.err;
  ASSERT_TRUE(ParseStats(withSource.out, &given));
  const auto withoutSource = Tool(
      {"proof", "-d", kCmykPrinter, "--image", tagged, dir / "embedded.png"},
      dir);
  ASSERT_EQ(withoutSource.exitCode, 0) << withoutSource.err;
  ASSERT_TRUE(ParseStats(withoutSource.out, &embedded));
  EXPECT_EQ(embedded.mean, given.mean);
  EXPECT_EQ(embedded.p95, given.p95);
  EXPECT_EQ(embedded.worst, given.worst);
  Picture a{MagickRaw(dir / "given.png", "rgb", dir)};
  Picture b{MagickRaw(dir / "embedded.png", "rgb", dir)};
  const std::vector<Rect> pa = FramedPanels(a), pb = FramedPanels(b);
  ASSERT_EQ(pa.size(), 3u);
  ASSERT_EQ(pb.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(PanelPixels(a, pa[i]), PanelPixels(b, pb[i])) << "panel " << i;

  // An untagged image is taken as sRGB, with a note, as tificc takes it: the
  // same figures as with the sRGB profile given.
  const auto untagged = Tool(
      {"proof", "-d", kCmykPrinter, "--image", plain, dir / "none.png"}, dir);
  ASSERT_EQ(untagged.exitCode, 0) << untagged.err;
  EXPECT_NE(untagged.err.find("taken as sRGB"), std::string::npos)
      << untagged.err;
  Stats assumed;
  ASSERT_TRUE(ParseStats(untagged.out, &assumed));
  EXPECT_EQ(assumed.mean, given.mean);
  EXPECT_EQ(assumed.worst, given.worst);
  const auto chart =
      Tool({"proof", "-d", kCmykPrinter, dir / "chart.png"}, dir);
  EXPECT_EQ(chart.exitCode, 2);
  EXPECT_NE(chart.err.find("the test chart has no profile"), std::string::npos)
      << chart.err;
  EXPECT_NE(chart.err.find("-s or -i"), std::string::npos) << chart.err;
  EXPECT_FALSE(Exists(dir / "chart.png"));
}

// ---------------------------------------------------------------------------

struct ErrorCase {
  const char *name;
  // Arguments after "proof"; "DIR/" is replaced by the test's folder.
  std::vector<std::string> args;
  std::string mentions;  // the message names this
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class ProofErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ProofErrors, OneLineExitOneNoOutput) {
  const ErrorCase &c = GetParam();
  TempDir dir;
  {
    std::ofstream(dir / "not-an-image.png") << "this is text, not a PNG\n";
    std::ofstream(dir / "not-a-profile.icc") << "this is text, not a profile\n";
  }
  std::vector<std::string> args = {"proof"};
  for (std::string a : c.args) {
    if (a.rfind("DIR/", 0) == 0) a = dir / a.substr(4);
    args.push_back(a);
  }
  const std::vector<std::string> before = dir.Files();
  const auto run = Tool(args, dir);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
  EXPECT_EQ(dir.Files(), before) << "left a file behind";
}

INSTANTIATE_TEST_SUITE_P(
    Proof, ProofErrors,
    testing::Values(
        ErrorCase{"MissingSource",
                  {"-s", "DIR/none.icc", "-d", kSrgb, "DIR/out.png"},
                  "none.icc"},
        ErrorCase{"MissingDestination",
                  {"-s", kSrgb, "-d", "DIR/none.icc", "DIR/out.png"},
                  "none.icc"},
        ErrorCase{"NotAProfile",
                  {"-s", kSrgb, "-d", "DIR/not-a-profile.icc", "DIR/out.png"},
                  "not-a-profile.icc"},
        ErrorCase{"MissingImage",
                  {"-s", kSrgb, "-d", kCmykPrinter, "--image", "DIR/none.jpg",
                   "DIR/out.png"},
                  "none.jpg"},
        ErrorCase{"NotAnImage",
                  {"-s", kSrgb, "-d", kCmykPrinter, "--image",
                   "DIR/not-an-image.png", "DIR/out.png"},
                  "not-an-image.png"},
        ErrorCase{"CmykSourceForRgbImage",
                  {"-s", kCmykPrinter, "-d", kSrgb, "--image",
                   Photo("Aqua.jpg"), "DIR/out.png"},
                  "Aqua.jpg"},
        ErrorCase{"OutputNotPng",
                  {"-s", kSrgb, "-d", kCmykPrinter, "DIR/out.tif"},
                  "out.tif"},
        ErrorCase{"OutputFolderMissing",
                  {"-s", kSrgb, "-d", kCmykPrinter, "DIR/no/such/out.png"},
                  "out.png"}),
    [](const testing::TestParamInfo<ErrorCase> &p) {
      return std::string(p.param.name);
    });

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Alpha, small images, the monitor's profile and the gamut warning.

class ProofExtras : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = WritePng(MixedColours(), kW, kH, dir_, "plain");
    // Twice the size, so that half of it is still shown at full size.
    ASSERT_TRUE(Magick(Quote(plain_) +
                           " -scale 200% -alpha set -channel A -fx "
                           "'i<w/2?0:1' +channel " +
                           Quote(dir_ / "half-clear.png"),
                       dir_));
    ASSERT_TRUE(Magick(Quote(plain_) +
                           " -scale 200% -crop 96x128+96+0 +repage " +
                           Quote(dir_ / "right-half.png"),
                       dir_));
    ASSERT_TRUE(Magick(
        Quote(plain_) + " -crop 12x8+40+20 +repage " + Quote(dir_ / "tiny.png"),
        dir_));
  }
  RunResult Proof(std::vector<std::string> args, const std::string &out) {
    args.insert(args.begin(), {"proof", "-s", kSrgb});
    args.push_back(dir_ / out);
    return Tool(args, dir_);
  }
  Picture Read(const std::string &out) {
    return Picture{MagickRaw(dir_ / out, "rgb", dir_)};
  }
  TempDir dir_;
  std::string plain_;
};

// Transparent pixels are drawn over a checkerboard and left out of the
// figures: half a picture cleared gives the figures of the other half.
TEST_F(ProofExtras, AlphaShownOverACheckerboardAndLeftOut) {
  const RunResult clear = Proof(
      {"-d", kCmykPrinter, "--image", dir_ / "half-clear.png"}, "clear.png");
  const RunResult half = Proof(
      {"-d", kCmykPrinter, "--image", dir_ / "right-half.png"}, "half.png");
  ASSERT_EQ(clear.exitCode, 0) << clear.err;
  ASSERT_EQ(half.exitCode, 0) << half.err;
  Stats a, b;
  ASSERT_TRUE(ParseStats(clear.out, &a));
  ASSERT_TRUE(ParseStats(half.out, &b));
  EXPECT_EQ(a.mean, b.mean);
  EXPECT_EQ(a.p95, b.p95);
  EXPECT_EQ(a.worst, b.worst);
  EXPECT_NE(clear.out.find("12288 of 24576 pixels"), std::string::npos)
      << clear.out;

  const Picture pic = Read("clear.png");
  const std::vector<Rect> panels = FramedPanels(pic);
  ASSERT_EQ(panels.size(), 3u);
  const Picture right = Read("half.png");
  const std::vector<Rect> rightPanels = FramedPanels(right);
  ASSERT_EQ(rightPanels.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Rect &r = panels[i];
    constexpr int w = 2 * kW, h = 2 * kH;
    ASSERT_EQ(r.width, w);
    // The cleared half holds only the checkerboard's two greys, both.
    bool light = false, dark = false, other = false;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + w / 2; ++x) {
        if (pic.grey(x, y, 255))
          light = true;
        else if (pic.grey(x, y, 204))
          dark = true;
        else
          other = true;
      }
    EXPECT_TRUE(light && dark && !other);
    // The other half is the picture of that half alone.
    const Rect &q = rightPanels[i];
    ASSERT_EQ(q.width, w / 2);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(pic.at(r.x + w / 2, r.y + y),
                            right.at(q.x, q.y + y), 3 * size_t(w / 2)),
                0)
          << "row " << y;
  }
}

// A 12 x 8 image is shown enlarged by a whole factor (8, to 96 x 64), each
// pixel a block of its own colour.
TEST_F(ProofExtras, SmallImagesEnlargedAsBlocks) {
  const RunResult run = Proof(
      {"-d", kCmykPrinter, "--image", dir_ / "tiny.png"}, "tiny-proof.png");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture pic = Read("tiny-proof.png");
  const std::vector<Rect> panels = FramedPanels(pic);
  ASSERT_EQ(panels.size(), 3u);
  EXPECT_EQ(panels[0].width, 96);
  EXPECT_EQ(panels[0].height, 64);
  const Raw tiny = MagickRaw(dir_ / "tiny.png", "rgb", dir_);
  ASSERT_EQ(tiny.width, 12);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      const uint8_t *shown = pic.at(panels[0].x + x, panels[0].y + y);
      const uint8_t *source =
          tiny.samples.data() + 3 * size_t((y / 8) * 12 + x / 8);
      ASSERT_EQ(std::memcmp(shown, source, 3), 0) << x << "," << y;
    }
}

// --display changes what the panels show, not the figures; a CMYK profile is
// no display.
TEST_F(ProofExtras, DisplayProfileForThePanels) {
  const std::string adobe = Icc("colord/AdobeRGB1998.icc");
  const RunResult srgb =
      Proof({"-d", kCmykPrinter, "--image", plain_}, "srgb.png");
  const RunResult other = Proof(
      {"-d", kCmykPrinter, "--display", adobe, "--image", plain_}, "adobe.png");
  ASSERT_EQ(srgb.exitCode, 0) << srgb.err;
  ASSERT_EQ(other.exitCode, 0) << other.err;
  Stats a, b;
  ASSERT_TRUE(ParseStats(srgb.out, &a));
  ASSERT_TRUE(ParseStats(other.out, &b));
  EXPECT_EQ(a.mean, b.mean);
  EXPECT_EQ(a.worst, b.worst);
  const Picture p = Read("srgb.png"), q = Read("adobe.png");
  const std::vector<Rect> pp = FramedPanels(p), qp = FramedPanels(q);
  ASSERT_EQ(pp.size(), 3u);
  ASSERT_EQ(qp.size(), 3u);
  EXPECT_NE(PanelPixels(p, pp[0]), PanelPixels(q, qp[0]));
  EXPECT_EQ(PanelPixels(p, pp[2]), PanelPixels(q, qp[2]));  // the map

  const RunResult cmyk =
      Proof({"-d", kCmykPrinter, "--display", kCmykPrinter, "--image", plain_},
            "cmyk.png");
  EXPECT_EQ(cmyk.exitCode, 1);
  EXPECT_NE(cmyk.err.find("a display profile is for RGB data"),
            std::string::npos)
      << cmyk.err;
  EXPECT_FALSE(Exists(dir_ / "cmyk.png"));
}

// --gamut adds a fourth panel: a destination that is the source moves
// nothing beyond the rounding of its grid; the printer cannot reach
// saturated primaries, and the gamut panel shows exactly the counted pixels
// in the warning colour; with a threshold nothing exceeds, none. The proof
// panel is the proof without --gamut, whatever is marked.
TEST_F(ProofExtras, GamutWarningMarksWhatTheRoundTripMovesInItsOwnPanel) {
  struct Case {
    std::string destination, threshold;
    bool some;
  };
  const Case cases[] = {
      {kSrgb, "10", false},
      {kCmykPrinter, "10", true},
      {kCmykPrinter, "100", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.destination + " " + c.threshold);
    const RunResult run =
        Proof({"-d", c.destination, "--gamut", "--gamut-threshold", c.threshold,
               "--image", plain_},
              "gamut.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RunResult without =
        Proof({"-d", c.destination, "--image", plain_}, "no-gamut.png");
    ASSERT_EQ(without.exitCode, 0) << without.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m,
                                  std::regex("out of gamut: ([0-9]+) pixels")))
        << run.out;
    const long counted = std::stol(m[1]);
    EXPECT_EQ(counted > 0, c.some) << run.out;
    const Picture pic = Read("gamut.png");
    const std::vector<Rect> panels = FramedPanels(pic);
    ASSERT_EQ(panels.size(), 4u);
    long magenta = 0;
    for (int y = panels[3].y; y < panels[3].y + panels[3].height; ++y)
      for (int x = panels[3].x; x < panels[3].x + panels[3].width; ++x) {
        const uint8_t *p = pic.at(x, y);
        if (p[0] == 255 && p[1] == 0 && p[2] == 255) ++magenta;
      }
    EXPECT_EQ(magenta, counted);
    const Picture plain = Read("no-gamut.png");
    const std::vector<Rect> plainPanels = FramedPanels(plain);
    ASSERT_EQ(plainPanels.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(PanelPixels(pic, panels[i]) ==
                  PanelPixels(plain, plainPanels[i]))
          << "panel " << i;
  }
}

}  // namespace

namespace {

std::vector<Stats> AllStats(const std::string &out) {
  std::vector<Stats> all;
  const std::regex line(
      "mean ([0-9.]+), 95th percentile ([0-9.]+), worst ([0-9.]+)");
  for (std::sregex_iterator m(out.begin(), out.end(), line), end; m != end; ++m)
    all.push_back({std::stod((*m)[1]), std::stod((*m)[2]), std::stod((*m)[3])});
  return all;
}

// --compare draws two rows of three panels, the specified world (the plain
// --specified proof's panels and figures) above the precise one, and below
// them the map of where the two proofs differ. From sRGB to sRGB on the
// sRGB display the precise world changes nothing: its proof is the
// original, its map all of the scale's zero colour and its figures 0, while
// the specified world's are not; and so the two proofs differ as the
// specified proof differs from the original.
TEST(Proof, CompareDrawsBothWorldsWithTheirMapsAndFigures) {
  TempDir dir;
  const RunResult plain = Tool(
      {"proof", "--specified", "-s", kSrgb, "-d", kSrgb, dir / "plain.png"},
      dir);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const RunResult run = Tool(
      {"proof", "--compare", "-s", kSrgb, "-d", kSrgb, dir / "compare.png"},
      dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<Stats> single = AllStats(plain.out);
  const std::vector<Stats> both = AllStats(run.out);
  ASSERT_EQ(single.size(), 1u) << plain.out;
  ASSERT_EQ(both.size(), 3u) << run.out;
  EXPECT_NE(run.out.find("to proof, specified world: mean"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("to proof, precise world: mean"), std::string::npos)
      << run.out;
  EXPECT_EQ(both[0].mean, single[0].mean);
  EXPECT_EQ(both[0].p95, single[0].p95);
  EXPECT_EQ(both[0].worst, single[0].worst);
  EXPECT_GT(both[0].worst, 1.0);
  EXPECT_EQ(both[1].mean, 0.0);
  EXPECT_EQ(both[1].p95, 0.0);
  EXPECT_EQ(both[1].worst, 0.0);
  EXPECT_NE(run.out.find("specified world to precise world: mean"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(both[2].mean, both[0].mean);
  EXPECT_EQ(both[2].p95, both[0].p95);
  EXPECT_EQ(both[2].worst, both[0].worst);

  const Picture one{MagickRaw(dir / "plain.png", "rgb", dir)};
  const Picture pic{MagickRaw(dir / "compare.png", "rgb", dir)};
  std::vector<Rect> plainPanels = FramedPanels(one);
  std::vector<Rect> panels = FramedPanels(pic);
  ASSERT_EQ(plainPanels.size(), 3u);
  ASSERT_EQ(panels.size(), 7u) << pic.raw.width << "x" << pic.raw.height;
  std::stable_sort(panels.begin(), panels.end(),
                   [](const Rect &a, const Rect &b) { return a.y < b.y; });
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 3; ++i) {
      const Rect &p = panels[size_t(3 * row + i)];
      EXPECT_EQ(p.y, panels[size_t(3 * row)].y);
      EXPECT_EQ(p.width, plainPanels[0].width);
      EXPECT_EQ(p.height, plainPanels[0].height);
    }
  EXPECT_GT(panels[3].y, panels[0].y + panels[0].height);
  // The first row is the plain proof's panels.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(PanelPixels(pic, panels[size_t(i)]) ==
                PanelPixels(one, plainPanels[size_t(i)]))
        << "panel " << i;
  // The precise row: the proof is the original, the map the zero colour.
  EXPECT_TRUE(PanelPixels(pic, panels[4]) == PanelPixels(pic, panels[3]));
  const std::vector<uint8_t> map = PanelPixels(pic, panels[5]);
  const uint8_t zero[3] = {26, 152, 80};
  size_t off = 0;
  for (size_t k = 0; k < map.size(); k += 3)
    off += !std::equal(zero, zero + 3, map.begin() + std::ptrdiff_t(k));
  EXPECT_EQ(off, 0u);
  const std::vector<uint8_t> specifiedMap = PanelPixels(pic, panels[2]);
  size_t specifiedOff = 0;
  for (size_t k = 0; k < specifiedMap.size(); k += 3)
    specifiedOff +=
        !std::equal(zero, zero + 3, specifiedMap.begin() + std::ptrdiff_t(k));
  EXPECT_GT(specifiedOff, 0u);
  // The two proofs' difference, in the maps' column below them, is the
  // specified world's map.
  const Rect &between = panels[6];
  EXPECT_EQ(between.x, panels[2].x);
  EXPECT_GT(between.y, panels[5].y + panels[5].height);
  EXPECT_TRUE(PanelPixels(pic, between) == specifiedMap);
}

}  // namespace

namespace {

// The precise row of --compare is the proof --precise (the default) draws
// alone, with --bpc as well; black point compensation changes it on the
// printer.
TEST(Proof, ComparesPreciseRowIsThePreciseProof) {
  TempDir dir;
  const std::vector<std::string> pair = {"-s",         kSrgb, "-d",
                                         kCmykPrinter, "-t",  "relative"};
  auto figures = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {"proof"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), pair.begin(), pair.end());
    args.push_back(dir / "p.png");
    const RunResult run = Tool(args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return AllStats(run.out);
  };
  for (const bool bpc : {false, true}) {
    SCOPED_TRACE(bpc ? "with --bpc" : "without --bpc");
    std::vector<std::string> compare = {"--compare"}, precise = {"--precise"};
    if (bpc) {
      compare.push_back("--bpc");
      precise.push_back("--bpc");
    }
    const std::vector<Stats> both = figures(compare);
    const std::vector<Stats> alone = figures(precise);
    ASSERT_EQ(both.size(), 3u);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(both[1].mean, alone[0].mean);
    EXPECT_EQ(both[1].p95, alone[0].p95);
    EXPECT_EQ(both[1].worst, alone[0].worst);
  }
  const std::vector<Stats> without = figures({"--precise"});
  const std::vector<Stats> with = figures({"--precise", "--bpc"});
  ASSERT_EQ(without.size(), 1u);
  ASSERT_EQ(with.size(), 1u);
  EXPECT_NE(without[0].mean, with[0].mean);
}

}  // namespace

namespace {

// A picture stored on its side is shown upright, as its orientation (the
// TIFF tag, or EXIF in a JPEG) says and as ImageMagick's -auto-orient turns
// it: the original panel is the upright picture, of the upright size.
TEST(Proof, ShownUprightByItsOrientation) {
  TempDir dir;
  const std::string plain = WritePng(MixedColours(), kW, kH, dir, "plain");
  std::vector<std::pair<std::string, std::string>> images;  // image, upright
  for (int orientation = 1; orientation <= 8; ++orientation) {
    static const char *const names[] = {
        "TopLeft", "TopRight", "BottomRight", "BottomLeft",
        "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    const std::string stored =
        dir / ("o" + std::to_string(orientation) + ".tif");
    ASSERT_TRUE(Magick(Quote(plain) + " -orient " + names[orientation - 1] +
                           " -compress none " + Quote(stored),
                       dir));
    images.push_back({stored, std::to_string(orientation)});
  }
  // A camera JPEG turned by EXIF (lossless through the precise sRGB world,
  // so compared with ImageMagick's decoding).
  const std::string jpeg = dir / "camera.jpg";
  ASSERT_TRUE(Magick(Quote(plain) + " -quality 95 " + Quote(jpeg), dir));
  ASSERT_EQ(
      Shell(std::string(TCM_EXIFTOOL) +
                " -q -overwrite_original -n -Orientation=6 " + Quote(jpeg),
            dir)
          .exitCode,
      0);
  images.push_back({jpeg, "6"});
  for (const auto &[image, orientation] : images) {
    SCOPED_TRACE(image);
    const std::string upright = dir / "upright.png";
    ASSERT_TRUE(
        Magick(Quote(image) + " -auto-orient PNG24:" + Quote(upright), dir));
    const Raw expected = MagickRaw(upright, "rgb", dir);
    const RunResult run = Tool(
        {"proof", "-s", kSrgb, "-d", kSrgb, "--image", image, dir / "p.png"},
        dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(std::to_string(expected.width) + "\u00d7" +
                           std::to_string(expected.height) + " pixels"),
              std::string::npos)
        << run.out;
    const Picture pic{MagickRaw(dir / "p.png", "rgb", dir)};
    const std::vector<Rect> panels = FramedPanels(pic);
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0].width, expected.width);
    EXPECT_EQ(panels[0].height, expected.height);
    EXPECT_TRUE(PanelPixels(pic, panels[0]) == expected.samples);
  }
}

// A multi-page TIFF proofs the page asked for (the first by default, with a
// note), and says which page it shows.
TEST(Proof, PageOfAMultiPageTiff) {
  TempDir dir;
  const std::vector<std::vector<uint8_t>> pages = {MixedColours(), Greys(),
                                                   SaturatedColours()};
  std::string list;
  for (size_t k = 0; k < pages.size(); ++k)
    list +=
        Quote(WritePng(pages[k], kW, kH, dir, "p" + std::to_string(k))) + " ";
  const std::string tiff = dir / "pages.tif";
  ASSERT_TRUE(Magick(list + "-compress none " + Quote(tiff), dir));
  for (int page = 0; page <= 3; ++page) {
    SCOPED_TRACE(page);
    std::vector<std::string> args = {"proof", "-s",      kSrgb, "-d",
                                     kSrgb,   "--image", tiff};
    if (page > 0) args.insert(args.end(), {"--page", std::to_string(page)});
    args.push_back(dir / "proof.png");
    const RunResult run = Tool(args, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const int shown = std::max(page, 1);
    EXPECT_NE(run.out.find("pages.tif (page " + std::to_string(shown) +
                           " of 3) through"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(
        run.err.find("has 3 pages; page 1 is proofed") != std::string::npos,
        page == 0)
        << run.err;
    const Picture pic{MagickRaw(dir / "proof.png", "rgb", dir)};
    const std::vector<Rect> panels = FramedPanels(pic);
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_TRUE(PanelPixels(pic, panels[0]) == pages[size_t(shown - 1)]);
  }
  const RunResult beyond = Tool({"proof", "-s", kSrgb, "-d", kSrgb, "--image",
                                 tiff, "--page", "4", dir / "beyond.png"},
                                dir);
  EXPECT_EQ(beyond.exitCode, 1);
  EXPECT_EQ(beyond.err, "tcmatch: " + tiff + ": no page 4 (the file has 3)\n");
  EXPECT_FALSE(Exists(dir / "beyond.png"));
}

// Half-transparent pixels count in full and are mapped in full colour: the
// difference map of a picture at half opacity is the opaque picture's.
TEST(Proof, TransparencyDoesNotFadeTheMap) {
  TempDir dir;
  const std::string opaque = WritePng(MixedColours(), kW, kH, dir, "opaque");
  const std::string half = dir / "half.png";
  ASSERT_TRUE(Magick(Quote(opaque) + " -alpha set -channel A -fx 0.5 " +
                         "+channel " + Quote(half),
                     dir));
  std::vector<std::vector<uint8_t>> maps;
  std::vector<std::string> figures;
  for (const std::string &in : {opaque, half}) {
    const RunResult run = Tool({"proof", "-s", kSrgb, "-d", kCmykPrinter,
                                "--image", in, dir / "proof.png"},
                               dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    figures.push_back(run.out.substr(run.out.find('\n') + 1));
    const Picture pic{MagickRaw(dir / "proof.png", "rgb", dir)};
    const std::vector<Rect> panels = FramedPanels(pic);
    ASSERT_EQ(panels.size(), 3u);
    maps.push_back(PanelPixels(pic, panels[2]));
  }
  EXPECT_TRUE(maps[0] == maps[1]);
  EXPECT_EQ(figures[1].find(figures[0].substr(0, figures[0].find('\n'))), 0u)
      << figures[1];
}

}  // namespace
