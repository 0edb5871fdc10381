// tcmatch ipb and curves: the files they write, against the library called
// directly through its public header and against the curves' definition.
#include <gtest/gtest.h>

#include <cmath>

#include "TarvelColorMatch.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

struct IpbCase {
  std::string source, destination;
  int intent;
};

std::vector<uint8_t> Curves(const std::vector<int> &e) {
  std::vector<uint8_t> set(SDKCM_TONE_CURVE_SET_BYTES);
  SDKCMCreatLUT(e[0], e[1], e[2], e[3], e[4], set.data());
  return set;
}

// The block the library gives for the same world.
std::vector<uint8_t> LibraryBlock(const IpbCase &c) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(c.source.c_str(), &src) != 0) return {};
  if (SDKCMOpenProfile(c.destination.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return {};
  }
  ColorWorldHandle world =
      SDKCMCreateColorWorld(c.intent, &src, nullptr, &dst, nullptr);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  std::vector<uint8_t> block(SDKCM_IPB_BYTES);
  const bool ok = world && SDKCMConvertColorWorldToIPB(world, block.data()) ==
                               SDKCM_IPB_BYTES;
  SDKCMDisposeColorWorld(world);
  return ok ? block : std::vector<uint8_t>{};
}

TEST(Ipb, WritesTheLibrarysBlockForTheRequestedWorld) {
  const IpbCase cases[] = {
      {Icc("sRGB.icc"), Icc("compatibleWithAdobeRGB1998.icc"), 0},
      {Icc("sRGB.icc"), Icc("compatibleWithAdobeRGB1998.icc"), 1},
      {Icc("colord/Rec709.icc"), Icc("sRGB.icc"), 2},
      {kCmykPrinter, Icc("sRGB.icc"), 3},
  };
  // The four-input case is refused: a CMYK source cannot be exported.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    TempDir dir;
    // The intent by -t, as tificc takes it; -i is the input profile.
    std::vector<std::string> args = {
        "ipb", "--specified", "-i", c.source,
        "-o",  c.destination, "-t", std::to_string(c.intent)};
    args.push_back(dir / "block.bin");
    RunResult run = Tool(args, dir);
    const std::vector<uint8_t> expected = LibraryBlock(c);
    if (expected.empty()) {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find("4 inputs and 3 outputs"), std::string::npos)
          << run.err;
      EXPECT_FALSE(Exists(dir / "block.bin"));
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> block = ReadBytes(dir / "block.bin");
    ASSERT_EQ(block.size(), size_t(SDKCM_IPB_BYTES));
    EXPECT_EQ(block[0], 0x1B);
    EXPECT_EQ(block[1], 'Z');
    EXPECT_EQ(block[2], '3');
    EXPECT_TRUE(block == expected);
  }
}

// The block holds the world's grid alone: tone curves would not change a
// byte of it, so they are refused (a usage error) with the reason, and
// nothing is written.
TEST(Ipb, RefusesToneCurvesAndSaysWhy) {
  for (const char *option : {"--in-curves", "--out-curves"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    RunResult run = Tool({"ipb", "-s", Icc("sRGB.icc"), "-d",
                          Icc("compatibleWithAdobeRGB1998.icc"), option,
                          "100,90,100,100,110", dir / "block.bin"},
                         dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(option), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("grid only"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tcmatch curves"), std::string::npos) << run.err;
    EXPECT_TRUE(dir.Files().empty());
  }
  // The help no longer offers them.
  TempDir dir;
  RunResult help = Tool({"ipb", "--help"}, dir);
  EXPECT_EQ(help.out.find("--out-curves"), std::string::npos) << help.out;
}

// Curves in hundredths: 100 is the identity, 200 the square, and the set
// is the library's.
TEST(Curves, WritesFivePowerCurves) {
  TempDir dir;
  RunResult run = Tool({"curves", "100", "200", "50", "100", "220",
                        dir / "set.bin", "--plot", dir / "set.png"},
                       dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> set = ReadBytes(dir / "set.bin");
  ASSERT_EQ(set.size(), size_t(SDKCM_TONE_CURVE_SET_BYTES));
  EXPECT_TRUE(set == Curves({100, 200, 50, 100, 220}));
  const double exponents[5] = {1.0, 2.0, 0.5, 1.0, 2.2};
  for (int c = 0; c < 5; ++c)
    for (int k = 0; k < 256; ++k) {
      const double ideal = 255.0 * std::pow(k / 255.0, exponents[c]);
      EXPECT_NEAR(set[size_t(256 * c + k)], ideal, 1.0) << c << " " << k;
    }
  // The plot is a picture an ordinary reader opens.
  const Raw plot = MagickRaw(dir / "set.png", "rgb", dir);
  EXPECT_GT(plot.width, 200);
  EXPECT_GT(plot.height, 200);
}

}  // namespace
