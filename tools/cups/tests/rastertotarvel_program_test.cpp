// The filter program as CUPS runs it: argv, $PPD and $CUPS_DATADIR, raster on
// stdin or in a file, messages on stderr. Good streams print every page;
// damaged ones (cut anywhere, headers that lie) end with an ERROR: line and
// exit status 1, never a crash; a job without a profile is refused before
// any page; SIGTERM ends the filter at once, cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TarvelColorMatch.h"
#include "raster_bytes.h"

namespace {

using namespace rastertotarvel_test;
namespace fs = std::filesystem;

const std::string kFilter = TARVEL_FILTER;
const std::string kImageFilter = TARVEL_IMAGE_FILTER;
const std::string kPpdDir = TARVEL_PPD_DIR;
const std::string kProfiles = TARVEL_DEMO_PROFILES;
// A hang guard only: every case ends well within it.
constexpr auto kHangGuard = std::chrono::seconds(120);

struct FilterRun {
  int exitCode = -1;  // -1: killed by a signal
  int signal = 0;
  std::string err;
  std::vector<uint8_t> out;
};

class Folder {
 public:
  Folder() {
    std::string pattern =
        (fs::temp_directory_path() / "rastertotarvel-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path_ = ::mkdtemp(buf.data());
    // The CUPS data folder that the PPDs' profile names are relative to.
    fs::create_directories(path_ + "/data/profiles");
    fs::create_directory_symlink(kProfiles, path_ + "/data/profiles/Tarvel");
  }
  ~Folder() { fs::remove_all(path_); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             std::streamsize(bytes.size()));
}

std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> readBytes(const std::string &path) {
  const std::string text = readText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

const std::string kSrgbProfile = "/usr/share/color/icc/sRGB.icc";

// Runs the filter on `input` (a file name, given as argv[6]) or, with
// `input` empty, on stdin fed by `feed` from the parent, which may also
// signal the child: feed(stdinFd, stdoutFd, pid).
FilterRun runFilter(const Folder &folder, const std::string &ppd,
                    const std::string &options, const std::string &input,
                    const std::function<void(int, int, pid_t)> &feed = nullptr,
                    int cpus = 0, const std::string &program = kFilter) {
  const std::string errPath = folder.path() + "/stderr.txt";
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    ::close(in[1]);
    ::close(out[0]);
    if (ppd.empty())
      ::unsetenv("PPD");
    else
      ::setenv("PPD", ppd.c_str(), 1);
    ::setenv("CUPS_DATADIR", (folder.path() + "/data").c_str(), 1);
    if (cpus > 0) {
      // As taskset -c 0-(cpus-1) runs it.
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c = 0; c < cpus; ++c) CPU_SET(c, &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
    }
    std::vector<const char *> argv = {"rastertotarvel", "7", "user",
                                      "title",          "1", options.c_str()};
    if (!input.empty()) argv.push_back(input.c_str());
    argv.push_back(nullptr);
    ::execv(program.c_str(), const_cast<char *const *>(argv.data()));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  FilterRun run;
  std::thread reader([&] {
    uint8_t buf[65536];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
      run.out.insert(run.out.end(), buf, buf + n);
  });
  if (feed) feed(in[1], out[0], pid);
  ::close(in[1]);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > kHangGuard) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  ::close(out[0]);
  if (WIFEXITED(status))
    run.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    run.signal = WTERMSIG(status);
  run.err = readText(errPath);
  return run;
}

// Pages written whole, as the filter logs them. It says no PAGE: of its
// own: the printer's driver after it counts the pages.
int countPages(const std::string &err) {
  EXPECT_EQ(err.find("PAGE:"), std::string::npos) << err;
  int n = 0;
  for (size_t at = err.find("DEBUG: page "); at != std::string::npos;
       at = err.find("DEBUG: page ", at + 1))
    if (err.compare(err.find(' ', at + 12), 9, " written\n") == 0) ++n;
  return n;
}

std::string rgbPpd() { return kPpdDir + "/tarvel-photo-rgb.ppd"; }
std::string cmykPpd() { return kPpdDir + "/tarvel-photo-cmyk.ppd"; }

// Two pages of 61 x 40 pixels.
const cups_page_header2_t kHeader = RgbHeader(61, 40);
const size_t kPageBytes = 61 * 3 * 40;

std::vector<uint8_t> twoPages() {
  return RasterStream(kHeader,
                      {PagePixels(kPageBytes, 1), PagePixels(kPageBytes, 2)});
}

TEST(RastertotarvelProgram, GoodStreamPrintsEveryPage) {
  Folder folder;
  const std::string input = folder.path() + "/in.ras";
  writeFile(input, twoPages());
  for (const std::string &ppd : {rgbPpd(), cmykPpd()}) {
    const FilterRun r = runFilter(folder, ppd, "", input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(countPages(r.err), 2) << r.err;
    EXPECT_EQ(r.err.find("ERROR:"), std::string::npos) << r.err;
    // One world for both pages (same setup).
    EXPECT_EQ(r.err.find("page 2: colour world"), std::string::npos) << r.err;
    const int channels = ppd == cmykPpd() ? 4 : 3;
    Source back{&r.out};
    cups_raster_t *raster =
        cupsRasterOpenIO(ReadFromSource, &back, CUPS_RASTER_READ);
    ASSERT_NE(raster, nullptr);
    cups_page_header2_t h;
    int pages = 0;
    while (cupsRasterReadHeader2(raster, &h)) {
      ++pages;
      EXPECT_EQ(h.cupsBytesPerLine, 61u * unsigned(channels));
      EXPECT_EQ(h.cupsColorSpace,
                unsigned(channels == 4 ? CUPS_CSPACE_CMYK : CUPS_CSPACE_RGB));
      std::vector<uint8_t> px(h.cupsBytesPerLine * h.cupsHeight);
      EXPECT_EQ(cupsRasterReadPixels(raster, px.data(), unsigned(px.size())),
                px.size());
    }
    cupsRasterClose(raster);
    EXPECT_EQ(pages, 2);
  }
}

TEST(RastertotarvelProgram, StdinAndAnEmptyJob) {
  Folder folder;
  const std::vector<uint8_t> stream = twoPages();
  const FilterRun r =
      runFilter(folder, rgbPpd(), "", "", [&](int fd, int, pid_t) {
        EXPECT_EQ(::write(fd, stream.data(), stream.size()),
                  ssize_t(stream.size()));
      });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(countPages(r.err), 2);
  // A rasteriser's output for a document without pages, the sync word only,
  // is a job that printed nothing.
  const FilterRun empty = runFilter(
      folder, rgbPpd(), "", "",
      [](int fd, int, pid_t) { EXPECT_EQ(::write(fd, "RaS3", 4), 4); });
  EXPECT_EQ(empty.exitCode, 1) << empty.err;
  EXPECT_NE(empty.err.find("ERROR: no pages"), std::string::npos) << empty.err;
  EXPECT_EQ(countPages(empty.err), 0);
}

struct DamageCase {
  const char *name;
  // Makes the damaged stream from a good two-page one.
  std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
  int pagesBefore;  // pages that are whole before the damage
};

void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

size_t fieldAt(size_t offset) { return kSyncBytes + offset; }

std::vector<uint8_t> setField(std::vector<uint8_t> s, size_t offset,
                              unsigned value) {
  std::memcpy(s.data() + fieldAt(offset), &value, sizeof value);
  return s;
}

#define FIELD(f) offsetof(cups_page_header2_t, f)

class DamagedRasterTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRasterTest, RefusedWithAnErrorAndNoCrash) {
  Folder folder;
  const std::string input = folder.path() + "/in.ras";
  writeFile(input, GetParam().damage(twoPages()));
  const FilterRun r = runFilter(folder, cmykPpd(), "", input);
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
  EXPECT_EQ(countPages(r.err), GetParam().pagesBefore) << r.err;
}

const size_t kFirstPixels = kSyncBytes + kHeaderBytes;
const size_t kSecondHeader = kFirstPixels + kPageBytes;

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedRasterTest,
    ::testing::Values(
        DamageCase{"notRaster",
                   [](std::vector<uint8_t>) {
                     return std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1'};
                   },
                   0},
        DamageCase{"cutInFirstHeader",
                   [](std::vector<uint8_t> s) {
                     s.resize(kSyncBytes + 100);
                     return s;
                   },
                   0},
        DamageCase{"cutInFirstPixels",
                   [](std::vector<uint8_t> s) {
                     s.resize(kFirstPixels + kPageBytes / 2);
                     return s;
                   },
                   0},
        DamageCase{"cutInSecondPixels",
                   [](std::vector<uint8_t> s) {
                     s.resize(s.size() - 1);
                     return s;
                   },
                   1},
        DamageCase{"sixteenBitsPerColour",
                   [](std::vector<uint8_t> s) {
                     s = setField(s, FIELD(cupsBitsPerColor), 16);
                     s = setField(s, FIELD(cupsBitsPerPixel), 48);
                     return setField(s, FIELD(cupsBytesPerLine), 61 * 6);
                   },
                   0},
        DamageCase{"cmykInput",
                   [](std::vector<uint8_t> s) {
                     return setField(s, FIELD(cupsColorSpace),
                                     CUPS_CSPACE_CMYK);
                   },
                   0},
        DamageCase{"bandedInput",
                   [](std::vector<uint8_t> s) {
                     return setField(s, FIELD(cupsColorOrder),
                                     CUPS_ORDER_BANDED);
                   },
                   0},
        DamageCase{"lineLengthLies",
                   [](std::vector<uint8_t> s) {
                     return setField(s, FIELD(cupsBytesPerLine), 61 * 3 + 3);
                   },
                   0},
        DamageCase{"hugeWidth",
                   [](std::vector<uint8_t> s) {
                     s = setField(s, FIELD(cupsWidth), 1u << 20);
                     return setField(s, FIELD(cupsBytesPerLine), 3u << 20);
                   },
                   0},
        DamageCase{"hugeHeight",
                   [](std::vector<uint8_t> s) {
                     return setField(s, FIELD(cupsHeight), 0x7fffffff);
                   },
                   0},
        DamageCase{"zeroWidth",
                   [](std::vector<uint8_t> s) {
                     s = setField(s, FIELD(cupsWidth), 0);
                     return setField(s, FIELD(cupsBytesPerLine), 0);
                   },
                   0},
        DamageCase{"secondHeaderGarbage",
                   [](std::vector<uint8_t> s) {
                     for (size_t i = kSecondHeader; i < s.size(); ++i)
                       s[i] = uint8_t(0xA5 ^ i);
                     return s;
                   },
                   1}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(RastertotarvelProgram, JobsThatCannotBeMatchedAreRefused) {
  Folder folder;
  const std::string input = folder.path() + "/in.ras";
  writeFile(input, twoPages());
  // A PPD whose profile file is missing, one with no entry for the page's
  // media, no PPD at all, and source profiles that are not there or that
  // name a folder.
  std::string ppd = readText(cmykPpd());
  const std::string missing = folder.path() + "/missing.ppd";
  std::string text = ppd;
  for (size_t at;
       (at = text.find("Tarvel/cmyk-printer.icc")) != std::string::npos;)
    text.replace(at, 23, "Tarvel/none.icc");
  writeFile(missing, std::vector<uint8_t>(text.begin(), text.end()));
  const std::string noGlossy = folder.path() + "/noglossy.ppd";
  text = ppd;
  text.erase(text.find("*TarvelProfile CMYK.Glossy."),
             text.find('\n', text.find("*TarvelProfile CMYK.Glossy.")) -
                 text.find("*TarvelProfile CMYK.Glossy.") + 1);
  writeFile(noGlossy, std::vector<uint8_t>(text.begin(), text.end()));

  struct Case {
    std::string ppd, options, message;
  };
  for (const Case &c : std::vector<Case>{
           {missing, "", "none.icc: cannot be opened"},
           {noGlossy, "", "no *TarvelProfile for CMYK.Glossy.300dpi"},
           {"", "", "PPD"},
           {cmykPpd(), "TarvelSourceProfile=NoSuchProfile.icc",
            "NoSuchProfile.icc not found"},
           {cmykPpd(), "TarvelSourceProfile=../sRGB.icc", "no folders"}}) {
    const FilterRun r = runFilter(folder, c.ppd, c.options, input);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(countPages(r.err), 0) << r.err;
  }
  // The same job on plain paper finds its profile.
  const FilterRun plain = runFilter(folder, noGlossy, "MediaType=Plain", input);
  EXPECT_NE(plain.exitCode, 0);  // the page header still says Glossy
}

// Reads the colour space and line length of each page of a raster stream.
std::vector<std::pair<unsigned, unsigned>> pageSpaces(
    const std::vector<uint8_t> &stream) {
  std::vector<std::pair<unsigned, unsigned>> spaces;
  Source back{&stream};
  cups_raster_t *r = cupsRasterOpenIO(ReadFromSource, &back, CUPS_RASTER_READ);
  if (!r) return spaces;
  cups_page_header2_t h;
  while (cupsRasterReadHeader2(r, &h)) {
    spaces.emplace_back(h.cupsColorSpace, h.cupsBytesPerLine);
    std::vector<uint8_t> px(h.cupsBytesPerLine * h.cupsHeight);
    if (cupsRasterReadPixels(r, px.data(), unsigned(px.size())) != px.size())
      break;
  }
  cupsRasterClose(r);
  return spaces;
}

size_t countOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(RastertotarvelProgram, EachPageGetsTheProfileOfItsMedia) {
  Folder folder;
  // Glossy pages go to the CMYK printer profile, plain ones to the RGB one.
  std::string text = readText(rgbPpd());
  const std::string plainLine =
      "*TarvelProfile RGB.Plain./Plain paper: \"Tarvel/rgb-printer.icc\"";
  ASSERT_NE(text.find(plainLine), std::string::npos);
  const std::string glossy =
      "*TarvelProfile RGB.Glossy./Glossy photo paper: "
      "\"Tarvel/rgb-printer.icc\"";
  ASSERT_NE(text.find(glossy), std::string::npos);
  text.replace(text.find(glossy), glossy.size(),
               "*TarvelProfile RGB.Glossy./Glossy photo paper: "
               "\"Tarvel/cmyk-printer.icc\"");
  const std::string ppd = folder.path() + "/media.ppd";
  writeFile(ppd, std::vector<uint8_t>(text.begin(), text.end()));

  // Pages on glossy, plain, glossy paper, as the page headers say.
  std::vector<uint8_t> stream;
  {
    Sink sink;
    cups_raster_t *r = cupsRasterOpenIO(WriteToSink, &sink, CUPS_RASTER_WRITE);
    for (const char *media : {"Glossy", "Plain", "Glossy"}) {
      cups_page_header2_t h = kHeader;
      std::strcpy(h.MediaType, media);
      cupsRasterWriteHeader2(r, &h);
      std::vector<uint8_t> px = PagePixels(kPageBytes, 9);
      cupsRasterWritePixels(r, px.data(), unsigned(px.size()));
    }
    cupsRasterClose(r);
    stream = sink.bytes;
  }
  const std::string input = folder.path() + "/in.ras";
  writeFile(input, stream);
  const std::vector<std::pair<unsigned, unsigned>> expected = {
      {CUPS_CSPACE_CMYK, 61 * 4},
      {CUPS_CSPACE_RGB, 61 * 3},
      {CUPS_CSPACE_CMYK, 61 * 4}};

  // Both worlds live, whatever the source (sRGB, a matrix/TRC source, and
  // one with lookup tables): the third page reuses the first page's.
  fs::copy_file(kProfiles + "/rgb-printer.icc",
                folder.path() + "/data/profiles/table-source.icc");
  for (const char *options : {"", "TarvelSourceProfile=table-source.icc"}) {
    const FilterRun run = runFilter(folder, ppd, options, input);
    EXPECT_EQ(run.exitCode, 0) << options << ": " << run.err;
    EXPECT_EQ(pageSpaces(run.out), expected) << options;
    EXPECT_EQ(countOf(run.err, ": colour world "), 2u) << run.err;
  }
  const FilterRun table =
      runFilter(folder, ppd, "TarvelSourceProfile=table-source.icc", input);
  EXPECT_NE(table.err.find("table-source.icc to"), std::string::npos);
}

TEST(RastertotarvelProgram, WarnsOfProfilesThatColordHandsOn) {
  Folder folder;
  const std::string input = folder.path() + "/in.ras";
  writeFile(input, twoPages());
  // The shipped PPDs keep their profiles in *TarvelProfile, which neither
  // cupsd nor colord reads; a cupsICCProfile entry reaches the rasteriser
  // through colord, which then converts the pages too.
  const FilterRun shipped = runFilter(folder, cmykPpd(), "", input);
  EXPECT_EQ(shipped.err.find("WARNING:"), std::string::npos) << shipped.err;
  std::string text = readText(cmykPpd());
  text += "*cupsICCProfile CMYK../CMYK: \"Tarvel/cmyk-printer.icc\"\n";
  const std::string ppd = folder.path() + "/colord.ppd";
  writeFile(ppd, std::vector<uint8_t>(text.begin(), text.end()));
  const FilterRun listed = runFilter(folder, ppd, "", input);
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.err.find("WARNING: the PPD lists cupsICCProfile entries"),
            std::string::npos)
      << listed.err;
}

// The pages of a raster stream, pixels only.
std::vector<std::vector<uint8_t>> pagePixels(
    const std::vector<uint8_t> &stream) {
  std::vector<std::vector<uint8_t>> pages;
  Source back{&stream};
  cups_raster_t *r = cupsRasterOpenIO(ReadFromSource, &back, CUPS_RASTER_READ);
  if (!r) return pages;
  cups_page_header2_t h;
  while (cupsRasterReadHeader2(r, &h)) {
    std::vector<uint8_t> px(h.cupsBytesPerLine * h.cupsHeight);
    if (cupsRasterReadPixels(r, px.data(), unsigned(px.size())) != px.size())
      break;
    pages.push_back(std::move(px));
  }
  cupsRasterClose(r);
  return pages;
}

// `pages` (of kHeader's size) matched whole through the library's own world
// from sRGB to `printer`, as the printer takes them (CMYK as ink amounts,
// the complement of the library's four-channel values); empty when the
// library makes no such world.
std::vector<std::vector<uint8_t>> libraryPages(
    const std::vector<std::vector<uint8_t>> &pages, const std::string &printer,
    int intent, uint32_t flags) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile("/usr/share/color/icc/sRGB.icc", &src) != 0) return {};
  if (SDKCMOpenProfile(printer.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return {};
  }
  ColorWorldHandle world =
      SDKCMCreateColorWorldEx(intent, &src, nullptr, &dst, nullptr, flags);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  if (!world) return {};
  const int32_t out = int32_t(SDKCMGetNumsOfOutPixComp(world));
  const int32_t w = int32_t(kHeader.cupsWidth), h = int32_t(kHeader.cupsHeight);
  std::vector<std::vector<uint8_t>> matched;
  for (const std::vector<uint8_t> &page : pages) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * size_t(out));
    PixelMap s{w, h, 3, w * 3, const_cast<uint8_t *>(page.data())};
    PixelMap d{w, h, out, w * out, px.data()};
    if (SDKCMMatchPixelMap(world, &s, &d) != 0) break;
    if (out == 4)
      for (uint8_t &v : px) v = uint8_t(255 - v);
    matched.push_back(std::move(px));
  }
  SDKCMDisposeColorWorld(world);
  return matched;
}

