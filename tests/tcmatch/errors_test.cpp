// What tcmatch says when a job cannot be done (exit status 1, one line
// naming the file and the fault) or the command line is wrong (exit status
// 2), and that no output file is left behind either way.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include "tool_run.h"

using namespace tcmatch_test;

namespace {

// The case tables below copy these strings during static initialization, which runs in order of
// definition within one source file, so both must stay above kFailures and kUsageErrors.
const std::string kSRGB = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");

// Fixtures in one folder; the outputs of each case go to another.
class Errors : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite, so the slow conversions are
  // shared by the tests. A failure is only recorded in ok_ here; SetUp turns it into a test
  // failure.
  static void SetUpTestSuite() {
    in_ = new TempDir;
    const TempDir &d = *in_;
    const std::string photo = Quote(Photo("GreenMeadow.jpg"));
    // A readable text file under a profile's name: it gets past the "No such file" error, so the
    // case that uses it reaches the check of the contents.
    std::FILE *f = std::fopen((d / "notes.icc").c_str(), "w");
    if (f) {
      std::fputs("These are notes, not a profile.\n", f);
      std::fclose(f);
    }
    // The chain stops at the first step that fails, and its order matters: photo.png comes first
    // because the later fixtures are made from it, directly or through another one, and the cut
    // files come last because they need the whole ones. The width of 64 is quoted by the pixel
    // limit case. tcmatch itself makes the two CMYK files, so a broken convert command fails the
    // whole suite at this point.
    ok_ = f != nullptr &&
          Magick(photo + " -resize 64x +profile '*' " + Quote(d / "photo.png"),
                 d) &&
          Magick(Quote(d / "photo.png") + " " + Quote(d / "photo.bmp"), d) &&
          Magick(Quote(d / "photo.png") + " -compress none " +
                     Quote(d / "photo.tif"),
                 d) &&
          Tool({"convert", "-s", kSRGB, "-d", kCmykPrinter, d / "photo.png",
                d / "cmyk.tif"},
               d)
                  .exitCode == 0 &&
          Tool({"convert", "--no-embed", "-s", kSRGB, "-d", kCmykPrinter,
                d / "photo.png", d / "cmyk-untagged.tif"},
               d)
                  .exitCode == 0 &&
          Magick(Quote(d / "photo.png") +
                     " -depth 32 -define "
                     "quantum:format=unsigned -compress none " +
                     Quote(d / "deep32.tif"),
                 d) &&
          Magick(Quote(d / "photo.png") + " " + Quote(d / "photo.png") +
                     " -compress none " + Quote(d / "pages.tif"),
                 d) &&
          Magick(Quote(d / "photo.png") + " " + Quote(d / "photo.jpg"), d) &&
          Truncate(d / "photo.png", d / "cut.png") &&
          Truncate(d / "photo.jpg", d / "cut.jpg") &&
          Truncate(d / "photo.tif", d / "cut.tif");
  }
  // The first half of a file, as a download cut short leaves it.
  static bool Truncate(const std::string &from, const std::string &to) {
    const std::vector<uint8_t> bytes = ReadBytes(from);
    std::FILE *f = std::fopen(to.c_str(), "wb");
    // Half of a file of 0 or 1 bytes is nothing, which would test an empty file instead of a
    // truncated one, so that counts as a failed fixture.
    if (!f || bytes.size() < 2) return false;
    // Integer division rounds down: a file of 1001 bytes keeps its first 500.
    const bool ok =
        std::fwrite(bytes.data(), 1, bytes.size() / 2, f) == bytes.size() / 2;
    // The close stands first in the condition so that it runs even after a short write. Its result
    // counts too, because buffered bytes may reach the disk only now.
    return std::fclose(f) == 0 && ok;
  }
  static void TearDownTestSuite() {
    delete in_;
    in_ = nullptr;
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use in_ and its
  // files without checking them again.
  void SetUp() override { ASSERT_TRUE(ok_) << "fixtures could not be made"; }

  // Shared by the tests of the suite, which only read from it. A case that wrote here could change
  // the input of a later one.
  static TempDir *in_;
  static bool ok_;
};

TempDir *Errors::in_ = nullptr;
bool Errors::ok_ = false;

// One run of the tool and what it must answer. CheckCase expands the arguments, runs them and
// compares; a new case needs only a new row in one of the tables, plus a fixture if it names a new
// file.
struct ErrorCase {
  const char *name;
  // Arguments; "IN/x" is fixture x, "OUT/x" an output named x.
  std::vector<std::string> args;
  // Also selects the shape of message CheckCase expects: a single line for 1, or a text that
  // points to the help for any other value.
  int exitCode;
  // What the message must say (after "tcmatch: ").
  std::vector<std::string> says;
};

// Turns the placeholders into real paths at run time, since the tables are built before any
// temporary folder exists. For example, "IN/photo.png" loses three characters and becomes
// photo.png in the fixture folder, while "OUT/out.png" loses four and lands in the folder of the
// case.
std::string Expand(const std::string &arg, const TempDir &in,
                   const TempDir &out) {
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test; "IN/" further inside an argument is left alone.
  if (arg.rfind("IN/", 0) == 0) return in / arg.substr(3);
  if (arg.rfind("OUT/", 0) == 0) return out / arg.substr(4);
  // The printer names must match the whole argument. Anything else, such as an option or the full
  // path in kSRGB, passes through unchanged.
  if (arg == "CMYK.icc") return kCmykPrinter;
  if (arg == "XYZ.icc") return kXyzPrinter;
  return arg;
}

// Jobs with a valid command line that fail once files, profiles or formats are looked at. Each
// text in the last list is searched for on its own, so a message may hold more around it, such as
// the path of a temporary folder. That is also why "the header claims 64 x " stops before the
// height. The limit of 1000 in that case is exceeded from 16 rows on, as 64 x 16 is 1024.
const ErrorCase kFailures[] = {
    {"missing input",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/absent.png", "OUT/out.png"},
     1,
     {"absent.png: No such file or directory"}},
    {"missing profile",
     {"convert", "-s", "IN/absent.icc", "-d", kAdobe, "IN/photo.png",
      "OUT/out.png"},
     1,
     {"absent.icc: No such file or directory"}},
    {"not a profile",
     {"convert", "-s", "IN/notes.icc", "-d", kAdobe, "IN/photo.png",
      "OUT/out.png"},
     1,
     {"notes.icc: not an ICC profile"}},
    {"gray profile as the destination",
     {"convert", "-s", kSRGB, "-d", Icc("Gray.icc"), "IN/photo.png",
      "OUT/out.png"},
     1,
     {"Gray.icc: a gray profile is taken only as a source",
      "written as RGB or CMYK"}},
    {"gray profile for an RGB image",
     {"convert", "-s", Icc("Gray.icc"), "-d", kAdobe, "IN/photo.png",
      "OUT/out.png"},
     1,
     {"photo.png: an RGB image, but the source profile", "gray data"}},
    {"folder as a profile",
     {"convert", "-s", kSRGB, "-d", "IN/", "IN/photo.png", "OUT/out.png"},
     1,
     {"is a folder"}},
    {"folder as the source profile",
     {"convert", "-s", "IN/", "-d", kAdobe, "IN/photo.png", "OUT/out.png"},
     1,
     {"is a folder"}},
    // An untagged RGB image is taken as sRGB; CMYK has no such default.
    {"untagged CMYK",
     {"convert", "-d", kAdobe, "IN/cmyk-untagged.tif", "OUT/out.png"},
     1,
     {"cmyk-untagged.tif: a CMYK image without an embedded profile", "-s"}},
    {"32-bit TIFF",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/deep32.tif", "OUT/out.tif"},
     1,
     {"deep32.tif: 32-bit samples are not supported", "8-bit and 16-bit"}},
    {"several pages to PNG",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/pages.tif", "OUT/out.png"},
     1,
     {"pages.tif: 2 pages, and only TIFF holds more than one"}},
    {"pixel limit",
     {"convert", "--max-pixels", "1000", "-s", kSRGB, "-d", kAdobe,
      "IN/photo.png", "OUT/out.png"},
     1,
     {"photo.png: the header claims 64 x ", "--max-pixels"}},
    {"name and --format disagree",
     {"convert", "--format", "jpeg", "-s", kSRGB, "-d", kAdobe, "IN/photo.png",
      "OUT/out.png"},
     1,
     {"out.png: the name says PNG but --format says JPEG"}},
    {"output without an extension or --format",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/photo.png", "OUT/out"},
     1,
     {"out: no extension to choose the format by", "--format"}},
    {"standard output without a format",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/photo.png", "-"},
     1,
     {"standard output: say its format with --format"}},
    {"input not an image format read",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/photo.bmp", "OUT/out.png"},
     1,
     {"photo.bmp: not a PNG, TIFF or JPEG image"}},
    {"truncated PNG",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/cut.png", "OUT/out.png"},
     1,
     {"cut.png: unreadable PNG"}},
    {"truncated JPEG",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/cut.jpg", "OUT/out.png"},
     1,
     {"cut.jpg: truncated JPEG"}},
    {"truncated TIFF",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/cut.tif", "OUT/out.png"},
     1,
     {"cut.tif: unreadable TIFF"}},
    {"CMYK to PNG",
     {"convert", "-s", kSRGB, "-d", "CMYK.icc", "IN/photo.png", "OUT/out.png"},
     1,
     {"out.png: PNG cannot hold CMYK"}},
    {"unknown output extension",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/photo.png", "OUT/out.bmp"},
     1,
     {"out.bmp: unknown image format '.bmp'"}},
    {"image and source profile disagree",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/cmyk.tif", "OUT/out.png"},
     1,
     {"cmyk.tif: a CMYK image", "sRGB.icc is for RGB data"}},
    {"output folder missing",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/photo.png",
      "OUT/absent/out.png"},
     1,
     {"absent/out.png: cannot write in"}},
    {"printer block of a four-output world",
     {"ipb", "-s", kSRGB, "-d", "CMYK.icc", "OUT/out.bin"},
     1,
     {"a printer block needs 3 inputs and 3 outputs",
      "3 inputs and 4 outputs"}},
    // Refused by the specified world; the precise world takes them.
    {"XYZ table from a matrix/TRC source",
     {"convert", "--specified", "-s", kSRGB, "-d", "XYZ.icc", "IN/photo.png",
      "OUT/out.tif"},
     1,
     {"sRGB.icc to ", "FOGRA39L_xyz.icc: the library refuses this pairing",
      "connection spaces do not meet"}},
    {"XYZ table into a Lab table",
     {"ipb", "--specified", "-s", "XYZ.icc", "-d", "CMYK.icc", "OUT/out.bin"},
     1,
     {"FOGRA39L_xyz.icc to ", "the source's lut16 gives XYZ",
      "connection spaces do not meet"}},
    {"info on a missing profile",
     {"info", "IN/absent.icc"},
     1,
     {"absent.icc: No such file or directory"}},
};

