// tcmatch's kinds of world: by default (and with --precise) what convert and
// ipb write is what the library's precise world (SDKCMCreateColorWorldEx)
// gives when applied directly, with --specified what its specified world
// gives; an identity stays one; black point compensation reaches the
// destination's black; --bpc with --specified is refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSrgb = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");

constexpr uint32_t kPrecise = SDKCM_WORLD_PRECISE;
constexpr uint32_t kPreciseBpc =
    SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION;

// The library applied directly: `samples` (interleaved, ink amounts for
// CMYK, as image files hold them) through the world of `flags`. The library's
// four-channel pixels are complements of ink amounts. Empty when no world.
std::vector<uint8_t> LibraryMatch(const std::string &source,
                                  const std::string &destination, int intent,
                                  uint32_t flags, std::vector<uint8_t> samples,
                                  int width, int height) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(source.c_str(), &src) != 0) return {};
  if (SDKCMOpenProfile(destination.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return {};
  }
  ColorWorldHandle world =
      SDKCMCreateColorWorldEx(intent, &src, nullptr, &dst, nullptr, flags);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  if (!world) return {};
  const int in = int(SDKCMGetNumsOfInPixComp(world));
  const int out = int(SDKCMGetNumsOfOutPixComp(world));
  if (in == 4)
    for (uint8_t &v : samples) v = uint8_t(255 - v);
  std::vector<uint8_t> result(size_t(width) * size_t(height) * size_t(out));
  PixelMap s{width, height, in, width * in, samples.data()};
  PixelMap d{width, height, out, width * out, result.data()};
  const int32_t status = SDKCMMatchPixelMap(world, &s, &d);
  SDKCMDisposeColorWorld(world);
  if (status != 0) return {};
  if (out == 4)
    for (uint8_t &v : result) v = uint8_t(255 - v);
  return result;
}

// Every red and green level, blue varied with them: 65536 colours.
std::vector<uint8_t> Levels() {
  std::vector<uint8_t> rgb;
  for (int g = 0; g < 256; ++g)
    for (int r = 0; r < 256; ++r)
      rgb.insert(rgb.end(),
                 {uint8_t(r), uint8_t(g), uint8_t((7 * r + 13 * g) & 255)});
  return rgb;
}

// Pseudo-random ink amounts (a fixed linear congruential sequence), with the
// corners of the ink cube first.
std::vector<uint8_t> Inks(int pixels) {
  std::vector<uint8_t> cmyk;
  for (int k = 0; k < 16; ++k)
    for (int c = 0; c < 4; ++c) cmyk.push_back((k >> c) & 1 ? 255 : 0);
  uint32_t state = 12345;
  while (cmyk.size() < size_t(pixels) * 4) {
    state = state * 1664525u + 1013904223u;
    cmyk.push_back(uint8_t(state >> 24));
  }
  return cmyk;
}

// Raw samples written as an image file by ImageMagick.
std::string WriteImage(const std::vector<uint8_t> &samples, const char *map,
                       int width, int height, const std::string &path,
                       const TempDir &dir) {
  const std::string raw = dir / "input.raw";
  FILE *f = std::fopen(raw.c_str(), "wb");
  if (!f) return std::string();
  const size_t written = std::fwrite(samples.data(), 1, samples.size(), f);
  std::fclose(f);
  if (written != samples.size()) return std::string();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (!Magick("-size " + size + " -depth 8 " + map + ":" + Quote(raw) + " " +
                  Quote(path),
              dir))
    return std::string();
  return path;
}

struct ConvertCase {
  const char *name;
  std::string source, destination;
  int intent;
  // The world options given, and the flags of the world they ask for.
  std::vector<std::string> options;
  uint32_t flags;
  bool cmykIn;
};

void PrintTo(const ConvertCase &c, std::ostream *os) { *os << c.name; }

class PreciseConvert : public testing::TestWithParam<ConvertCase> {};

