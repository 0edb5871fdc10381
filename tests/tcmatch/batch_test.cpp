// tcmatch convert in pipes and batches, and with the habits of Little CMS's
// tificc and jpgicc: -i/-o/-t, untagged images as sRGB, -j 0, JPEG chroma
// sampling by quality, CMYK JPEG as YCCK, --no-embed.
#include <gtest/gtest.h>

#include <algorithm>

#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSRGB = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");

std::string Identify(const std::string &path, const std::string &format,
                     const TempDir &dir) {
  return Shell(std::string(TCM_MAGICK_CONVERT) + " " + Quote(path) +
                   " -format " + Quote(format) + " info:",
               dir)
      .out;
}

class Batch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new TempDir;
    const TempDir &d = *files_;
    const std::string garden = Quote(Photo("Garden.jpg"));
    std::FILE *f = std::fopen((d / "bad.png").c_str(), "w");
    if (f) {
      std::fputs("\x89PNG\r\n\x1a\nthis is no picture", f);
      std::fclose(f);
    }
    ok_ = f != nullptr &&
          Magick(garden + " -resize 120x -strip " + Quote(d / "a.png"), d) &&
          Magick(garden + " -resize 100x -strip " + Quote(d / "b.jpg"), d) &&
          Magick(garden + " -resize 90x -strip -compress none " +
                     Quote(d / "c.tif"),
                 d) &&
          Magick(Quote(d / "a.png") + " -profile " + Quote(kSRGB) + " " +
                     Quote(d / "a-tagged.png"),
                 d);
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixtures could not be made"; }
  static std::string F(const std::string &name) { return *files_ / name; }

  // The bytes a plain file-to-file conversion gives, with `world` the
  // profile and intent options.
  std::vector<uint8_t> Reference(const std::string &in, const std::string &ext,
                                 std::vector<std::string> world = {
                                     "-s", kSRGB, "-d", kAdobe}) {
    const std::string out = ref_ / ("ref" + std::to_string(count_++) + ext);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), world.begin(), world.end());
    args.insert(args.end(), {in, out});
    const RunResult run = Tool(args, ref_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadBytes(out);
  }

  static TempDir *files_;
  static bool ok_;
  TempDir out_, ref_;
  int count_ = 0;
};

TempDir *Batch::files_ = nullptr;
bool Batch::ok_ = false;

// Standard input is read without seeking, for every format, as "-" and as
// /dev/stdin; standard output takes --format.
TEST_F(Batch, PipesInAndOut) {
  const std::string base = Quote(TCMATCH_BINARY) + " convert -s " +
                           Quote(kSRGB) + " -d " + Quote(kAdobe) + " ";
  for (const char *in : {"a.png", "b.jpg", "c.tif"}) {
    SCOPED_TRACE(in);
    const std::vector<uint8_t> expected = Reference(F(in), ".png");
    ASSERT_FALSE(expected.empty());
    struct Line {
      std::string command;
      std::string output;
    };
    const Line lines[] = {
        {"cat " + Quote(F(in)) + " | " + base + "- " + Quote(out_ / "1.png"),
         "1.png"},
        {"cat " + Quote(F(in)) + " | " + base + "/dev/stdin " +
             Quote(out_ / "2.png"),
         "2.png"},
        {"cat " + Quote(F(in)) + " | " + base + "--format png - - | cat > " +
             Quote(out_ / "3.png"),
         "3.png"},
    };
    for (const Line &l : lines) {
      const RunResult run = Shell("{ " + l.command + "; }", out_);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(ReadBytes(out_ / l.output) == expected) << l.command;
    }
  }
}

