// Where tcmatch's outputs go: devices, FIFOs and standard output are written
// through and never replaced; a symbolic link is followed; a file that is
// replaced keeps its mode; the input is never the output; a job with two
// outputs leaves both or neither.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <thread>

#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSRGB = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");

// One job of each kind that writes a file, with the output given last.
struct Job {
  const char *name;
  std::vector<std::string> args;  // OUT is appended
};

std::vector<Job> Jobs(const TempDir &in) {
  return {
      {"curves", {"curves", "100", "220", "100", "100", "100"}},
      {"ipb", {"ipb", "-s", kSRGB, "-d", kAdobe}},
      // A device or FIFO has no extension to say the format by.
      {"convert",
       {"convert", "--format", "png", "-s", kSRGB, "-d", kAdobe,
        in / "photo.png"}},
  };
}

// What the job writes to an ordinary new file.
std::vector<uint8_t> RegularResult(const Job &job, const std::string &ext,
                                   const TempDir &dir) {
  std::vector<std::string> args = job.args;
  args.push_back(dir / ("regular" + ext));
  const RunResult run = Tool(args, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return ReadBytes(dir / ("regular" + ext));
}

std::string Extension(const Job &job) {
  return std::string(job.name) == "convert" ? ".png" : ".bin";
}

mode_t ModeOf(const std::string &path, bool follow = true) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return 0;
  return st.st_mode;
}

class Outputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    in_ = new TempDir;
    ok_ = Magick(Quote(Photo("Garden.jpg")) + " -resize 48x -strip " +
                     Quote(*in_ / "photo.png"),
                 *in_);
  }
  static void TearDownTestSuite() {
    delete in_;
    in_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_); }
  static TempDir *in_;
  static bool ok_;
};

TempDir *Outputs::in_ = nullptr;
bool Outputs::ok_ = false;

// A character device made for the test (the null device's numbers) stays a
// device: its bytes go into it.
TEST_F(Outputs, CharacterDeviceIsWrittenThroughNotReplaced) {
  TempDir dir;
  const std::string device = dir / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "making a device node needs root";
  for (const Job &job : Jobs(*in_)) {
    SCOPED_TRACE(job.name);
    std::vector<std::string> args = job.args;
    args.push_back(device);
    const RunResult run = Tool(args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISCHR(ModeOf(device, false)));
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"null"});
  }
}

// A FIFO gets the same bytes as a file, and stays a FIFO.
TEST_F(Outputs, FifoGetsTheBytesOfAFile) {
  for (const Job &job : Jobs(*in_)) {
    SCOPED_TRACE(job.name);
    TempDir dir;
    const std::vector<uint8_t> expected =
        RegularResult(job, Extension(job), dir);
    const std::string fifo = dir / ("fifo" + Extension(job));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> got;
    std::thread reader([&] { got = ReadBytes(fifo); });
    std::vector<std::string> args = job.args;
    args.push_back(fifo);
    const RunResult run = Tool(args, dir);
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo, false)));
  }
}

// /dev/stdout and "-" write into the pipe the shell gave, not over a file.
TEST_F(Outputs, StandardOutputIntoAPipe) {
  for (const Job &job : Jobs(*in_)) {
    for (const char *name : {"/dev/stdout", "-"}) {
      SCOPED_TRACE(std::string(job.name) + " " + name);
      TempDir dir;
      const std::vector<uint8_t> expected =
          RegularResult(job, Extension(job), dir);
      std::string line = Quote(TCMATCH_BINARY);
      for (const auto &a : job.args) line += " " + Quote(a);
      line += std::string(" ") + name + " | cat > " + Quote(dir / "piped");
      const RunResult run = Shell("{ " + line + "; }", dir);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_TRUE(ReadBytes(dir / "piped") == expected);
    }
  }
}