struct WorldOptionCase {
  const char *name;
  bool cmyk;
  const char *options;
  int intent;
  uint32_t flags;       // the world the options ask for
  const char *kind;     // how the INFO: line names it
  const char *warning;  // a WARNING: the job must give, or null
};

void PrintTo(const WorldOptionCase &c, std::ostream *os) { *os << c.name; }

class WorldOptionTest : public ::testing::TestWithParam<WorldOptionCase> {};

// The filter's pages equal the input pages matched directly through the
// library's world of the kind the options ask for; a precise world's pages
// are not the specified world's.
TEST_P(WorldOptionTest, PagesAreTheLibrarysWorldsPages) {
  const WorldOptionCase &c = GetParam();
  Folder folder;
  const std::string input = folder.path() + "/in.ras";
  const std::vector<uint8_t> stream = twoPages();
  writeFile(input, stream);
  const FilterRun r =
      runFilter(folder, c.cmyk ? cmykPpd() : rgbPpd(), c.options, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(countPages(r.err), 2) << r.err;
  EXPECT_NE(r.err.find(std::string(".300dpi), ") + c.kind + "\n"),
            std::string::npos)
      << r.err;
  if (c.warning)
    EXPECT_EQ(countOf(r.err, std::string("WARNING: ") + c.warning), 1u)
        << r.err;
  else
    EXPECT_EQ(r.err.find("WARNING:"), std::string::npos) << r.err;
  const std::string printer =
      kProfiles + (c.cmyk ? "/cmyk-printer.icc" : "/rgb-printer.icc");
  const std::vector<std::vector<uint8_t>> inputPages = pagePixels(stream);
  const std::vector<std::vector<uint8_t>> expected =
      libraryPages(inputPages, printer, c.intent, c.flags);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_TRUE(pagePixels(r.out) == expected);
  if (c.flags & SDKCM_WORLD_PRECISE) {
    EXPECT_FALSE(libraryPages(inputPages, printer, c.intent, 0) == expected);
  }
  if (c.flags & SDKCM_WORLD_BLACK_POINT_COMPENSATION) {
    EXPECT_FALSE(libraryPages(inputPages, printer, c.intent,
                              SDKCM_WORLD_PRECISE) == expected);
  }
}

constexpr uint32_t kPrecise = SDKCM_WORLD_PRECISE;
constexpr uint32_t kPreciseBpc =
    SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION;
constexpr const char *kSpecified = "specified world";
constexpr const char *kPreciseName = "precise world";
constexpr const char *kPreciseBpcName =
    "precise world with black point compensation";
constexpr const char *kBpcNeedsPrecise =
    "black point compensation needs a precise colour world";

INSTANTIATE_TEST_SUITE_P(
    Options, WorldOptionTest,
    ::testing::Values(
        WorldOptionCase{"specifiedRgb", false, "TarvelPrecise=False", 0, 0,
                        kSpecified, nullptr},
        // The PPDs' default is the precise world.
        WorldOptionCase{"defaultCmyk", true, "", 0, kPrecise, kPreciseName,
                        nullptr},
        WorldOptionCase{"preciseRgb", false, "TarvelPrecise=True", 0, kPrecise,
                        kPreciseName, nullptr},
        WorldOptionCase{"preciseCmyk", true, "TarvelPrecise=on", 0, kPrecise,
                        kPreciseName, nullptr},
        WorldOptionCase{"preciseBpcRgb", false,
                        "TarvelPrecise=True TarvelBPC=True "
                        "TarvelIntent=Relative",
                        1, kPreciseBpc, kPreciseBpcName, nullptr},
        WorldOptionCase{
            "preciseRelativeBpcCmyk", true,
            "TarvelPrecise=True print-rendering-intent=relative-bpc", 1,
            kPreciseBpc, kPreciseBpcName, nullptr},
        WorldOptionCase{"bpcWithoutPreciseCmyk", true,
                        "TarvelPrecise=False TarvelBPC=True "
                        "TarvelIntent=Relative",
                        1, 0, kSpecified, kBpcNeedsPrecise}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(RastertotarvelProgram, QueueDefaultsAreJobOptions) {
  Folder folder;
  const std::string input = folder.path() + "/in.ras";
  writeFile(input, twoPages());
  // A queue whose default brightness is +10 % (as lpadmin -o sets it) prints
  // as a job that asks for it, and not as one without it.
  std::string text = readText(cmykPpd());
  const std::string line = "*DefaultTarvelBrightness: 0";
  ASSERT_NE(text.find(line), std::string::npos);
  text.replace(text.find(line), line.size(), "*DefaultTarvelBrightness: 10");
  const std::string lighter = folder.path() + "/lighter.ppd";
  writeFile(lighter, std::vector<uint8_t>(text.begin(), text.end()));
  const FilterRun byQueue = runFilter(folder, lighter, "", input);
  const FilterRun byJob =
      runFilter(folder, cmykPpd(), "TarvelBrightness=10", input);
  const FilterRun plain = runFilter(folder, cmykPpd(), "", input);
  const FilterRun overridden =
      runFilter(folder, lighter, "TarvelBrightness=0", input);
  ASSERT_EQ(byQueue.exitCode, 0) << byQueue.err;
  EXPECT_TRUE(byQueue.out == byJob.out);
  EXPECT_FALSE(byQueue.out == plain.out);
  EXPECT_TRUE(overridden.out == plain.out);
}

TEST(RastertotarvelProgram, TerminateStopsAtOnceWithoutThePage) {
  Folder folder;
  // One page of 2000 rows, of which only the header and a few rows arrive:
  // the filter is then blocked reading the page when SIGTERM comes.
  const cups_page_header2_t header = RgbHeader(61, 2000);
  const std::vector<uint8_t> stream =
      RasterStream(header, {PagePixels(61 * 3 * 2000, 5)});
  const FilterRun r =
      runFilter(folder, cmykPpd(), "", "", [&](int in, int out, pid_t pid) {
        const size_t part = kFirstPixels + 61 * 3 * 10;
        ASSERT_EQ(::write(in, stream.data(), part), ssize_t(part));
        // The page has begun once the output's sync word and header are out;
        // wait for them (the reader thread takes the output, so poll for the
        // filter's first INFO line instead, which comes before).
        (void)out;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
          if (readText(folder.path() + "/stderr.txt").find("colour world") !=
              std::string::npos)
            break;
          ASSERT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, SIGTERM);
      });
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("INFO: job cancelled after 0 pages"), std::string::npos)
      << r.err;
  EXPECT_EQ(countPages(r.err), 0) << r.err;
}

// A page of one colour: `channels` values each pixel.
std::vector<uint8_t> flatPage(const cups_page_header2_t &h,
                              const std::vector<uint8_t> &pixel) {
  std::vector<uint8_t> page;
  for (unsigned i = 0; i < h.cupsWidth * h.cupsHeight; ++i)
    page.insert(page.end(), pixel.begin(), pixel.end());
  return page;
}

struct Lab {
  double L, a, b;
};

// The printed colour of the first pixel of the first page, through the
// printer profile (Little CMS, relative colorimetric).
Lab printedLab(const std::vector<uint8_t> &stream, const std::string &printer) {
  const std::vector<std::vector<uint8_t>> pages = pagePixels(stream);
  if (pages.empty()) return {-1, 0, 0};
  cmsHPROFILE p = cmsOpenProfileFromFile(printer.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  const bool cmyk = cmsGetColorSpace(p) == cmsSigCmykData;
  cmsHTRANSFORM t =
      cmsCreateTransform(p, cmyk ? TYPE_CMYK_8 : TYPE_RGB_8, lab, TYPE_Lab_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsCIELab v{};
  cmsDoTransform(t, pages[0].data(), &v, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(p);
  cmsCloseProfile(lab);
  return {v.L, v.a, v.b};
}

struct ToneCase {
  const char *name;
  const char *option;
  int axis;       // 0 L*, 1 a*, 2 b*
  double change;  // the least change of that axis (negative: a fall)
};

void PrintTo(const ToneCase &c, std::ostream *os) { *os << c.name; }

class ToneOptionTest
    : public ::testing::TestWithParam<std::tuple<ToneCase, bool>> {};

// Mid grey printed with each tone option, measured through the printer's
// profile: brightness and density move the lightness the way their names
// say on both printers, the colour balances move the hue.
TEST_P(ToneOptionTest, PrintedColourMovesTheWayTheOptionSays) {
  const auto &[c, cmyk] = GetParam();
  Folder folder;
  const std::string input = folder.path() + "/grey.ras";
  const cups_page_header2_t h = RgbHeader(8, 8);
  writeFile(input, RasterStream(h, {flatPage(h, {128, 128, 128})}));
  const std::string ppd = cmyk ? cmykPpd() : rgbPpd();
  const std::string printer =
      kProfiles + (cmyk ? "/cmyk-printer.icc" : "/rgb-printer.icc");
  const FilterRun plain = runFilter(folder, ppd, "", input);
  const FilterRun toned = runFilter(folder, ppd, c.option, input);
  ASSERT_EQ(toned.exitCode, 0) << toned.err;
  const Lab before = printedLab(plain.out, printer);
  const Lab after = printedLab(toned.out, printer);
  const double b[3] = {before.L, before.a, before.b};
  const double a[3] = {after.L, after.a, after.b};
  const double moved = a[c.axis] - b[c.axis];
  if (c.change > 0)
    EXPECT_GE(moved, c.change) << "from " << b[c.axis] << " to " << a[c.axis];
  else
    EXPECT_LE(moved, c.change) << "from " << b[c.axis] << " to " << a[c.axis];
}

INSTANTIATE_TEST_SUITE_P(
    Options, ToneOptionTest,
    ::testing::Combine(
        ::testing::Values(ToneCase{"brightnessUp", "TarvelBrightness=20", 0, 3},
                          ToneCase{"brightnessDown", "TarvelBrightness=-20", 0,
                                   -3},
                          ToneCase{"densityUp", "TarvelDensity=20", 0, -3},
                          ToneCase{"densityDown", "TarvelDensity=-20", 0, 3},
                          ToneCase{"redUp", "TarvelRed=20", 1, 2},
                          ToneCase{"greenUp", "TarvelGreen=20", 1, -2},
                          ToneCase{"blueUp", "TarvelBlue=20", 2, -2}),
        ::testing::Bool()),
    [](const auto &p) {
      return std::string(std::get<0>(p.param).name) +
             (std::get<1>(p.param) ? "Cmyk" : "Rgb");
    });

// The filter's pages for `stream` equal `expected`, page by page.
void expectPages(const FilterRun &r,
                 const std::vector<std::vector<uint8_t>> &expected) {
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(countPages(r.err), int(expected.size())) << r.err;
  EXPECT_TRUE(pagePixels(r.out) == expected);
}

// The pages matched by the library from `source` (RGB pages of kHeader's
// size) in the PPDs' default, the precise world.
std::vector<std::vector<uint8_t>> matchedFrom(
    const std::string &source, const std::vector<std::vector<uint8_t>> &pages,
    const std::string &printer) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(source.c_str(), &src) != 0) return {};
  if (SDKCMOpenProfile(printer.c_str(), &dst) != 0) return {};
  ColorWorldHandle world =
      SDKCMCreateColorWorldEx(0, &src, nullptr, &dst, nullptr, kPrecise);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  const int32_t out = int32_t(SDKCMGetNumsOfOutPixComp(world));
  const int32_t w = int32_t(kHeader.cupsWidth), h = int32_t(kHeader.cupsHeight);
  std::vector<std::vector<uint8_t>> matched;
  for (const std::vector<uint8_t> &page : pages) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * size_t(out));
    PixelMap s{w, h, 3, w * 3, const_cast<uint8_t *>(page.data())};
    PixelMap d{w, h, out, w * out, px.data()};
    if (SDKCMMatchPixelMap(world, &s, &d) != 0) break;
    if (out == 4)
      for (uint8_t &v : px) v = uint8_t(255 - v);
    matched.push_back(std::move(px));
  }
  SDKCMDisposeColorWorld(world);
  return matched;
}