// The tool's result, read back by ImageMagick, is byte for byte the
// library's world of the options applied directly, and not the other kind's.
TEST_P(PreciseConvert, EqualsTheWorldAppliedDirectly) {
  const ConvertCase &c = GetParam();
  TempDir dir;
  const int width = 256, height = c.cmykIn ? 64 : 256;
  const std::vector<uint8_t> input = c.cmykIn ? Inks(width * height) : Levels();
  const std::string in = WriteImage(input, c.cmykIn ? "cmyk" : "rgb", width,
                                    height, dir / "in.tif", dir);
  ASSERT_FALSE(in.empty());
  std::vector<std::string> args = {
      "convert",     "--quiet", "--no-embed",
      "-s",          c.source,  "-d",
      c.destination, "-t",      std::to_string(c.intent)};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), {in, dir / "out.tif"});
  const RunResult run = Tool(args, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::vector<uint8_t> expected = LibraryMatch(
      c.source, c.destination, c.intent, c.flags, input, width, height);
  ASSERT_FALSE(expected.empty());
  const bool cmykOut = expected.size() == size_t(width * height * 4);
  const Raw got = MagickRaw(dir / "out.tif", cmykOut ? "cmyk" : "rgb", dir);
  ASSERT_EQ(got.width, width);
  ASSERT_EQ(got.height, height);
  EXPECT_TRUE(got.samples == expected);
  const uint32_t other = c.flags == 0 ? kPrecise : 0;
  EXPECT_FALSE(got.samples == LibraryMatch(c.source, c.destination, c.intent,
                                           other, input, width, height));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PreciseConvert,
    testing::Values(
        ConvertCase{
            "SrgbToAdobePerceptual", kSrgb, kAdobe, 0, {}, kPrecise, false},
        ConvertCase{"SrgbToPrinterBpc",
                    kSrgb,
                    kCmykPrinter,
                    0,
                    {"--bpc"},
                    kPreciseBpc,
                    false},
        ConvertCase{"PrinterToSrgbRelativeBpc",
                    kCmykPrinter,
                    kSrgb,
                    1,
                    {"--precise", "--bpc"},
                    kPreciseBpc,
                    true},
        ConvertCase{"PrinterToItselfAbsolute",
                    kCmykPrinter,
                    kCmykPrinter,
                    3,
                    {},
                    kPrecise,
                    true},
        ConvertCase{"SpecifiedSrgbToAdobe",
                    kSrgb,
                    kAdobe,
                    0,
                    {"--specified"},
                    0,
                    false},
        ConvertCase{"SpecifiedPrinterToSrgb",
                    kCmykPrinter,
                    kSrgb,
                    1,
                    {"--specified"},
                    0,
                    true}),
    [](const testing::TestParamInfo<ConvertCase> &i) { return i.param.name; });

// The default world from sRGB to itself, the precise one, gives back every
// input exactly (the specified world does not: its grid is indexed in
// linear light), on the 65536 levels and on a photograph.
TEST(Precise, SrgbToSrgbGivesBackTheInput) {
  TempDir dir;
  const std::string levels =
      WriteImage(Levels(), "rgb", 256, 256, dir / "levels.png", dir);
  ASSERT_FALSE(levels.empty());
  const std::string photo = dir / "photo.png";
  ASSERT_TRUE(Magick(
      Quote(Photo("LadyBird.jpg")) + " -resize 400x -strip " + Quote(photo),
      dir));
  for (const std::string &in : {levels, photo}) {
    const Raw input = MagickRaw(in, "rgb", dir);
    ASSERT_FALSE(input.samples.empty());
    for (const bool precise : {true, false}) {
      std::vector<std::string> args = {"convert", "--quiet", "-s",
                                       kSrgb,     "-d",      kSrgb};
      if (!precise) args.push_back("--specified");
      args.insert(args.end(), {in, dir / "out.png"});
      const RunResult run = Tool(args, dir);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const Raw out = MagickRaw(dir / "out.png", "rgb", dir);
      EXPECT_EQ(out.samples == input.samples, precise) << in;
    }
  }
}

