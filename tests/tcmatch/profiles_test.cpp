// Profiles embedded in images: one that lies about its tag count stops the
// job at once with what is wrong; one that cannot be read is not taken for
// "no profile" (the job stops unless -s names a source); misnumbered JPEG
// ICC chunks are put back in order; and `tcmatch profile` saves the
// embedded profile as exiftool extracts it.
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSrgb = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");

class Embedded : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new TempDir;
    const TempDir &d = *files_;
    ok_ =
        Magick(Quote(Photo("Garden.jpg")) + " -resize 96x -strip -quality 92 " +
                   Quote(d / "base.jpg"),
               d) &&
        Magick(Quote(d / "base.jpg") + " PNG24:" + Quote(d / "base.png"), d) &&
        Magick(
            Quote(d / "base.jpg") + " -compress none " + Quote(d / "base.tif"),
            d);
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixtures could not be made"; }

  static std::string F(const std::string &name) { return *files_ / name; }

  // `name` in the output folder, from the JPEG or PNG fixture with the given
  // ICC chunks (JPEG) or iCCP payload (PNG).
  std::string Jpeg(const std::string &name,
                   const std::vector<std::pair<int, std::vector<uint8_t>>> &c) {
    const std::string path = out_ / name;
    EXPECT_TRUE(WriteFile(path, WithJpegSegments(ReadBytes(F("base.jpg")), c)));
    return path;
  }
  std::string Png(const std::string &name, const std::vector<uint8_t> &iccp,
                  bool rightCrc = true) {
    const std::string path = out_ / name;
    EXPECT_TRUE(WriteFile(
        path, WithPngChunk(ReadBytes(F("base.png")), "iCCP", iccp, rightCrc)));
    return path;
  }
  // The RGB samples of converting `in` into sRGB, with `options` before it.
  std::vector<uint8_t> Converted(const std::string &in,
                                 std::vector<std::string> options,
                                 RunResult *run = nullptr) {
    options.insert(options.begin(), "convert");
    options.insert(options.end(), {"-d", kSrgb, in, out_ / "out.png"});
    const RunResult r = Tool(options, out_);
    if (run) *run = r;
    if (r.exitCode != 0) return {};
    return MagickRaw(out_ / "out.png", "rgb", out_).samples;
  }

  static TempDir *files_;
  static bool ok_;
  TempDir out_;
};

TempDir *Embedded::files_ = nullptr;
bool Embedded::ok_ = false;