// Command lines refused as such, with status 2. Rows about a bad value give the other required
// arguments correctly, so that the value is what gets reported. An empty last list, as for too few
// exponents, leaves only the general checks of CheckCase.
const ErrorCase kUsageErrors[] = {
    {"no subcommand", {}, 2, {"subcommand is required"}},
    {"unknown subcommand", {"frobnicate"}, 2, {"frobnicate"}},
    {"unknown option",
     {"convert", "--frobnicate", "-s", kSRGB, "-d", kAdobe, "IN/photo.png",
      "OUT/out.png"},
     2,
     {"--frobnicate"}},
    {"missing output",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/photo.png"},
     2,
     {"OUT"}},
    {"intent out of range",
     {"convert", "-t", "5", "-s", kSRGB, "-d", kAdobe, "IN/photo.png",
      "OUT/out.png"},
     2,
     {"5"}},
    {"too few curve exponents",
     {"ipb", "-s", kSRGB, "-d", kAdobe, "--in-curves", "100,220",
      "OUT/out.bin"},
     2,
     {"E0,E1,E2,E3,E4"}},
    {"curve exponent out of range",
     {"curves", "100", "100", "40000", "100", "100", "OUT/out.bin"},
     2,
     {"40000"}},
    {"too few exponents for curves",
     {"curves", "100", "100", "100", "100", "OUT/out.bin"},
     2,
     {}},
    {"too many threads",
     {"convert", "-j", "2000", "-s", kSRGB, "-d", kAdobe, "IN/photo.png",
      "OUT/out.png"},
     2,
     {"2000"}},
    // An unknown option is what is wrong, not a required one it hides.
    {"unknown option before the required ones",
     {"convert", "--bogus", "IN/photo.png", "OUT/out.png"},
     2,
     {"--bogus"}},
    {"OUT among the exponents",
     {"curves", "100", "100", "100", "OUT/out.bin"},
     2,
     {"is not an exponent", "then OUT"}},
    {"intent by an unknown name",
     {"convert", "-t", "vivid", "-s", kSRGB, "-d", kAdobe, "IN/photo.png",
      "OUT/out.png"},
     2,
     {"'vivid' is not an intent"}},
    {"no destination profile",
     {"convert", "-s", kSRGB, "IN/photo.png", "OUT/out.png"},
     2,
     {"the destination profile is required: give it with -d or -o",
      "Run 'tcmatch convert --help'"}},
    {"no source profile for a printer block",
     {"ipb", "-d", kAdobe, "OUT/out.bin"},
     2,
     {"the source profile is required: give it with -s or -i",
      "Run 'tcmatch ipb --help'"}},
    {"black point compensation in the specified world",
     {"convert", "--specified", "--bpc", "-s", kSRGB, "-d", kAdobe,
      "IN/photo.png", "OUT/out.png"},
     2,
     {"--bpc", "only in precise colour worlds", "leave out --specified"}},
    {"both kinds of world",
     {"ipb", "--specified", "--precise", "-s", kSRGB, "-d", kAdobe,
      "OUT/out.bin"},
     2,
     {"--specified and --precise"}},
    {"exponent 0 makes a flat curve",
     {"curves", "0", "100", "100", "100", "100", "OUT/out.bin"},
     2,
     {"exponent 0 makes a flat curve", "1 to 32767",
      "Run 'tcmatch curves --help'"}},
    {"negative exponent makes a flat curve",
     {"convert", "--in-curves", "100,-220,100,100,100", "-s", kSRGB, "-d",
      kAdobe, "IN/photo.png", "OUT/out.png"},
     2,
     {"exponent -220 makes a flat curve"}},
    {"--compare with --specified",
     {"proof", "--compare", "--specified", "-s", kSRGB, "-d", kAdobe,
      "OUT/out.png"},
     2,
     {"--compare", "leave out --specified"}},
    {"convert with three files and no --out-dir",
     {"convert", "-s", kSRGB, "-d", kAdobe, "IN/photo.png", "IN/photo.jpg",
      "OUT/out.png"},
     2,
     {"--out-dir"}},
};

