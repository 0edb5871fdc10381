// rastertotarvel: a CUPS filter that colour-matches 8- and 16-bit RGB and
// grey raster pages through a TarvelColorMatch colour world into the
// printer's colour space, at the page's bits per colour.
//
//   rastertotarvel job-id user title copies options [file]
//
// Input and output are CUPS raster (stdin or `file`, stdout). The printer's
// profile for each page comes from the PPD ($PPD) by its *TarvelProfile
// table (printer_profiles.h); the job's options choose the source profile,
// the rendering intent, a specified or precise world (job_world.h), tone
// curves and calibration mode (job_settings.h). Messages go to stderr as
// CUPS reads them: ERROR:, WARNING:, INFO:, and DEBUG: for each page
// written. The filter runs before the printer's driver, which counts the
// pages (PAGE:): a page counted here too would be counted twice. Exit status
// 0 when every page was written, 1 otherwise (a stream without pages too).
#include <cups/raster.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filter_start.h"
#include "page_matcher.h"
#include "print_job.h"

namespace rastertotarvel {
namespace {

constexpr int kPipeBytes = 1 << 20;  // the most an unprivileged process may set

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
    if (errno != EINTR || FilterCancelled()) return -1;
  }
}

ssize_t writeStream(void *ctx, unsigned char *buffer, size_t length) {
  auto *s = static_cast<Stream *>(ctx);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(s->fd, buffer + done, length - done);
    if (n < 0) {
      if (errno == EINTR && !FilterCancelled()) continue;
      return -1;
    }
    done += size_t(n);
  }
  return ssize_t(length);
}

int run(int argc, char **argv) {
  if (!StartFilter("rastertotarvel", argc)) return 1;

  std::string error;
  std::vector<std::string> warnings;
  std::unique_ptr<PrintJob> job =
      PrintJob::Open(std::getenv("PPD"), argv[5], &error, &warnings);
  for (const std::string &w : warnings) FilterMessage("WARNING", w);
  if (!job) {
    FilterMessage("ERROR", error);
    return 1;
  }
  const int threads = job->threads();
  FilterMessage("DEBUG", "matching threads: " + std::to_string(threads));

  Stream input{0};
  if (argc == kArgsWithFile) {
    input.fd = ::open(argv[6], O_RDONLY);
    if (input.fd < 0) {
      FilterMessage("ERROR", "cannot open " + FileName(argv[6]) + ": " +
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
    FilterMessage("ERROR", "the input is not a CUPS raster stream");
    return 1;
  }
  cups_raster_t *out =
      cupsRasterOpenIO(writeStream, &output, CUPS_RASTER_WRITE);
  if (!out) {
    cupsRasterClose(in);
    FilterMessage("ERROR", "cannot write the raster stream");
    return 1;
  }

  int status = 0;
  int page = 0;                     // pages begun
  int written = 0;                  // pages written whole
  uint64_t pageBytes = kSyncBytes;  // of the pages read, as an uncompressed
                                    // version 3 stream holds them
  cups_page_header2_t header;
  while (!FilterCancelled() && cupsRasterReadHeader2(in, &header)) {
    ++page;
    PagePlan plan;
    std::vector<std::string> info;
    warnings.clear();
    const bool planned =
        job->PlanPage(page, header, "", "", &plan, &error, &info, &warnings);
    for (const std::string &w : warnings) FilterMessage("WARNING", w);
    for (const std::string &i : info) FilterMessage("INFO", i);
    if (!planned) {
      FilterMessage("ERROR", error);
      status = 1;
      break;
    }
    cups_page_header2_t outHeader =
        OutputHeader(header, plan.format.outChannels);
    if (!cupsRasterWriteHeader2(out, &outHeader)) {
      FilterMessage("ERROR", "cannot write page " + std::to_string(page));
      status = 1;
      break;
    }
    const PageStatus s = MatchPage(plan.world, plan.format, RasterPixels(in),
                                   out, threads, FilterCancelled);
    if (s == PageStatus::kCancelled) break;
    if (s != PageStatus::kDone) {
      FilterMessage("ERROR",
                    "page " + std::to_string(page) + ": " +
                        (s == PageStatus::kReadFailed
                             ? "the raster stream ends inside the page"
                         : s == PageStatus::kWriteFailed
                             ? "cannot write the page"
                             : "the library refused to match the page"));
      status = 1;
      break;
    }
    FilterMessage("DEBUG", "page " + std::to_string(page) + " written");
    written = page;
    pageBytes +=
        kV3HeaderBytes + uint64_t(header.cupsBytesPerLine) * header.cupsHeight;
  }
  const bool headerCut =
      input.bytes > kSyncBytes &&
      (page == 0 || (uncompressedV3(input) && input.bytes > pageBytes));
  if (status == 0 && !FilterCancelled() && (!input.sawEnd || headerCut)) {
    FilterMessage("ERROR", "page " + std::to_string(page + 1) +
                               ": the page header is not valid CUPS raster");
    status = 1;
  }
  if (status == 0 && !FilterCancelled() && page == 0) {
    FilterMessage("ERROR", "no pages: the raster stream holds none");
    status = 1;
  }
  if (FilterCancelled()) {
    FilterMessage("INFO",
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
