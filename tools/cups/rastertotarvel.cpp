// rastertotarvel: a CUPS filter that colour-matches 8-bit RGB raster pages
// through a TarvelColorMatch colour world into the printer's colour space.
//
//   rastertotarvel job-id user title copies options [file]
//
// Input and output are CUPS raster (stdin or `file`, stdout). The printer's
// profile for each page comes from the PPD ($PPD) by its cupsICCProfile
// attributes; the job's options choose the source profile, the rendering
// intent, a specified or precise world (job_world.h) and tone curves
// (job_settings.h). Messages go to stderr as CUPS
// reads them: ERROR:, WARNING:, INFO:, and PAGE: for each page written.
// Exit status 0 when every page was written, 1 otherwise.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "job_settings.h"
#include "job_world.h"
#include "page_matcher.h"
#include "printer_profiles.h"

namespace rastertotarvel {
namespace {

constexpr int kArgsWithoutFile = 6;
constexpr int kArgsWithFile = 7;
constexpr int kPipeBytes = 1 << 20;  // the most an unprivileged process may set

std::atomic<bool> gCancelled{false};

void onTerminate(int) { gCancelled.store(true); }

// The stream's reads and writes end with an error once the job is cancelled:
// a SIGTERM interrupts a blocked read or write (no SA_RESTART).
struct Stream {
  int fd;
  bool sawEnd = false;  // a read found the end of the input
  uint64_t bytes = 0;   // read so far
  char sync[4] = {};    // the stream's first four bytes
};

// An uncompressed version 3 stream ("RaS3", either byte order) is read with
// no read-ahead: after each page exactly its sync word, headers and pixels
// have been read, so bytes beyond them are a page header cut short. In other
// streams libcups reads ahead, and a cut header there looks like the end.
constexpr uint64_t kSyncBytes = 4;
constexpr uint64_t kV3HeaderBytes = 1796;

bool uncompressedV3(const Stream &s) {
  return std::memcmp(s.sync, "RaS3", 4) == 0 ||
         std::memcmp(s.sync, "3SaR", 4) == 0;
}

ssize_t readStream(void *ctx, unsigned char *buffer, size_t length) {
  auto *s = static_cast<Stream *>(ctx);
  for (;;) {
    const ssize_t n = ::read(s->fd, buffer, length);
    if (n >= 0) {
      if (n == 0) s->sawEnd = true;
      for (ssize_t i = 0; i < n && s->bytes + uint64_t(i) < kSyncBytes; ++i)
        s->sync[s->bytes + uint64_t(i)] = char(buffer[i]);
      s->bytes += uint64_t(n);
      return n;
    }
    if (errno != EINTR || gCancelled.load()) return -1;
  }
}

ssize_t writeStream(void *ctx, unsigned char *buffer, size_t length) {
  auto *s = static_cast<Stream *>(ctx);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(s->fd, buffer + done, length - done);
    if (n < 0) {
      if (errno == EINTR && !gCancelled.load()) continue;
      return -1;
    }
    done += size_t(n);
  }
  return ssize_t(length);
}

void message(const char *level, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", level, text.c_str());
}

// The folders a source profile's file name is looked for in.
std::vector<std::string> sourceFolders() {
  return {"/usr/share/color/icc", "/usr/share/color/icc/colord",
          CupsDataDir() + "/profiles"};
}

std::string findSourceProfile(const std::string &name) {
  const std::string file = name.empty() ? "sRGB.icc" : name;
  for (const std::string &dir : sourceFolders()) {
    const std::string path = dir + "/" + file;
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

int jobThreads(const std::vector<std::pair<std::string, std::string>> &opts) {
  for (const auto &[name, value] : opts) {
    if (name != "TarvelThreads") continue;
    const int n = std::atoi(value.c_str());
    if (n > 0) return n;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? int(cores) : 1;
}

class Ppd {
 public:
  explicit Ppd(const char *path) : ppd_(path ? ppdOpenFile(path) : nullptr) {}
  ~Ppd() {
    if (ppd_) ppdClose(ppd_);
  }
  Ppd(const Ppd &) = delete;
  Ppd &operator=(const Ppd &) = delete;
  ppd_file_t *get() const { return ppd_; }

 private:
  ppd_file_t *ppd_;
};

std::vector<ProfileEntry> profileEntries(ppd_file_t *ppd) {
  std::vector<ProfileEntry> entries;
  for (ppd_attr_t *a = ppdFindAttr(ppd, "cupsICCProfile", nullptr); a;
       a = ppdFindNextAttr(ppd, "cupsICCProfile", nullptr))
    if (a->value) entries.push_back({a->spec, a->value});
  return entries;
}

// The keywords of the options that qualify a profile.
std::array<std::string, 3> qualifierKeywords(ppd_file_t *ppd) {
  std::array<std::string, 3> keywords;
  for (size_t n = 0; n < keywords.size(); ++n) {
    const std::string attr = "cupsICCQualifier" + std::to_string(n + 1);
    ppd_attr_t *a = ppdFindAttr(ppd, attr.c_str(), nullptr);
    keywords[n] =
        a && a->value && *a->value ? a->value : kDefaultQualifierKeywords[n];
  }
  return keywords;
}

// The page's qualifiers: the marked choices, except that the page's own
// media type and resolution stand for MediaType and Resolution.
Qualifiers pageQualifiers(ppd_file_t *ppd,
                          const std::array<std::string, 3> &keywords,
                          const cups_page_header2_t &page) {
  Qualifiers q;
  for (size_t n = 0; n < q.size(); ++n) {
    if (keywords[n] == "MediaType" && page.MediaType[0]) {
      q[n] = page.MediaType;
    } else if (keywords[n] == "Resolution" && page.HWResolution[0] > 0) {
      q[n] = ResolutionName(page.HWResolution[0], page.HWResolution[1]);
    } else {
      ppd_choice_t *c = ppdFindMarkedChoice(ppd, keywords[n].c_str());
      q[n] = c ? c->choice : "";
    }
  }
  return q;
}

// An entry whose qualifiers are exactly the queue's three default choices
// is one that cups-filters' colour manager also finds: gstoraster then has
// Ghostscript convert the pages to that profile before they reach this
// filter, so an RGB page is converted twice (and with a CMYK profile on an
// RGB raster Ghostscript fails).
void warnIfRasteriserConverts(ppd_file_t *ppd,
                              const std::vector<ProfileEntry> &entries,
                              const std::array<std::string, 3> &keywords) {
  std::string defaults;
  for (size_t n = 0; n < keywords.size(); ++n) {
    const std::string name = "Default" + keywords[n];
    ppd_attr_t *a = ppdFindAttr(ppd, name.c_str(), nullptr);
    defaults += (n ? "." : "") + std::string(a && a->value ? a->value : "");
  }
  for (const ProfileEntry &e : entries)
    if (e.selector == defaults)
      message("WARNING", "cupsICCProfile " + e.selector +
                             " names all three of the queue's defaults, so "
                             "gstoraster hands it to Ghostscript as its "
                             "output profile as well; leave one qualifier "
                             "empty");
}

int run(int argc, char **argv) {
  if (argc != kArgsWithoutFile && argc != kArgsWithFile) {
    std::fprintf(stderr,
                 "Usage: rastertotarvel job-id user title copies options "
                 "[file]\n");
    return 1;
  }

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  // A next filter that went away is a write error, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);

  cups_option_t *options = nullptr;
  const int numOptions = cupsParseOptions(argv[5], 0, &options);
  Ppd ppd(std::getenv("PPD"));
  if (!ppd.get()) {
    message("ERROR", "cannot read the printer's PPD file ($PPD)");
    cupsFreeOptions(numOptions, options);
    return 1;
  }
  ppdMarkDefaults(ppd.get());
  cupsMarkOptions(ppd.get(), numOptions, options);

  // The PPD's choices of the filter's own options, then the job's options.
  std::vector<std::pair<std::string, std::string>> opts;
  for (size_t k = 0; k < kPpdOptionCount; ++k)
    if (ppd_choice_t *c = ppdFindMarkedChoice(ppd.get(), kPpdOptionKeywords[k]))
      opts.emplace_back(kPpdOptionKeywords[k], c->choice);
  for (int i = 0; i < numOptions; ++i)
    opts.emplace_back(options[i].name, options[i].value);
  cupsFreeOptions(numOptions, options);

  SettingsResult settings = ReadJobSettings(opts);
  for (const std::string &w : settings.warnings) message("WARNING", w);
  if (!settings.error.empty()) {
    message("ERROR", settings.error);
    return 1;
  }
  const int threads = jobThreads(opts);
  const std::vector<ProfileEntry> entries = profileEntries(ppd.get());
  const std::array<std::string, 3> keywords = qualifierKeywords(ppd.get());
  warnIfRasteriserConverts(ppd.get(), entries, keywords);

  const std::string sourcePath =
      findSourceProfile(settings.settings.sourceProfile);
  if (sourcePath.empty()) {
    message("ERROR", "source profile " +
                         (settings.settings.sourceProfile.empty()
                              ? std::string("sRGB.icc")
                              : settings.settings.sourceProfile) +
                         " not found");
    return 1;
  }

  Stream input{0};
  if (argc == kArgsWithFile) {
    input.fd = ::open(argv[6], O_RDONLY);
    if (input.fd < 0) {
      message("ERROR", std::string("cannot open ") + argv[6] + ": " +
                           std::strerror(errno));
      return 1;
    }
  }
  Stream output{1};
  // A page is megabytes: larger pipe buffers between the filters mean far
  // fewer switches between writer and reader. Not a pipe, or not allowed:
  // nothing changes.
  ::fcntl(input.fd, F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(output.fd, F_SETPIPE_SZ, kPipeBytes);
  cups_raster_t *in = cupsRasterOpenIO(readStream, &input, CUPS_RASTER_READ);
  if (!in) {
    message("ERROR", "the input is not a CUPS raster stream");
    return 1;
  }
  cups_raster_t *out =
      cupsRasterOpenIO(writeStream, &output, CUPS_RASTER_WRITE);
  if (!out) {
    cupsRasterClose(in);
    message("ERROR", "cannot write the raster stream");
    return 1;
  }

  const std::string dataDir = CupsDataDir();
  WorldCache worlds(settings.settings, sourcePath);
  int status = 0;
  int page = 0;                     // pages begun
  int written = 0;                  // pages written whole
  uint64_t pageBytes = kSyncBytes;  // of the pages read, as an uncompressed
                                    // version 3 stream holds them
  cups_page_header2_t header;
  while (!gCancelled.load() && cupsRasterReadHeader2(in, &header)) {
    ++page;
    const std::string problem = CheckInputHeader(header);
    if (!problem.empty()) {
      message("ERROR", "page " + std::to_string(page) + ": " + problem);
      status = 1;
      break;
    }
    const Qualifiers q = pageQualifiers(ppd.get(), keywords, header);
    const int entry = ChooseProfileEntry(entries, q);
    if (entry < 0) {
      message("ERROR", "page " + std::to_string(page) +
                           ": the PPD has no cupsICCProfile for " + q[0] + "." +
                           q[1] + "." + q[2]);
      status = 1;
      break;
    }
    const std::string printerPath =
        ProfilePath(entries[size_t(entry)].file, dataDir);
    const int madeBefore = worlds.created();
    std::string error;
    ColorWorldHandle world = worlds.Get(printerPath, &error);
    if (!world) {
      message("ERROR", "page " + std::to_string(page) + ": " + error);
      status = 1;
      break;
    }
    for (const std::string &w : worlds.TakeWarnings()) message("WARNING", w);
    if (worlds.created() != madeBefore)
      message("INFO", "page " + std::to_string(page) + ": colour world " +
                          sourcePath + " to " + printerPath + " (" + q[0] +
                          "." + q[1] + "." + q[2] + "), " +
                          WorldKindName(worlds.flags()));
    const int outChannels = int(SDKCMGetNumsOfOutPixComp(world));
    cups_page_header2_t outHeader = OutputHeader(header, outChannels);
    if (!cupsRasterWriteHeader2(out, &outHeader)) {
      message("ERROR", "cannot write page " + std::to_string(page));
      status = 1;
      break;
    }
    const PageStatus s =
        MatchPage(world, header, outChannels, in, out, threads, gCancelled);
    if (s == PageStatus::kCancelled) break;
    if (s != PageStatus::kDone) {
      message("ERROR", "page " + std::to_string(page) + ": " +
                           (s == PageStatus::kReadFailed
                                ? "the raster stream ends inside the page"
                            : s == PageStatus::kWriteFailed
                                ? "cannot write the page"
                                : "the library refused to match the page"));
      status = 1;
      break;
    }
    std::fprintf(stderr, "PAGE: %d %u\n", page,
                 header.NumCopies > 0 ? header.NumCopies : 1u);
    written = page;
    pageBytes +=
        kV3HeaderBytes + uint64_t(header.cupsBytesPerLine) * header.cupsHeight;
  }
  const bool headerCut =
      input.bytes > kSyncBytes &&
      (page == 0 || (uncompressedV3(input) && input.bytes > pageBytes));
  if (status == 0 && !gCancelled.load() && (!input.sawEnd || headerCut)) {
    message("ERROR", "page " + std::to_string(page + 1) +
                         ": the page header is not valid CUPS raster");
    status = 1;
  }
  if (gCancelled.load()) {
    message("INFO",
            "job cancelled after " + std::to_string(written) + " pages");
    status = 1;
  }
  cupsRasterClose(in);
  cupsRasterClose(out);
  if (argc == kArgsWithFile) ::close(input.fd);
  return status;
}

}  // namespace
}  // namespace rastertotarvel

int main(int argc, char **argv) { return rastertotarvel::run(argc, argv); }