// A batch: every good file converted under its own name (or --format's
// extension), the same bytes as alone; a bad one named on standard error, a
// summary, exit 1, and the others written all the same.
TEST_F(Batch, OutDirWithOneBadFile) {
  RunResult run =
      Tool({"convert", "-s", kSRGB, "-d", kAdobe, "--out-dir", out_.path(),
            F("a.png"), F("bad.png"), F("b.jpg"), F("c.tif")},
           out_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("bad.png: unreadable PNG"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 of 4 files failed"), std::string::npos) << run.err;
  EXPECT_EQ(out_.Files(),
            (std::vector<std::string>{"a.png", "b.jpg", "c.tif"}));
  EXPECT_TRUE(ReadBytes(out_ / "a.png") == Reference(F("a.png"), ".png"));
  EXPECT_TRUE(ReadBytes(out_ / "b.jpg") == Reference(F("b.jpg"), ".jpg"));
  EXPECT_TRUE(ReadBytes(out_ / "c.tif") == Reference(F("c.tif"), ".tif"));

  TempDir tiffs;
  run = Tool({"convert", "-s", kSRGB, "-d", kAdobe, "--format", "tiff",
              "--out-dir", tiffs.path(), F("a.png"), F("b.jpg")},
             tiffs);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "2 files converted into " + tiffs.path() + "\n");
  EXPECT_EQ(tiffs.Files(), (std::vector<std::string>{"a.tif", "b.tif"}));
  EXPECT_TRUE(ReadBytes(tiffs / "b.tif") == Reference(F("b.jpg"), ".tif"));
}

// tificc's and jpgicc's option names give the same files as the long ones;
// an untagged image is sRGB (with a note); -j 0 is every core.
TEST_F(Batch, PeerToolHabits) {
  const std::vector<uint8_t> expected = Reference(F("a.png"), ".png");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *note;  // on standard error, or null for none
  };
  const Case cases[] = {
      {"-i -o", {"-i", kSRGB, "-o", kAdobe}, nullptr},
      {"long names",
       {"--input-profile", kSRGB, "--output-profile", kAdobe},
       nullptr},
      {"intent by name",
       {"-i", kSRGB, "-o", kAdobe, "-t", "perceptual"},
       nullptr},
      {"every core", {"-s", kSRGB, "-d", kAdobe, "-j", "0"}, nullptr},
      {"untagged as sRGB", {"-d", kAdobe}, "taken as sRGB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {F("a.png"), out_ / "out.png"});
    const RunResult run = Tool(args, out_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (c.note)
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    else
      EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadBytes(out_ / "out.png") == expected);
  }
  // An intent by name is the intent of that number.
  const std::pair<const char *, const char *> intents[] = {
      {"1", "relative"}, {"2", "saturation"}, {"3", "absolute-colorimetric"}};
  for (const auto &[number, name] : intents) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Reference(F("a.png"), ".tif",
                          {"-s", kSRGB, "-t", number, "-d", kCmykPrinter}) ==
                Reference(F("a.png"), ".tif",
                          {"-s", kSRGB, "-t", name, "-d", kCmykPrinter}));
  }
}

// JPEG chroma: full resolution from quality 90, 4:2:0 below, or as asked;
// CMYK as YCCK (Adobe transform 2) with K at full resolution.
TEST_F(Batch, JpegSamplingAndYcck) {
  struct Case {
    std::vector<std::string> args;
    const char *factors;
  };
  const Case cases[] = {
      {{}, "1x1,1x1,1x1"},
      {{"-q", "90"}, "1x1,1x1,1x1"},
      {{"-q", "89"}, "2x2,1x1,1x1"},
      {{"-q", "95", "--sampling", "422"}, "2x1,1x1,1x1"},
      {{"-q", "95", "--sampling", "420"}, "2x2,1x1,1x1"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"convert", "-s", kSRGB, "-d", kAdobe};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {F("a.png"), out_ / "s.jpg"});
    const RunResult run = Tool(args, out_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Identify(out_ / "s.jpg", "%[jpeg:sampling-factor]", out_),
              c.factors);
  }
  const RunResult run = Tool(
      {"convert", "-s", kSRGB, "-d", kCmykPrinter, F("a.png"), out_ / "c.jpg"},
      out_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> jpeg = ReadBytes(out_ / "c.jpg");
  const std::string text(jpeg.begin(), jpeg.end());
  const size_t adobe = text.find("Adobe");
  ASSERT_NE(adobe, std::string::npos);
  EXPECT_EQ(jpeg[adobe + 11], 2);  // transform: YCCK
  // The inks read back close to the TIFF of the same conversion.
  ASSERT_EQ(Tool({"convert", "-s", kSRGB, "-d", kCmykPrinter, F("a.png"),
                  out_ / "c.tif"},
                 out_)
                .exitCode,
            0);
  EXPECT_LT(MeanAbsDiff(MagickRaw(out_ / "c.jpg", "cmyk", out_).samples,
                        MagickRaw(out_ / "c.tif", "cmyk", out_).samples),
            3.0);
}

// --no-embed leaves the destination profile out; the pixels are the same.
TEST_F(Batch, NoEmbed) {
  for (const char *ext : {".png", ".jpg", ".tif"}) {
    SCOPED_TRACE(ext);
    const std::string out = out_ / (std::string("bare") + ext);
    const RunResult run = Tool(
        {"convert", "--no-embed", "-d", kAdobe, F("a-tagged.png"), out}, out_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(EmbeddedProfile(out, out_).empty());
    const std::string with = out_ / (std::string("with") + ext);
    ASSERT_EQ(
        Tool({"convert", "-d", kAdobe, F("a-tagged.png"), with}, out_).exitCode,
        0);
    EXPECT_EQ(EmbeddedProfile(with, out_), ReadBytes(kAdobe));
    EXPECT_TRUE(MagickRaw(out, "rgb", out_).samples ==
                MagickRaw(with, "rgb", out_).samples);
  }
}

}  // namespace