void CheckCase(const ErrorCase &c, const TempDir &in) {
  // The cases share the same checks in a loop, so without the name in the trace a failure would
  // not tell which row it belongs to.
  SCOPED_TRACE(c.name);
  // A fresh folder for each case, so that the check for leftover files at the end speaks of this
  // run alone.
  TempDir out;
  std::vector<std::string> args;
  for (const auto &a : c.args) args.push_back(Expand(a, in, out));
  RunResult run = Tool(args, out);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  // Messages belong on standard error. This also shows that the case writing to "-" sent no image
  // data before it failed.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("tcmatch: ", 0), 0u) << run.err;
  for (const auto &words : c.says)
    EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
  // The first line break must be the last character: "tcmatch: x\n" has 11 characters and its
  // break at index 10. An empty message would pass this comparison, as both sides wrap to the same
  // largest value; the prefix check above is what catches it.
  if (c.exitCode == 1) {
    // One line, naming what is wrong.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  } else {
    // What is wrong, then where the command's help is.
    EXPECT_NE(run.err.find("\nRun 'tcmatch "), std::string::npos) << run.err;
  }
  // Only options the user may have typed are named.
  EXPECT_EQ(run.err.find("--destination"), std::string::npos) << run.err;
  // Nothing written: no output and no temporary file.
  EXPECT_TRUE(out.Files().empty());
}