// A profile claiming far more tags than its bytes hold, embedded in a JPEG
// or a PNG: the job fails at once, under a memory limit far below what the
// claimed table would take, with one line saying what is wrong; -s names
// another source and the job is done; `tcmatch profile` refuses it too.
TEST_F(Embedded, ProfileClaimingMillionsOfTagsStopsAtOnce) {
  const std::vector<uint8_t> srgb = ReadBytes(kSrgb);
  ASSERT_EQ(srgb.size(), 6922u);
  struct Case {
    std::string image;
    uint32_t count;
    std::string base;  // the same pixels without a profile
  };
  const std::vector<uint8_t> huge = WithTagCount(srgb, 268435456);
  const std::vector<uint8_t> many = WithTagCount(srgb, 400000);
  const Case cases[] = {
      {Jpeg("huge.jpg", IccChunks(huge, {{1, 1}})), 268435456, F("base.jpg")},
      {Jpeg("many.jpg", IccChunks(many, {{1, 1}})), 400000, F("base.jpg")},
      {Png("huge.png", IccpPayload(huge)), 268435456, F("base.png")},
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 1500000; ";
#endif
  for (const Case &c : cases) {
    SCOPED_TRACE(c.image);
    std::remove((out_ / "out.png").c_str());
    const RunResult run =
        Shell(limit + Quote(TCMATCH_BINARY) + " convert -d " + Quote(kAdobe) +
                  " " + Quote(c.image) + " " + Quote(out_ / "out.png"),
              out_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tcmatch: " + c.image +
                           ": the embedded profile is unreadable (its tag "
                           "table claims " +
                           std::to_string(c.count) +
                           " tags, but its 6922 bytes hold at most 565); give "
                           "the source profile with -s\n");
    EXPECT_FALSE(Exists(out_ / "out.png"));
    RunResult given;
    EXPECT_EQ(Converted(c.image, {"-s", kSrgb}, &given),
              Converted(c.base, {"-s", kSrgb}));
    EXPECT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(given.err, "");
    const RunResult saved =
        Tool({"profile", c.image, out_ / "saved.icc"}, out_);
    EXPECT_EQ(saved.exitCode, 1);
    EXPECT_NE(saved.err.find("the embedded profile is unreadable (its tag "
                             "table claims"),
              std::string::npos)
        << saved.err;
    EXPECT_FALSE(Exists(out_ / "saved.icc"));
  }
}

// JPEG ICC chunks numbered wrongly (from 0, all "1 of 1", a count that is not
// theirs) are put together in the order that gives the whole profile, with a
// warning; chunks numbered right come in whatever order the file has them,
// without one. The colours are those of the Adobe RGB profile given with -s,
// and the saved profile is its bytes.
TEST_F(Embedded, MisnumberedJpegIccChunksAreRecovered) {
  const std::vector<uint8_t> adobe = ReadBytes(kAdobe);
  const std::vector<uint8_t> expected =
      Converted(F("base.jpg"), {"-s", kAdobe});
  ASSERT_FALSE(expected.empty());
  ASSERT_NE(expected, Converted(F("base.jpg"), {"-s", kSrgb}));
  struct Case {
    const char *name;
    std::vector<std::pair<int, int>> numbers;
    bool warned;
  };
  const Case cases[] = {
      {"from-zero.jpg", {{0, 3}, {1, 3}, {2, 3}}, true},
      {"all-one-of-one.jpg", {{1, 1}, {1, 1}, {1, 1}}, true},
      {"count-wrong.jpg", {{1, 2}, {2, 2}, {3, 2}}, true},
      // Numbered right, stored out of order: read in their numbers' order.
      {"shuffled.jpg", {{1, 3}, {2, 3}, {3, 3}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto chunks = IccChunks(adobe, c.numbers);
    if (std::string(c.name) == "shuffled.jpg") {
      std::swap(chunks[0], chunks[2]);
      std::swap(chunks[0], chunks[1]);
    }
    const std::string image = Jpeg(c.name, chunks);
    RunResult run;
    EXPECT_TRUE(Converted(image, {}, &run) == expected);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("taken as sRGB"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("warning:") != std::string::npos, c.warned)
        << run.err;
    if (c.warned) {
      EXPECT_NE(run.err.find("the embedded profile was put together"),
                std::string::npos)
          << run.err;
    }
    const RunResult saved = Tool({"profile", image, out_ / "saved.icc"}, out_);
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_TRUE(ReadBytes(out_ / "saved.icc") == adobe);
  }
}

// An embedded profile that cannot be read is not "no profile": the job stops
// with why and asks for -s (it would otherwise have been taken for sRGB);
// with -s it is done. A PNG whose iCCP chunk has only a wrong CRC still
// inflates to the whole profile, which is used, with a warning.
TEST_F(Embedded, UnreadableEmbeddedProfileStopsUnlessSourceGiven) {
  const std::vector<uint8_t> adobe = ReadBytes(kAdobe);
  std::vector<uint8_t> iccp = IccpPayload(adobe);
  std::vector<uint8_t> damaged = iccp;
  for (size_t k = 40; k < 52; ++k) damaged[k] ^= 0xA5;
  std::vector<uint8_t> cut(iccp.begin(), iccp.begin() + long(iccp.size() / 2));
  auto missing = IccChunks(adobe, {{1, 3}, {2, 3}, {3, 3}});
  missing.erase(missing.begin() + 1);
  struct Case {
    std::string image, says, base;
  };
  const Case cases[] = {
      {Jpeg("chunk-missing.jpg", missing),
       "its 2 ICC chunks, numbered 1, 3 of 3, do not make a whole profile",
       F("base.jpg")},
      {Jpeg("not-a-profile.jpg",
            IccChunks(std::vector<uint8_t>(600, 'x'), {{1, 1}})),
       "it has no ICC signature", F("base.jpg")},
      {Jpeg("cut-short.jpg",
            IccChunks(std::vector<uint8_t>(adobe.begin(), adobe.begin() + 300),
                      {{1, 1}})),
       "it is cut short: its header claims 580 bytes, 300 are there",
       F("base.jpg")},
      {Png("damaged-iccp.png", damaged), "its iCCP chunk does not inflate",
       F("base.png")},
      {Png("cut-iccp.png", cut),
       "its iCCP chunk's compressed profile ends early", F("base.png")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.image);
    std::remove((out_ / "out.png").c_str());
    RunResult run;
    EXPECT_TRUE(Converted(c.image, {}, &run).empty());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("tcmatch: " + c.image +
                                ": the embedded profile is unreadable (",
                            0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("); give the source profile with -s\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(Exists(out_ / "out.png"));
    RunResult given;
    EXPECT_EQ(Converted(c.image, {"-s", kAdobe}, &given),
              Converted(c.base, {"-s", kAdobe}));
    EXPECT_EQ(given.err, "");
  }

  const std::string crc = Png("wrong-crc.png", iccp, false);
  RunResult run;
  EXPECT_TRUE(Converted(crc, {}, &run) ==
              Converted(F("base.png"), {"-s", kAdobe}));
  EXPECT_EQ(run.err, "tcmatch: warning: " + crc +
                         ": the iCCP chunk's CRC is wrong, but its profile "
                         "inflates whole and is used\n");
}

// `tcmatch profile` saves the embedded profile as it is, byte for byte what
// exiftool extracts: from JPEG (a profile over several chunks), PNG and each
// page of a TIFF, from standard input and to standard output. It reads the
// header alone: a JPEG whose frame claims a gigantic picture still gives its
// profile.
TEST_F(Embedded, ProfileCommandSavesTheEmbeddedProfile) {
  const std::vector<uint8_t> printer = ReadBytes(kCmykPrinter);
  ASSERT_GT(printer.size(), 2u * 65519);  // three APP2 chunks
  const std::string cmyk = out_ / "cmyk.jpg";
  ASSERT_EQ(
      Tool({"convert", "-s", kSrgb, "-d", kCmykPrinter, F("base.jpg"), cmyk},
           out_)
          .exitCode,
      0);
  const std::string png = out_ / "adobe.png";
  ASSERT_TRUE(Magick(
      Quote(F("base.png")) + " -profile " + Quote(kAdobe) + " " + Quote(png),
      out_));
  const std::string tif = out_ / "adobe.tif";
  ASSERT_TRUE(Magick(Quote(png) + " " + Quote(tif), out_));
  const std::string pages = out_ / "pages.tif";
  ASSERT_TRUE(Magick("\\( " + Quote(F("base.png")) + " -profile " +
                         Quote(kSrgb) + " \\) \\( " + Quote(F("base.png")) +
                         " -profile " + Quote(kAdobe) + " \\) " + Quote(pages),
                     out_));
  // The frame header's height and width set to 65500.
  std::vector<uint8_t> lying = ReadBytes(cmyk);
  for (size_t at = 2; at + 9 < lying.size();) {
    if (lying[at + 1] == 0xC0) {
      for (size_t k = 5; k < 9; ++k) lying[at + k] = k % 2 ? 0xFF : 0xDC;
      break;
    }
    at += 2 + (size_t(lying[at + 2]) << 8 | lying[at + 3]);
  }
  const std::string huge = out_ / "huge.jpg";
  ASSERT_TRUE(WriteFile(huge, lying));

  struct Case {
    std::vector<std::string> args;
    std::vector<uint8_t> profile;
    std::string image;  // for exiftool
  };
  const Case cases[] = {
      {{cmyk}, printer, cmyk},
      {{png}, ReadBytes(kAdobe), png},
      {{tif}, ReadBytes(kAdobe), tif},
      // exiftool gives the last page's profile of a multi-page TIFF.
      {{pages}, ReadBytes(kSrgb), ""},
      {{"--page", "2", pages}, ReadBytes(kAdobe), ""},
      {{huge}, printer, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"profile"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(out_ / "saved.icc");
    const RunResult run = Tool(args, out_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadBytes(out_ / "saved.icc") == c.profile);
    if (c.image.empty()) continue;
    const RunResult exif =
        Shell("{ " + std::string(TCM_EXIFTOOL) + " -b -icc_profile " +
                  Quote(c.image) + " > " + Quote(out_ / "exiftool.icc") + "; }",
              out_);
    ASSERT_EQ(exif.exitCode, 0) << exif.err;
    EXPECT_TRUE(ReadBytes(out_ / "exiftool.icc") == c.profile);
  }
  const RunResult multi = Tool({"profile", pages, out_ / "first.icc"}, out_);
  EXPECT_NE(multi.err.find("has 2 pages; the profile of page 1 is saved"),
            std::string::npos)
      << multi.err;

  // Standard input to standard output.
  const RunResult piped =
      Shell("{ cat " + Quote(png) + " | " + Quote(TCMATCH_BINARY) +
                " profile - - > " + Quote(out_ / "piped.icc") + "; }",
            out_);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(ReadBytes(out_ / "piped.icc") == ReadBytes(kAdobe));

  struct Failure {
    std::vector<std::string> args;
    std::string says;
  };
  const Failure failures[] = {
      {{F("base.jpg"), out_ / "x.icc"}, "base.jpg: no embedded profile"},
      {{"--page", "3", pages, out_ / "x.icc"},
       "pages.tif: no page 3 (the file has 2)"},
      {{"--page", "2", png, out_ / "x.icc"},
       "adobe.png: no page 2 (the file has one)"},
  };
  for (const Failure &f : failures) {
    std::vector<std::string> args = {"profile"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const RunResult run = Tool(args, out_);
    EXPECT_EQ(run.exitCode, 1) << f.says;
    EXPECT_NE(run.err.find(f.says), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(out_ / "x.icc"));
  }
}

}  // namespace