namespace {

// On a terminal (util-linux's script) a batch draws one progress line, by
// files, to the last of them, then its summary.
TEST_F(Batch, OneProgressLineForTheBatch) {
  std::string line = Quote(TCMATCH_BINARY) + " convert -s " + Quote(kSRGB) +
                     " -d " + Quote(kAdobe) + " --out-dir " +
                     Quote(out_.path());
  for (const char *in : {"a.png", "b.jpg", "c.tif"}) line += " " + Quote(F(in));
  const RunResult run =
      Shell("script -qec " + Quote(line) + " /dev/null", out_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("converted 3 of 3 files ["), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("] 100%"), std::string::npos) << run.out;
  // The bar redraws one line (carriage returns), which ends once, before
  // the summary.
  const size_t summary = run.out.find("3 files converted into");
  ASSERT_NE(summary, std::string::npos) << run.out;
  const std::string bar = run.out.substr(0, summary);
  EXPECT_EQ(std::count(bar.begin(), bar.end(), '\n'), 1) << bar;
}

}  // namespace

namespace {

// What a terminal shows of `typed`: each line as it stands after carriage
// returns and clears to the end of the line have done their work.
std::vector<std::string> ShownLines(const std::string &typed) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < typed.size()) {
    size_t end = typed.find('\n', start);
    if (end == std::string::npos) end = typed.size();
    std::string line = typed.substr(start, end - start);
    // A terminal ends lines with "\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t cr = line.find_last_of('\r');
    if (cr != std::string::npos) line = line.substr(cr + 1);
    for (size_t at; (at = line.find("\x1b[K")) != std::string::npos;)
      line.erase(at, 3);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// On a terminal, a batch's notes stand on lines of their own, clear of the
// progress bar; the untagged files are named in one note, not one each.
TEST_F(Batch, NotesOnLinesOfTheirOwnAndUntaggedFilesNamedOnce) {
  ASSERT_TRUE(Magick(Quote(F("a.png")) + " -alpha set -channel A -fx 0.5 " +
                         Quote(out_ / "alpha.png"),
                     out_));
  TempDir results;
  std::string line = Quote(TCMATCH_BINARY) + " convert -d " + Quote(kAdobe) +
                     " --format jpeg --out-dir " + Quote(results.path());
  for (const std::string &in :
       {F("a.png"), F("b.jpg"), F("c.tif"), out_ / "alpha.png"})
    line += " " + Quote(in);
  const RunResult run =
      Shell("script -qec " + Quote(line) + " /dev/null", out_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  int untaggedNotes = 0;
  for (const std::string &shown : ShownLines(run.out)) {
    if (shown.find("note:") == std::string::npos) continue;
    EXPECT_EQ(shown.rfind("tcmatch: note: ", 0), 0u) << shown;
    if (shown.find("taken as sRGB") != std::string::npos) ++untaggedNotes;
  }
  EXPECT_EQ(untaggedNotes, 1) << run.out;
  EXPECT_NE(run.out.find("tcmatch: note: 4 files have no embedded profile and "
                         "were taken as sRGB (give -s otherwise): " +
                         F("a.png") + ", " + F("b.jpg") + ", " + F("c.tif") +
                         " and " + out_ / "alpha.png"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("JPEG has no alpha channel; the alpha of " +
                         out_ / "alpha.png" + " is left out"),
            std::string::npos)
      << run.out;
}

// A batch's summary, in words for every count; a folder that is not there
// yet is made, with the folders above it; a file is no folder.
TEST_F(Batch, SummariesAndTheOutputFolder) {
  struct Case {
    std::vector<std::string> inputs;
    int exitCode;
    std::string says;  // on standard error, or on standard output for 0
  };
  const std::string dir = out_ / "new/prints";
  const Case cases[] = {
      {{F("a.png")}, 0, "1 file converted into " + dir + "\n"},
      {{F("a.png"), F("b.jpg")}, 0, "2 files converted into " + dir + "\n"},
      {{F("bad.png")},
       1,
       "tcmatch: the file failed (above); nothing is converted into " + dir +
           "\n"},
      {{F("bad.png"), F("bad.png")},
       1,
       "tcmatch: all 2 files failed (above); nothing is converted into " + dir +
           "\n"},
      {{F("bad.png"), F("a.png")},
       1,
       "tcmatch: 1 of 2 files failed (above); the other one is converted "
       "into " +
           dir + "\n"},
      {{F("bad.png"), F("a.png"), F("b.jpg")},
       1,
       "tcmatch: 1 of 3 files failed (above); the other 2 are converted into " +
           dir + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"convert", "-s",        kSRGB, "-d",
                                     kAdobe,    "--out-dir", dir};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const RunResult run = Tool(args, out_);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string &text = c.exitCode == 0 ? run.out : run.err;
    ASSERT_GE(text.size(), c.says.size()) << text;
    EXPECT_EQ(text.substr(text.size() - c.says.size()), c.says) << text;
    EXPECT_EQ(text.find("others"), std::string::npos) << text;
  }
  const RunResult file = Tool({"convert", "-s", kSRGB, "-d", kAdobe,
                               "--out-dir", F("a.png"), F("b.jpg")},
                              out_);
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_EQ(file.err,
            "tcmatch: " + F("a.png") + ": not a folder (--out-dir)\n");
}

}  // namespace