TEST_F(Errors, FailedJobsSayWhatIsWrongAndLeaveNoOutput) {
  // The checks inside are non-fatal, so one failing case does not keep the rest from running.
  for (const auto &c : kFailures) CheckCase(c, *in_);
}

TEST_F(Errors, UsageErrorsExitWithTwo) {
  for (const auto &c : kUsageErrors) CheckCase(c, *in_);
}

// A failed job leaves a file that was already there as it was.
TEST_F(Errors, FailureKeepsAnExistingOutput) {
  TempDir out;
  const std::string target = out / "out.png";
  std::FILE *f = std::fopen(target.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("old", f);
  std::fclose(f);
  // The gray destination profile is a failure already covered by the table; here it serves to show
  // what happens to the file in place.
  RunResult run = Tool({"convert", "-s", kSRGB, "-d", Icc("Gray.icc"),
                        *in_ / "photo.png", target},
                       out);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadText(target), "old");
  // Comparing the whole list also catches a temporary file left beside the old output.
  EXPECT_EQ(out.Files(), std::vector<std::string>{"out.png"});
}

// Help for the tool and every subcommand; the version of the project.
TEST(Help, ToolAndEverySubcommand) {
  TempDir dir;
  RunResult top = Tool({"--help"}, dir);
  EXPECT_EQ(top.exitCode, 0);
  // A new subcommand has to be added to this list by hand to be covered.
  for (const char *sub :
       {"info", "convert", "ipb", "curves", "proof", "profile"}) {
    EXPECT_NE(top.out.find(sub), std::string::npos) << sub;
    RunResult run = Tool({sub, "--help"}, dir);
    EXPECT_EQ(run.exitCode, 0) << sub;
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << sub;
  }
  RunResult convert = Tool({"convert", "--help"}, dir);
  for (const char *option :
       {"--source", "--destination", "--intent", "--in-curves", "--out-curves",
        "--jobs", "--specified", "--precise", "--bpc"})
    EXPECT_NE(convert.out.find(option), std::string::npos) << option;
  RunResult version = Tool({"--version"}, dir);
  EXPECT_EQ(version.exitCode, 0);
  // The output is compared whole, so an extra line or a missing line break fails too.
  EXPECT_EQ(version.out, std::string("tcmatch ") + TCM_PROJECT_VERSION + "\n");
}

}  // namespace