TEST(RastertotarvelProgram, GreyPagesPrintAsNeutralSrgb) {
  Folder folder;
  cups_page_header2_t grey = kHeader;
  grey.cupsColorSpace = CUPS_CSPACE_SW;
  grey.cupsNumColors = 1;
  grey.cupsBitsPerPixel = 8;
  grey.cupsBytesPerLine = grey.cupsWidth;
  const std::vector<uint8_t> g = PagePixels(61 * 40, 4);
  std::vector<uint8_t> rgb;
  for (uint8_t v : g) rgb.insert(rgb.end(), {v, v, v});
  const std::string input = folder.path() + "/grey.ras";
  writeFile(input, RasterStream(grey, {g}));
  for (bool cmyk : {false, true}) {
    const std::string printer =
        kProfiles + (cmyk ? "/cmyk-printer.icc" : "/rgb-printer.icc");
    const FilterRun r =
        runFilter(folder, cmyk ? cmykPpd() : rgbPpd(), "", input);
    expectPages(r,
                matchedFrom("/usr/share/color/icc/sRGB.icc", {rgb}, printer));
    EXPECT_NE(r.err.find("colour world sRGB.icc to "), std::string::npos)
        << r.err;
  }
}

TEST(RastertotarvelProgram, AdobeRgbPagesAreMatchedFromAdobeRgb) {
  Folder folder;
  cups_page_header2_t adobe = kHeader;
  adobe.cupsColorSpace = CUPS_CSPACE_ADOBERGB;
  const std::vector<uint8_t> page = PagePixels(kPageBytes, 6);
  const std::string input = folder.path() + "/adobe.ras";
  writeFile(input, RasterStream(adobe, {page}));
  const std::string printer = kProfiles + "/cmyk-printer.icc";
  const FilterRun r = runFilter(folder, cmykPpd(), "", input);
  expectPages(r,
              matchedFrom("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc",
                          {page}, printer));
  EXPECT_NE(r.err.find("colour world compatibleWithAdobeRGB1998.icc to "),
            std::string::npos)
      << r.err;
  // Not the sRGB pages.
  EXPECT_FALSE(pagePixels(r.out) ==
               matchedFrom("/usr/share/color/icc/sRGB.icc", {page}, printer));
}

