#include "job_output.h"

#include <cstring>
#include <utility>
#include <vector>

#include "profile_table.h"

namespace printerapp {

const char *const kPrinterBlockAttribute = "tarvel-printer-block";

namespace {

using tcmprint::PagePlan;
using tcmprint::PageStatus;

ssize_t writeToDevice(void *ctx, unsigned char *buffer, size_t length) {
  return papplDeviceWrite(static_cast<pappl_device_t *>(ctx), buffer, length);
}

std::string qualityName(int quality) {
  switch (quality) {
    case IPP_QUALITY_DRAFT:
      return "draft";
    case IPP_QUALITY_HIGH:
      return "high";
    default:
      return "normal";
  }
}

// The job's options by name: its vendor attributes (print-rendering-intent
// among them) as the job gives them, else as the printer's defaults say.
// PAPPL 1.3 looks the defaults (xxx-default) up among the job's own
// attributes, where they never are, so a default set through IPP or the web
// pages would not reach a job: they are taken from the printer here.
std::vector<std::pair<std::string, std::string>> jobOptions(
    pappl_printer_t *printer, const pappl_pr_options_t *options) {
  // The printer's defaults first, so that the job's own values, later,
  // override them ("relative-bpc" with black point compensation off by
  // default).
  std::vector<std::pair<std::string, std::string>> out;
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
  for (int i = 0; i < data.num_vendor; ++i) {
    const char *name = data.vendor[i];
    if (cupsGetOption(name, options->num_vendor, options->vendor)) continue;
    const std::string defaultName = std::string(name) + "-default";
    ipp_attribute_t *attr =
        ippFindAttribute(attrs, defaultName.c_str(), IPP_TAG_ZERO);
    char value[256];
    if (attr && ippAttributeString(attr, value, sizeof value) > 0)
      out.emplace_back(name, value);
  }
  ippDelete(attrs);
  for (int i = 0; i < options->num_vendor; ++i)
    out.emplace_back(options->vendor[i].name, options->vendor[i].value);
  return out;
}

}  // namespace

void JobOutput::Say(pappl_loglevel_t level, const std::string &text) const {
  papplLogJob(job_, level, "%s", text.c_str());
  if (level >= PAPPL_LOGLEVEL_ERROR)
    papplJobSetMessage(job_, "%s", text.c_str());
}

std::unique_ptr<JobOutput> JobOutput::Open(pappl_job_t *job,
                                           pappl_pr_options_t *options,
                                           pappl_device_t *device) {
  std::unique_ptr<JobOutput> out(new JobOutput);
  out->job_ = job;
  out->monochrome_ = options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME;
  out->mediaType_ = options->media.type;
  out->quality_ = int(options->print_quality);
  out->device_ = device;
  pappl_printer_t *printer = papplJobGetPrinter(job);
  out->model_ = ModelForDriver(papplPrinterGetDriverName(printer));
  // PAPPL 1.3 closes a printer's file device when a job ends, after it may
  // already have handed the same device to the printer's next job (one
  // submitted at that moment): the next job would write to a closed device.
  // A file device of the job's own is out of its reach; PAPPL's stays
  // unused (and for a folder names the same file, by the job's name).
  const char *uri = papplPrinterGetDeviceURI(printer);
  if (uri && std::strncmp(uri, "file:", 5) == 0) {
    out->ownDevice_ = papplDeviceOpen(uri, papplJobGetName(job), papplLogDevice,
                                      papplPrinterGetSystem(printer));
    if (!out->ownDevice_) {
      out->Say(PAPPL_LOGLEVEL_ERROR, "cannot open the printer's file");
      return nullptr;
    }
    out->device_ = out->ownDevice_;
  }
  if (!out->model_) {
    out->Say(PAPPL_LOGLEVEL_ERROR, "the printer's driver is not ours");
    return nullptr;
  }
  const std::vector<std::pair<std::string, std::string>> given =
      jobOptions(printer, options);
  tcmprint::SettingsResult settings = tcmprint::ReadJobSettings(given);
  for (const std::string &w : settings.warnings)
    out->Say(PAPPL_LOGLEVEL_WARN, w);
  if (!settings.error.empty()) {
    out->Say(PAPPL_LOGLEVEL_ERROR, settings.error);
    return nullptr;
  }
  std::vector<tcmprint::ProfileEntry> rows;
  std::string error;
  if (!ReadProfileTable(TablePath(*out->model_), &rows, &error)) {
    out->Say(PAPPL_LOGLEVEL_ERROR, error);
    return nullptr;
  }
  for (const auto &[name, value] : given)
    if (name == kPrinterBlockAttribute)
      out->printerBlocks_ = out->model_->rgb && value == "true";
  out->threads_ = settings.settings.threads > 0 ? settings.settings.threads
                                                : tcmprint::AvailableCpus();
  out->planner_ = std::make_unique<tcmprint::PagePlanner>(
      settings.settings, std::move(rows), Paths().profiles,
      "the profile table has no row for ");
  out->Say(PAPPL_LOGLEVEL_DEBUG,
           "matching threads: " + std::to_string(out->threads_));
  return out;
}

JobOutput::~JobOutput() {
  if (raster_) cupsRasterClose(raster_);
  if (ownDevice_) papplDeviceClose(ownDevice_);
}

bool JobOutput::writeBlock(ColorWorldHandle world) {
  if (!blocksSent_.insert(world).second) return true;
  std::vector<uint8_t> ipb(SDKCM_IPB_BYTES);
  if (SDKCMConvertColorWorldToIPB(world, ipb.data()) != SDKCM_IPB_BYTES) {
    Say(PAPPL_LOGLEVEL_WARN,
        "the page's colour world has no printer block; the page is sent "
        "without one");
    return true;
  }
  return papplDeviceWrite(device_, ipb.data(), ipb.size()) ==
         ssize_t(ipb.size());
}

bool JobOutput::BeginPage(unsigned page, const cups_page_header2_t &header,
                          const std::string &sourcePath,
                          const std::string &sourceName, PagePlan *plan) {
  // The page's qualifiers: a grey page is monochrome; the media type and
  // quality the client put in the page, else the job's.
  tcmprint::Qualifiers q;
  q[0] = header.cupsColorSpace == CUPS_CSPACE_SW || monochrome_ ? "monochrome"
                                                                : "color";
  q[1] = header.MediaType[0] ? std::string(header.MediaType) : mediaType_;
  q[2] =
      tcmprint::ResolutionName(header.HWResolution[0], header.HWResolution[1]);
  const unsigned quality = header.cupsInteger[CUPS_RASTER_PWG_PrintQuality];
  q[3] = qualityName(quality ? int(quality) : quality_);
  std::string error;
  std::vector<std::string> info, warnings;
  const bool planned =
      planner_->Plan(int(page), header, q, tcmprint::JoinedQualifiers(q),
                     sourcePath, sourceName, plan, &error, &info, &warnings);
  for (const std::string &w : warnings) Say(PAPPL_LOGLEVEL_WARN, w);
  for (const std::string &i : info) Say(PAPPL_LOGLEVEL_INFO, i);
  if (!planned) {
    Say(PAPPL_LOGLEVEL_ERROR, error);
    return false;
  }
  plan->format.paperWhite = true;
  if (printerBlocks_ && plan->world && !writeBlock(plan->world)) {
    Say(PAPPL_LOGLEVEL_ERROR, "cannot send the printer block");
    return false;
  }
  // The stream's sync word goes after the first page's block.
  if (!raster_)
    raster_ = cupsRasterOpenIO(writeToDevice, device_, CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t out =
      tcmprint::OutputHeader(header, plan->format.outChannels);
  if (!raster_ || !cupsRasterWriteHeader2(raster_, &out)) {
    Say(PAPPL_LOGLEVEL_ERROR,
        "page " + std::to_string(page) + ": cannot write the page header");
    return false;
  }
  return true;
}

PageStatus JobOutput::WritePage(unsigned page, const PagePlan &plan,
                                const tcmprint::PixelReader &read) {
  pappl_job_t *job = job_;
  const PageStatus s =
      tcmprint::MatchPage(plan.world, plan.format, read, raster_, threads_,
                          [job] { return papplJobIsCanceled(job); });
  const std::string at = "page " + std::to_string(page) + ": ";
  switch (s) {
    case PageStatus::kDone:
      Say(PAPPL_LOGLEVEL_DEBUG, at + "written");
      break;
    case PageStatus::kCancelled:
      Say(PAPPL_LOGLEVEL_INFO, at + "cancelled");
      break;
    case PageStatus::kReadFailed:
      papplJobSetReasons(job_, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                         PAPPL_JREASON_NONE);
      Say(PAPPL_LOGLEVEL_ERROR, at + "the document ends inside the page");
      break;
    case PageStatus::kWriteFailed:
      writeFailed_ = true;
      Say(PAPPL_LOGLEVEL_ERROR, at + "cannot write to the printer");
      break;
    case PageStatus::kRefused:
      Say(PAPPL_LOGLEVEL_ERROR, at + "the library refused to match the page");
      break;
  }
  return s;
}

bool JobOutput::Finish() {
  if (raster_) cupsRasterClose(raster_);
  raster_ = nullptr;
  papplDeviceFlush(device_);
  if (ownDevice_) papplDeviceClose(ownDevice_);
  ownDevice_ = nullptr;
  return !writeFailed_;
}

}  // namespace printerapp
