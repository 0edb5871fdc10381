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
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter_start.h"
#include "image.h"
#include "image_job.h"
#include "page_matcher.h"
#include "print_job.h"

namespace rastertotarvel {
namespace {

int run(int argc, char **argv) {
  if (!StartFilter("imagetotarvel", argc)) return 1;

  std::string error;
  std::vector<std::string> warnings;
  std::unique_ptr<PrintJob> job =
      PrintJob::Open(std::getenv("PPD"), argv[5], &error, &warnings);
  for (const std::string &w : warnings) FilterMessage("WARNING", w);
  if (!job) {
    FilterMessage("ERROR", error);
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
    FilterMessage("ERROR", text);
    return 1;
  }

  // The page as the PPD and the options make it: size, resolution, media
  // and colour model.
  cups_page_header2_t header;
  if (cupsRasterInterpretPPD(&header, job->ppd(), job->optionCount(),
                             job->options(), nullptr) != 0) {
    FilterMessage("ERROR",
                  std::string("the PPD's page setup cannot be read: ") +
                      cupsRasterErrorString());
    return 1;
  }
  const bool grey = header.cupsColorSpace == CUPS_CSPACE_SW;
  const int threads = job->threads();
  cups_raster_t *out = cupsRasterOpen(1, CUPS_RASTER_WRITE_PWG);
  if (!out) {
    FilterMessage("ERROR", "cannot write the raster stream");
    return 1;
  }
  ppd_choice_t *size = ppdFindMarkedChoice(job->ppd(), "PageSize");
  pwg_media_t *media = size ? pwgMediaForPPD(size->choice) : nullptr;

  int status = 0;
  int written = 0;
  std::vector<std::unique_ptr<ProfileFile>> profiles;
  for (size_t n = 0; n < images.size() && status == 0; ++n) {
    const int page = int(n) + 1;
    ImagePage laidOut;
    if (!LayOutImage(images[n], header.cupsWidth, header.cupsHeight, grey,
                     &profiles, &laidOut, &error)) {
      FilterMessage("ERROR", "page " + std::to_string(page) + ": " + error);
      status = 1;
      break;
    }
    for (const std::string &w : images[n].warnings) FilterMessage("WARNING", w);
    if (!laidOut.warning.empty())
      FilterMessage("WARNING",
                    "page " + std::to_string(page) + ": " + laidOut.warning);
    // An embedded profile that cannot be read is not "no profile": printing
    // the page as sRGB would give other colours than the image's. The job
    // stops, unless it names a source profile of its own, which the page
    // (device RGB) is then matched from.
    if (!laidOut.damage.empty()) {
      const std::string what = "page " + std::to_string(page) +
                               ": the embedded profile is unreadable (" +
                               laidOut.damage + ")";
      if (job->settings().sourceProfile.empty()) {
        FilterMessage(
            "ERROR",
            what + "; give the source with -o TarvelSourceProfile=...");
        status = 1;
        break;
      }
      FilterMessage("WARNING", what + "; printing it from " +
                                   job->settings().sourceProfile);
    }
    const std::string &source = laidOut.sourcePath;
    cups_page_header2_t h = header;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBitsPerColor = 8;
    h.cupsColorSpace = cups_cspace_t(laidOut.colorSpace);
    h.cupsNumColors = unsigned(laidOut.laid.channels);
    h.cupsBitsPerPixel = 8 * h.cupsNumColors;
    h.cupsBytesPerLine = h.cupsWidth * h.cupsNumColors;
    const Pixels &laid = laidOut.laid;

    PagePlan plan;
    std::vector<std::string> info;
    warnings.clear();
    // The embedded profile's file is ours; messages say where it came from.
    const bool planned = job->PlanPage(
        page, h, source, source.empty() ? "" : "the image's own profile", &plan,
        &error, &info, &warnings);
    for (const std::string &w : warnings) FilterMessage("WARNING", w);
    for (const std::string &i : info) FilterMessage("INFO", i);
    if (!planned) {
      FilterMessage("ERROR", error);
      status = 1;
      break;
    }
    cups_page_header2_t outHeader = OutputHeader(h, plan.format.outChannels);
    if (media)
      std::snprintf(outHeader.cupsPageSizeName,
                    sizeof outHeader.cupsPageSizeName, "%s", media->pwg);
    for (int copy = 0; copy < copies && status == 0; ++copy) {
      if (!cupsRasterWriteHeader2(out, &outHeader)) {
        FilterMessage("ERROR", "cannot write page " + std::to_string(page));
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
                                     threads, FilterCancelled);
      if (s != PageStatus::kDone) {
        if (s != PageStatus::kCancelled)
          FilterMessage("ERROR",
                        "page " + std::to_string(page) + ": " +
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
  if (FilterCancelled())
    FilterMessage("INFO",
                  "job cancelled after " + std::to_string(written) + " pages");
  return status;
}

}  // namespace
}  // namespace rastertotarvel

int main(int argc, char **argv) { return rastertotarvel::run(argc, argv); }