TEST(RastertotarvelProgram, CalibrationModePassesDeviceValues) {
  Folder folder;
  const std::vector<uint8_t> rgb = PagePixels(kPageBytes, 8);
  const std::string input = folder.path() + "/in.ras";
  writeFile(input, RasterStream(kHeader, {rgb}));
  // RGB to the RGB printer: unchanged.
  expectPages(runFilter(folder, rgbPpd(), "cm-calibration=true", input), {rgb});
  // RGB to the CMYK printer: the complements in C, M and Y, no black.
  std::vector<uint8_t> ink;
  for (size_t i = 0; i < rgb.size(); i += 3)
    ink.insert(ink.end(), {uint8_t(255 - rgb[i]), uint8_t(255 - rgb[i + 1]),
                           uint8_t(255 - rgb[i + 2]), 0});
  expectPages(runFilter(folder, cmykPpd(), "cm-calibration=true", input),
              {ink});
  // A CMYK target to the CMYK printer: its ink amounts as they are; refused
  // outside calibration mode and on the RGB printer.
  cups_page_header2_t cmykHeader = kHeader;
  cmykHeader.cupsColorSpace = CUPS_CSPACE_CMYK;
  cmykHeader.cupsNumColors = 4;
  cmykHeader.cupsBitsPerPixel = 32;
  cmykHeader.cupsBytesPerLine = 61 * 4;
  const std::vector<uint8_t> target = PagePixels(61 * 4 * 40, 9);
  const std::string cmykInput = folder.path() + "/cmyk.ras";
  writeFile(cmykInput, RasterStream(cmykHeader, {target}));
  const FilterRun through =
      runFilter(folder, cmykPpd(), "cm-calibration=true", cmykInput);
  expectPages(through, {target});
  EXPECT_NE(through.err.find("INFO: page 1: calibration mode"),
            std::string::npos)
      << through.err;
  EXPECT_EQ(runFilter(folder, cmykPpd(), "", cmykInput).exitCode, 1);
  EXPECT_EQ(
      runFilter(folder, rgbPpd(), "cm-calibration=true", cmykInput).exitCode,
      1);
}