// Black point compensation maps the printer's black onto sRGB's: the
// deepest ink comes out near RGB 0 with --bpc and clearly above it without,
// and every dark patch comes out darker.
TEST(Precise, BpcTakesThePrintersBlackToTheDestinationsBlack) {
  TempDir dir;
  // C = M = Y from none to full, over full black.
  std::vector<uint8_t> inks(5 * 4, 255);
  for (size_t k = 0; k < 5; ++k)
    for (size_t c = 0; c < 3; ++c) inks[4 * k + c] = uint8_t(64 * k - k / 4);
  const std::string in = WriteImage(inks, "cmyk", 5, 1, dir / "k.tif", dir);
  ASSERT_FALSE(in.empty());
  std::vector<uint8_t> results[2];
  for (int bpc = 0; bpc < 2; ++bpc) {
    std::vector<std::string> args = {"convert", "--quiet", "-s", kCmykPrinter,
                                     "-d",      kSrgb,     "-t", "relative"};
    if (bpc) args.push_back("--bpc");
    args.insert(args.end(), {in, dir / "out.png"});
    const RunResult run = Tool(args, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    results[bpc] = MagickRaw(dir / "out.png", "rgb", dir).samples;
    ASSERT_EQ(results[bpc].size(), 15u);
  }
  const auto deepest = [](const std::vector<uint8_t> &rgb) {
    return std::vector<uint8_t>(rgb.end() - 3, rgb.end());
  };
  for (uint8_t v : deepest(results[1])) EXPECT_LE(v, 6);
  for (uint8_t v : deepest(results[0])) EXPECT_GE(v, 15);
  for (size_t k = 0; k < 5; ++k) {
    int with = 0, without = 0;
    for (size_t c = 0; c < 3; ++c) {
      with += results[1][3 * k + c];
      without += results[0][3 * k + c];
    }
    EXPECT_LT(with, without) << "patch " << k;
  }
}

// The printer block is the precise world's by default, the library's block
// of that world.
TEST(Precise, IpbIsThePreciseWorldsBlock) {
  TempDir dir;
  const RunResult run = Tool(
      {"ipb", "--bpc", "-s", kSrgb, "-d", kAdobe, dir / "precise.bin"}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(Tool({"ipb", "--specified", "-s", kSrgb, "-d", kAdobe,
                  dir / "specified.bin"},
                 dir)
                .exitCode,
            0);
  ProfileHandle src = nullptr, dst = nullptr;
  ASSERT_EQ(SDKCMOpenProfile(kSrgb.c_str(), &src), 0);
  ASSERT_EQ(SDKCMOpenProfile(kAdobe.c_str(), &dst), 0);
  ColorWorldHandle world =
      SDKCMCreateColorWorldEx(0, &src, nullptr, &dst, nullptr, kPreciseBpc);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  ASSERT_NE(world, nullptr);
  std::vector<uint8_t> block(SDKCM_IPB_BYTES);
  EXPECT_EQ(SDKCMConvertColorWorldToIPB(world, block.data()), SDKCM_IPB_BYTES);
  SDKCMDisposeColorWorld(world);
  EXPECT_EQ(ReadBytes(dir / "precise.bin"), block);
  EXPECT_NE(ReadBytes(dir / "specified.bin"), block);
}

// --bpc with --specified is a usage error that says why, on each command
// that makes a world; nothing is written.
TEST(Precise, BpcWithSpecifiedIsAUsageError) {
  TempDir dir;
  const std::string photo = Photo("LadyBird.jpg");
  const std::vector<std::vector<std::string>> commands = {
      {"convert", "--specified", "--bpc", "-s", kSrgb, "-d", kAdobe, photo,
       dir / "o.png"},
      {"proof", "--bpc", "--specified", "-s", kSrgb, "-d", kAdobe,
       dir / "o.png"},
      {"ipb", "--specified", "--bpc", "-s", kSrgb, "-d", kAdobe, dir / "o.bin"},
  };
  for (const auto &args : commands) {
    const RunResult run = Tool(args, dir);
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_NE(run.err.find("--bpc"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("only in precise colour worlds"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("leave out --specified"), std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(dir.Files().empty());
}

}  // namespace
