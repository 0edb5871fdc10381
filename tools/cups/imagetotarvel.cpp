// imagetotarvel: a CUPS filter that prints a JPEG, PNG or TIFF photograph
// colour-matched from the ICC profile it carries (sRGB when it carries
// none) to the printer's profile, and writes the printer's PWG raster.
//
//   imagetotarvel job-id user title copies options [file]
//
// CUPS's own image filters ignore an embedded profile, so the PPDs send
// these types here (*cupsFilter2) rather than through the rasteriser. Each
// page of the image (every page of a multi-page TIFF) is laid out on the
// job's page size and resolution (image_page.h), then matched as
// rastertotarvel matches raster pages (print_job.h): the same options,
// profile table, worlds and calibration mode. It is the last filter of its
// chain, so it counts the pages (PAGE:) and makes the copies. Exit status 0
// when every page was written, 1 otherwise.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/pwg.h>
#include <cups/raster.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "image_page.h"
#include "page_matcher.h"
#include "print_job.h"

namespace rastertotarvel {
namespace {

constexpr int kArgsWithoutFile = 6;
constexpr int kArgsWithFile = 7;
constexpr size_t kColorSpaceOffset = 16;  // of an ICC profile's header
constexpr size_t kProfileHeaderBytes = 128;

std::atomic<bool> gCancelled{false};

void onTerminate(int) { gCancelled.store(true); }

bool isCancelled() { return gCancelled.load(); }

void message(const char *level, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", level, text.c_str());
}

// The profile an image carries, in a file of its own for the library to
// open, removed when this goes.
class ProfileFile {
 public:
  ProfileFile() = default;
  ~ProfileFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  ProfileFile(const ProfileFile &) = delete;
  ProfileFile &operator=(const ProfileFile &) = delete;
  bool Write(const std::vector<uint8_t> &bytes) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/imagetotarvel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    path_ = name.data();
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ::close(fd);
        return false;
      }
      done += size_t(n);
    }
    return ::close(fd) == 0;
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

std::string profileSpace(const std::vector<uint8_t> &profile) {
  if (profile.size() < kProfileHeaderBytes) return "";
  return std::string(
      reinterpret_cast<const char *>(profile.data()) + kColorSpaceOffset, 4);
}

// The image's colour pixels, interleaved, alpha laid over white.
Pixels colourPixels(const tcmatch::Image &image) {
  Pixels p;
  p.width = unsigned(image.width);
  p.height = unsigned(image.height);
  p.channels = image.channels;
  const size_t c = size_t(image.channels);
  const bool alpha = !image.alpha.empty();
  std::vector<uint8_t> row(size_t(image.width) * (c + (alpha ? 1 : 0)));
  p.bytes.resize(size_t(p.width) * p.height * c);
  uint8_t *d = p.bytes.data();
  for (int y = 0; y < image.height; ++y) {
    tcmatch::InterleavedRow(image, y, alpha, row.data());
    const uint8_t *s = row.data();
    for (int x = 0; x < image.width; ++x) {
      const unsigned a = alpha ? s[c] : 255u;
      for (size_t k = 0; k < c; ++k)
        *d++ = uint8_t((s[k] * a + 255u * (255u - a) + 127u) / 255u);
      s += c + (alpha ? 1 : 0);
    }
  }
  return p;
}

int run(int argc, char **argv) {
  if (argc != kArgsWithoutFile && argc != kArgsWithFile) {
    std::fprintf(stderr,
                 "Usage: imagetotarvel job-id user title copies options "
                 "[file]\n");
    return 1;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  std::vector<std::string> warnings;
  std::unique_ptr<PrintJob> job =
      PrintJob::Open(std::getenv("PPD"), argv[5], &error, &warnings);
  for (const std::string &w : warnings) message("WARNING", w);
  if (!job) {
    message("ERROR", error);
    return 1;
  }
  const int copies = std::max(1, std::atoi(argv[4]));
  const std::string input = argc == kArgsWithFile ? argv[6] : "-";
  std::vector<tcmatch::Image> images;
  const tcmatch::Status read = tcmatch::ReadImages(input, &images);
  if (!read.ok() || images.empty()) {
    // The reader names the file; a user sees only its last part.
    std::string text = read.ok() ? "the image has no pages" : read.message;
    if (input != "-" && text.compare(0, input.size(), input) == 0)
      text = FileName(input) + text.substr(input.size());
    message("ERROR", text);
    return 1;
  }

  // The page as the PPD and the options make it: size, resolution, media
  // and colour model.
  cups_page_header2_t header;
  if (cupsRasterInterpretPPD(&header, job->ppd(), job->optionCount(),
                             job->options(), nullptr) != 0) {
    message("ERROR", std::string("the PPD's page setup cannot be read: ") +
                         cupsRasterErrorString());
    return 1;
  }
  const bool grey = header.cupsColorSpace == CUPS_CSPACE_SW;
  const int threads = job->threads();
  cups_raster_t *out = cupsRasterOpen(1, CUPS_RASTER_WRITE_PWG);
  if (!out) {
    message("ERROR", "cannot write the raster stream");
    return 1;
  }
  ppd_choice_t *size = ppdFindMarkedChoice(job->ppd(), "PageSize");
  pwg_media_t *media = size ? pwgMediaForPPD(size->choice) : nullptr;

  int status = 0;
  int written = 0;
  std::vector<std::unique_ptr<ProfileFile>> profiles;
  for (size_t n = 0; n < images.size() && status == 0; ++n) {
    const int page = int(n) + 1;
    const tcmatch::Image &image = images[n];
    if (image.space == tcmatch::ColorSpace::CMYK) {
      message("ERROR", "page " + std::to_string(page) +
                           ": CMYK images are not printed (RGB or grey only)");
      status = 1;
      break;
    }
    // The source: the image's own profile when it is one the library takes
    // for the image's pixels; grey pixels are sGray.
    std::string source;
    if (!image.iccProfile.empty()) {
      const std::string space = profileSpace(image.iccProfile);
      if (image.space == tcmatch::ColorSpace::RGB && space == "RGB ") {
        profiles.push_back(std::make_unique<ProfileFile>());
        if (!profiles.back()->Write(image.iccProfile)) {
          message("ERROR", "cannot keep the image's profile in $TMPDIR: " +
                               std::string(std::strerror(errno)));
          status = 1;
          break;
        }
        source = profiles.back()->path();
      } else {
        message(
            "WARNING",
            "page " + std::to_string(page) +
                ": the image's profile is not an RGB one for "
                "its RGB pixels; printing it as " +
                (image.space == tcmatch::ColorSpace::Gray ? "sGray" : "sRGB"));
      }
    }
    Pixels pixels = colourPixels(image);
    pixels = Upright(pixels, image.metadata.orientation);
    if (grey && pixels.channels == 3) pixels = Luma(pixels);
    // A grey image on a colour page is matched as the neutral RGB.
    cups_page_header2_t h = header;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBitsPerColor = 8;
    h.cupsColorSpace = pixels.channels == 1 ? CUPS_CSPACE_SW
                       : source.empty()     ? CUPS_CSPACE_SRGB
                                            : CUPS_CSPACE_RGB;
    h.cupsNumColors = unsigned(pixels.channels);
    h.cupsBitsPerPixel = 8 * h.cupsNumColors;
    h.cupsBytesPerLine = h.cupsWidth * h.cupsNumColors;
    const Pixels laid = FitOnPage(pixels, h.cupsWidth, h.cupsHeight);

    PagePlan plan;
    std::vector<std::string> info;
    warnings.clear();
    const bool planned =
        job->PlanPage(page, h, source, &plan, &error, &info, &warnings);
    for (const std::string &w : warnings) message("WARNING", w);
    for (std::string i : info) {
      // The embedded profile's file is ours; say where it came from.
      if (!source.empty()) {
        const std::string temp = FileName(source);
        const size_t at = i.find(temp);
        if (at != std::string::npos)
          i.replace(at, temp.size(), "the image's own profile");
      }
      message("INFO", i);
    }
    if (!planned) {
      message("ERROR", error);
      status = 1;
      break;
    }
    cups_page_header2_t outHeader = OutputHeader(h, plan.format.outChannels);
    if (media)
      std::snprintf(outHeader.cupsPageSizeName,
                    sizeof outHeader.cupsPageSizeName, "%s", media->pwg);
    for (int copy = 0; copy < copies && status == 0; ++copy) {
      if (!cupsRasterWriteHeader2(out, &outHeader)) {
        message("ERROR", "cannot write page " + std::to_string(page));
        status = 1;
        break;
      }
      size_t at = 0;
      const PixelReader fromPage = [&](uint8_t *to, size_t bytes) {
        std::memcpy(to, laid.bytes.data() + at, bytes);
        at += bytes;
        return true;
      };
      const PageStatus s = MatchPage(plan.world, plan.format, fromPage, out,
                                     threads, isCancelled);
      if (s != PageStatus::kDone) {
        if (s != PageStatus::kCancelled)
          message("ERROR", "page " + std::to_string(page) + ": " +
                               (s == PageStatus::kWriteFailed
                                    ? "cannot write the page"
                                    : "the library refused to match the page"));
        status = 1;
        break;
      }
      std::fprintf(stderr, "PAGE: %d 1\n", ++written);
    }
  }
  cupsRasterClose(out);
  if (gCancelled.load())
    message("INFO",
            "job cancelled after " + std::to_string(written) + " pages");
  return status;
}

}  // namespace
}  // namespace rastertotarvel

int main(int argc, char **argv) { return rastertotarvel::run(argc, argv); }