TEST(RastertotarvelProgram, ThreadsFollowTheCpuSet) {
  Folder folder;
  const std::string input = folder.path() + "/in.ras";
  writeFile(input, twoPages());
  const FilterRun two = runFilter(folder, cmykPpd(), "", input, nullptr, 2);
  ASSERT_EQ(two.exitCode, 0) << two.err;
  EXPECT_NE(two.err.find("DEBUG: matching threads: 2\n"), std::string::npos)
      << two.err;
  // TarvelThreads still chooses.
  const FilterRun five =
      runFilter(folder, cmykPpd(), "TarvelThreads=5", input, nullptr, 2);
  EXPECT_NE(five.err.find("DEBUG: matching threads: 5\n"), std::string::npos)
      << five.err;
  EXPECT_TRUE(two.out == five.out);
}

}  // namespace

// imagetotarvel: an embedded profile that cannot be read is not taken for
// no profile (the page would print in sRGB's colours): the job stops with
// the reason, unless it names a source profile of its own.
TEST(ImagetotarvelProgram, UnreadableEmbeddedProfileStopsTheJob) {
  Folder folder;
  const std::string jpeg = folder.path() + "/tagged.jpg";
  const std::string make = std::string(TARVEL_MAGICK) +
                           " -size 16x16 xc:red -profile " + kSrgbProfile +
                           " " + jpeg;
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::vector<uint8_t> bytes = readBytes(jpeg);
  const std::string marker = "ICC_PROFILE";
  auto at =
      std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
  ASSERT_NE(at, bytes.end());
  // The profile starts after the marker, its 0 and the chunk's number and
  // count; its tag count, at 128, claims more tags than the file holds.
  const size_t count = size_t(at - bytes.begin()) + marker.size() + 3 + 128;
  for (int k = 0; k < 4; ++k) bytes.at(count + size_t(k)) = 0xFF;
  writeFile(jpeg, bytes);
  const std::string ppd = std::string(TARVEL_PPD_DIR) + "/tarvel-photo-rgb.ppd";
  const FilterRun refused =
      runFilter(folder, ppd, "", jpeg, nullptr, 0, kImageFilter);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(
      refused.err.find("ERROR: page 1: the embedded profile is unreadable"),
      std::string::npos)
      << refused.err;
  EXPECT_LE(refused.out.size(), 4u);  // the sync word at most: no page
  fs::copy_file(kSrgbProfile, folder.path() + "/data/profiles/own.icc");
  const FilterRun named = runFilter(folder, ppd, "TarvelSourceProfile=own.icc",
                                    jpeg, nullptr, 0, kImageFilter);
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_NE(
      named.err.find("WARNING: page 1: the embedded profile is unreadable"),
      std::string::npos)
      << named.err;
  EXPECT_FALSE(named.out.empty());
}
