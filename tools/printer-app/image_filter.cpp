// JPEG, PNG and TIFF jobs: read by tcmatch's image readers, each page of
// the image laid out on the job's media at its resolution and matched from
// the profile the image carries (tcmprint::LayOutImage), as imagetotarvel
// does for CUPS. PAPPL's own JPEG and PNG filters ignore that profile.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "image_job.h"
#include "job_claim.h"
#include "job_output.h"
#include "pappl_callbacks.h"

namespace printerapp {

namespace {

constexpr unsigned char kTiffLittle[] = {'I', 'I', 42, 0};
constexpr unsigned char kTiffBig[] = {'M', 'M', 0, 42};

// Options that end with the job.
struct Options {
  pappl_pr_options_t *options;
  ~Options() { papplJobDeletePrintOptions(options); }
};

}  // namespace

const char *DetectFormat(const unsigned char *header, size_t size, void *) {
  if (size >= 4 && (std::memcmp(header, kTiffLittle, 4) == 0 ||
                    std::memcmp(header, kTiffBig, 4) == 0))
    return "image/tiff";
  return nullptr;
}

bool ImageFilter(pappl_job_t *job, pappl_device_t *device, void *) {
  ClaimJob(job);
  const char *jobFile = JobFile(job);
  if (!jobFile) return papplJobIsCanceled(job);
  const std::string file = jobFile;
  std::vector<tcmatch::Image> images;
  const tcmatch::Status read = tcmatch::ReadImages(file, &images);
  if (!read.ok() || images.empty()) {
    // The reader names the spool file; the user knows the document.
    std::string text = read.ok() ? "the image has no pages" : read.message;
    if (text.compare(0, file.size(), file) == 0)
      text = "the image" + text.substr(file.size());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", text.c_str());
    papplJobSetMessage(job, "%s", text.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                       PAPPL_JREASON_NONE);
    return false;
  }
  Options options{
      papplJobCreatePrintOptions(job, unsigned(images.size()), true)};
  std::unique_ptr<JobOutput> output =
      JobOutput::Open(job, options.options, device);
  if (!output) return false;
  const int copies = options.options->copies > 0 ? options.options->copies : 1;
  papplJobSetImpressions(job, int(images.size()) * copies);

  // The page as the job's media, resolution and colour mode make it.
  const cups_page_header2_t &page = options.options->header;
  const bool grey = page.cupsColorSpace == CUPS_CSPACE_SW;
  std::vector<std::unique_ptr<tcmprint::ProfileFile>> profiles;
  unsigned written = 0;
  for (size_t n = 0; n < images.size(); ++n) {
    const std::string at = "page " + std::to_string(n + 1) + ": ";
    tcmprint::ImagePage laid;
    std::string error;
    if (!tcmprint::LayOutImage(images[n], page.cupsWidth, page.cupsHeight, grey,
                               &profiles, &laid, &error)) {
      output->Say(PAPPL_LOGLEVEL_ERROR, at + error);
      papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                         PAPPL_JREASON_NONE);
      output->Finish();
      return false;
    }
    for (const std::string &w : images[n].warnings)
      output->Say(PAPPL_LOGLEVEL_WARN, at + w);
    // An embedded profile that cannot be read is no untagged image: its
    // colours are not sRGB's, and a job cannot name another source here.
    if (!laid.damage.empty()) {
      output->Say(
          PAPPL_LOGLEVEL_ERROR,
          at + "the embedded profile is unreadable (" + laid.damage + ")");
      papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                         PAPPL_JREASON_NONE);
      output->Finish();
      return false;
    }
    if (!laid.warning.empty())
      output->Say(PAPPL_LOGLEVEL_WARN, at + laid.warning);
    cups_page_header2_t h = page;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBitsPerColor = 8;
    h.cupsColorSpace = cups_cspace_t(laid.colorSpace);
    h.cupsNumColors = unsigned(laid.laid.channels);
    h.cupsBitsPerPixel = 8 * h.cupsNumColors;
    h.cupsBytesPerLine = h.cupsWidth * h.cupsNumColors;
    for (int copy = 0; copy < copies; ++copy) {
      if (papplJobIsCanceled(job)) break;
      tcmprint::PagePlan plan;
      if (!output->BeginPage(
              written + 1, h, laid.sourcePath,
              laid.sourcePath.empty() ? "" : "the image's own profile",
              &plan)) {
        output->Finish();
        return false;
      }
      size_t offset = 0;
      const std::vector<uint8_t> &bytes = laid.laid.bytes;
      const tcmprint::PageStatus s =
          output->WritePage(written + 1, plan, [&](uint8_t *to, size_t count) {
            std::memcpy(to, bytes.data() + offset, count);
            offset += count;
            return true;
          });
      if (s != tcmprint::PageStatus::kDone) {
        output->Finish();
        return s == tcmprint::PageStatus::kCancelled;
      }
      ++written;
      papplJobSetImpressionsCompleted(job, 1);
    }
  }
  return output->Finish();
}

}  // namespace printerapp