namespace {

// Interrupted while it writes, tcmatch removes its temporary file: the
// output folder stays empty. The temporary file lives only while the output
// is written; a run that ends before the test sees it (a loaded machine can
// deschedule the test that long) proves nothing and is tried again.
TEST(Interrupt, LeavesNoTemporaryFile) {
  TempDir in;
  // A full-size photo, not the 64-pixel fixture, so that writing the output lasts long enough to
  // be caught in the act.
  ASSERT_TRUE(
      Magick(Quote(Photo("Wood.jpg")) + " " + Quote(in / "big.png"), in));
  bool interrupted = false;
  for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
    TempDir out;
    const std::string target = out / "out.png";
    // The program is spawned directly because the test needs its process id while it is still
    // running.
    std::vector<std::string> args = {TCMATCH_BINARY,
                                     "convert",
                                     "--quiet",
                                     "-s",
                                     Icc("sRGB.icc"),
                                     "-d",
                                     Icc("compatibleWithAdobeRGB1998.icc"),
                                     in / "big.png",
                                     target};
    std::vector<char *> argv;
    // These pointers lead into the strings of args, so args must stay alive and unchanged until
    // the process has been spawned.
    for (auto &a : args) argv.push_back(a.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, TCMATCH_BINARY, nullptr, nullptr, argv.data(),
                          environ),
              0);
    // Wait for the temporary file to appear, or for the run to end.
    bool seen = false;
    bool ended = false;
    int status = 0;
    while (!seen && !ended) {
      const std::vector<std::string> files = out.Files();
      // Any first name other than the final output is taken for the temporary file.
      seen = !files.empty() && files[0] != "out.png";
      if (!seen) {
        // With WNOHANG the call returns 0 while the child runs and its id once it has ended. That
        // also reaps the child, so the id must not be signalled or waited for afterwards; the
        // branch below leaves by continue for this reason.
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) ::usleep(200);
      }
    }
    if (ended) {
      // Finished before the test saw the temporary file: only the output.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(out.Files(), std::vector<std::string>{"out.png"});
      continue;
    }
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // True only if the signal itself ended the process. A tool that cleaned up and then exited
    // with a status of its own would go to the other branch and not count as interrupted.
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      const std::vector<std::string> left = out.Files();
      // Either the output was not yet in place, or the signal came after
      // the temporary file had become the output (then it proves nothing):
      // never a temporary file left behind.
      if (left == std::vector<std::string>{"out.png"}) continue;
      // The text after the check is evaluated only when it fails, so left[0] is read only if there
      // is a file.
      EXPECT_TRUE(left.empty())
          << left.size() << " files left, the first " << left[0];
      // Set even if the check above failed, so a leftover file ends the loop and is not followed
      // by another attempt.
      interrupted = true;
    } else {
      // Finished before the signal arrived: then only the output is there.
      EXPECT_EQ(out.Files(), std::vector<std::string>{"out.png"});
    }
  }
  // Without this, five attempts that each ended too early would pass with nothing tested.
  EXPECT_TRUE(interrupted) << "no run was interrupted while it wrote";
}

}  // namespace