// A link is followed: its target gets the bytes and keeps its mode, the
// link stays a link; a link to a file not yet there makes it where the link
// points.
TEST_F(Outputs, SymbolicLinksAreFollowed) {
  for (const Job &job : Jobs(*in_)) {
    SCOPED_TRACE(job.name);
    TempDir dir;
    const std::string ext = Extension(job);
    const std::vector<uint8_t> expected = RegularResult(job, ext, dir);
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    const std::string target = dir / ("real/target" + ext);
    {
      std::FILE *f = std::fopen(target.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("old", f);
      std::fclose(f);
    }
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = dir / ("link" + ext);
    ASSERT_EQ(::symlink(("real/target" + ext).c_str(), link.c_str()), 0);
    std::vector<std::string> args = job.args;
    args.push_back(link);
    RunResult run = Tool(args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISLNK(ModeOf(link, false)));
    EXPECT_TRUE(ReadBytes(target) == expected);
    EXPECT_EQ(ModeOf(target) & 07777, 0640u);
    EXPECT_EQ(dir.Files().size(), 3u);  // link, real/, regular

    const std::string dangling = dir / ("dangling" + ext);
    ASSERT_EQ(::symlink(("real/new" + ext).c_str(), dangling.c_str()), 0);
    args.back() = dangling;
    run = Tool(args, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISLNK(ModeOf(dangling, false)));
    EXPECT_TRUE(ReadBytes(dir / ("real/new" + ext)) == expected);
  }
}

// An existing output keeps its permissions, whatever the umask.
TEST_F(Outputs, ReplacedFileKeepsItsMode) {
  for (mode_t mode : {0600u, 0640u, 0664u, 0755u}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string out = dir / "out.png";
    {
      std::FILE *f = std::fopen(out.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    ASSERT_EQ(::chmod(out.c_str(), mode), 0);
    const RunResult run = Tool(
        {"convert", "-s", kSRGB, "-d", kAdobe, *in_ / "photo.png", out}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ModeOf(out) & 07777, mode);
    EXPECT_GT(ReadBytes(out).size(), 100u);
  }
}

// The input given as the output (by its name, another name or a link) is
// refused before anything is read or written.
TEST_F(Outputs, InputIsNeverTheOutput) {
  TempDir dir;
  const std::string photo = dir / "photo.png";
  ASSERT_EQ(::link((*in_ / "photo.png").c_str(), (dir / "hard.png").c_str()),
            0);
  ASSERT_EQ(::symlink((*in_ / "photo.png").c_str(), photo.c_str()), 0);
  const std::vector<uint8_t> before = ReadBytes(*in_ / "photo.png");
  const std::vector<std::string> outputs = {*in_ / "photo.png", photo,
                                            dir / "hard.png",
                                            in_->path() + "/./photo.png"};
  for (const std::string &out : outputs) {
    SCOPED_TRACE(out);
    const RunResult run = Tool(
        {"convert", "-s", kSRGB, "-d", kAdobe, *in_ / "photo.png", out}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
    EXPECT_TRUE(ReadBytes(*in_ / "photo.png") == before);
  }
}

// The output's folder is checked first: an input that is no image is not
// what the message is about.
TEST_F(Outputs, UnwritableFolderIsFoundBeforeTheInputIsRead) {
  TempDir dir;
  {
    std::FILE *f = std::fopen((dir / "notes.png").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not an image", f);
    std::fclose(f);
  }
  const RunResult run = Tool({"convert", "-s", kSRGB, "-d", kAdobe,
                              dir / "notes.png", dir / "absent/out.png"},
                             dir);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("absent/out.png: cannot write in"), std::string::npos)
      << run.err;
}

// curves with --plot: both files or none; the plot is a PNG by name too.
TEST_F(Outputs, CurvesAndPlotBothOrNeither) {
  struct Case {
    const char *plot;
    const char *says;
  };
  const Case cases[] = {
      {"absent/plot.png", "absent/plot.png: cannot write in"},
      {"plot.jpg", "plot.jpg: the plot is a PNG file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plot);
    TempDir dir;
    const RunResult run = Tool({"curves", "100", "90", "100", "100", "110",
                                dir / "set.bin", "--plot", dir / c.plot},
                               dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(dir.Files().empty());
  }
}

}  // namespace

namespace {

// Binary data never go to a terminal (util-linux's script gives the job
// one): "-" and /dev/tty are refused, with what to do instead, and nothing
// is written.
TEST_F(Outputs, BinaryOutputNeverGoesToATerminal) {
  for (const Job &job : Jobs(*in_))
    for (const char *target : {"-", "/dev/tty"}) {
      SCOPED_TRACE(std::string(job.name) + " " + target);
      std::string line = Quote(TCMATCH_BINARY);
      for (const std::string &a : job.args) line += " " + Quote(a);
      line += " ";
      line += target;
      TempDir dir;
      const RunResult run =
          Shell("script -qec " + Quote(line) + " /dev/null", dir);
      EXPECT_EQ(run.exitCode, 1) << run.out;
      const std::string name =
          std::string(target) == "-" ? "standard output" : target;
      EXPECT_NE(run.out.find("tcmatch: " + name +
                             ": is a terminal, and the output is binary; send "
                             "it to a file or a pipe (> FILE)"),
                std::string::npos)
          << run.out;
      // Nothing but the message reached the terminal.
      EXPECT_LT(run.out.size(), 200u) << run.out;
    }
}

// A read-only file is not replaced, and the message names it, not the
// temporary file beside it; the file stays as it was. Run as an ordinary
// user (nobody, under setpriv, when the tests run as root), since root may
// write any file.
TEST_F(Outputs, ReadOnlyTargetIsNamedAndKept) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // (A coverage build's tool writes its profile where nobody may not: to
  // /dev/null instead, which keeps its errors off standard error.)
  const std::string as =
      ::geteuid() == 0 ? "LLVM_PROFILE_FILE=/dev/null setpriv --reuid=65534 "
                         "--regid=65534 --clear-groups "
                       : "";
  // libtiff names the file it writes: a TIFF is the case in point.
  std::vector<std::pair<Job, std::string>> jobs;
  for (const Job &job : Jobs(*in_)) jobs.push_back({job, Extension(job)});
  jobs.push_back({{"convert to TIFF",
                   {"convert", "-s", kSRGB, "-d", kAdobe, *in_ / "photo.png"}},
                  ".tif"});
  for (const auto &[job, ext] : jobs) {
    SCOPED_TRACE(job.name);
    const std::string target = dir / ("locked" + ext);
    {
      std::FILE *f = std::fopen(target.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs("old", f);
      std::fclose(f);
    }
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    std::string line = as + Quote(TCMATCH_BINARY);
    for (const std::string &a : job.args) line += " " + Quote(a);
    const RunResult run = Shell(line + " " + Quote(target), dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "tcmatch: " + target + ": cannot write: Permission denied\n");
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(dir.Files().size(), 1u);  // no temporary file left
    std::remove(target.c_str());
  }
}

}  // namespace
