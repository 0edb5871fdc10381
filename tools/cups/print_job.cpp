#include "print_job.h"

#include <unistd.h>

#include "host_common.h"

namespace rastertotarvel {

namespace {

constexpr const char *kSrgbFile = "sRGB.icc";
// Adobe RGB (1998) as icc-profiles-free and colord-data install it.
constexpr const char *kAdobeRgbFiles[] = {"compatibleWithAdobeRGB1998.icc",
                                          "AdobeRGB1998.icc"};

std::string findProfile(const std::string &file) {
  for (const std::string &dir : ProfileFolders()) {
    const std::string path = dir + "/" + file;
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

// The keywords of the options that qualify a profile.
std::array<std::string, 3> qualifierKeywords(ppd_file_t *ppd) {
  std::array<std::string, 3> keywords;
  for (size_t n = 0; n < keywords.size(); ++n) {
    const std::string attr =
        std::string(kProfileKeyword) + "Qualifier" + std::to_string(n + 1);
    ppd_attr_t *a = ppdFindAttr(ppd, attr.c_str(), nullptr);
    keywords[n] =
        a && a->value && *a->value ? a->value : kDefaultQualifierKeywords[n];
  }
  return keywords;
}

std::vector<ProfileEntry> profileEntries(ppd_file_t *ppd, const char *keyword) {
  std::vector<ProfileEntry> entries;
  for (ppd_attr_t *a = ppdFindAttr(ppd, keyword, nullptr); a;
       a = ppdFindNextAttr(ppd, keyword, nullptr))
    if (a->value) entries.push_back({a->spec, a->value});
  return entries;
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

std::string joined(const Qualifiers &q) {
  return q[0] + "." + q[1] + "." + q[2];
}

}  // namespace

std::vector<std::string> ProfileFolders() {
  return {"/usr/share/color/icc", "/usr/share/color/icc/colord",
          CupsDataDir() + "/profiles"};
}

std::string SourceProfileFor(unsigned colorSpace, const JobSettings &settings) {
  switch (colorSpace) {
    case CUPS_CSPACE_ADOBERGB:
      for (const char *file : kAdobeRgbFiles) {
        std::string path = findProfile(file);
        if (!path.empty()) return path;
      }
      return "";
    case CUPS_CSPACE_RGB:
      return findProfile(
          settings.sourceProfile.empty() ? kSrgbFile : settings.sourceProfile);
    default:  // sRGB, and sGray: sRGB's tone curve on the neutral axis
      return findProfile(kSrgbFile);
  }
}

std::unique_ptr<PrintJob> PrintJob::Open(const char *ppdPath,
                                         const char *options,
                                         std::string *error,
                                         std::vector<std::string> *warnings) {
  std::unique_ptr<PrintJob> job(new PrintJob);
  job->optionCount_ = cupsParseOptions(options, 0, &job->options_);
  job->ppd_ = ppdPath ? ppdOpenFile(ppdPath) : nullptr;
  if (!job->ppd_) {
    *error = "cannot read the printer's PPD file ($PPD)";
    return nullptr;
  }
  ppd_file_t *ppd = job->ppd_;
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, job->optionCount_, job->options_);

  // The PPD's choices of the filter's own options, then the job's options.
  std::vector<std::pair<std::string, std::string>> opts;
  for (size_t k = 0; k < kPpdOptionCount; ++k)
    if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, kPpdOptionKeywords[k]))
      opts.emplace_back(kPpdOptionKeywords[k], c->choice);
  for (int i = 0; i < job->optionCount_; ++i)
    opts.emplace_back(job->options_[i].name, job->options_[i].value);
  SettingsResult settings = ReadJobSettings(opts);
  warnings->insert(warnings->end(), settings.warnings.begin(),
                   settings.warnings.end());
  if (!settings.error.empty()) {
    *error = settings.error;
    return nullptr;
  }
  job->settings_ = settings.settings;
  job->worlds_ = std::make_unique<WorldCache>(job->settings_);
  job->entries_ = profileEntries(ppd, kProfileKeyword);
  job->keywords_ = qualifierKeywords(ppd);
  // cupsd registers cupsICCProfile entries with colord, and with colord
  // running the rasteriser gets them back and converts the pages itself.
  if (!profileEntries(ppd, "cupsICCProfile").empty())
    warnings->push_back(
        "the PPD lists cupsICCProfile entries: where colord runs, the "
        "rasteriser converts the pages to them before this filter does; list "
        "the printer's profiles as *" +
        std::string(kProfileKeyword) + " instead");
  return job;
}

PrintJob::~PrintJob() {
  worlds_.reset();
  if (ppd_) ppdClose(ppd_);
  cupsFreeOptions(optionCount_, options_);
}

int PrintJob::threads() const {
  return settings_.threads > 0 ? settings_.threads : AvailableCpus();
}

bool PrintJob::PlanPage(int page, const cups_page_header2_t &header,
                        const std::string &sourcePath, PagePlan *plan,
                        std::string *error, std::vector<std::string> *info,
                        std::vector<std::string> *warnings) {
  const std::string at = "page " + std::to_string(page) + ": ";
  const std::string problem = CheckInputHeader(header, settings_.calibration);
  if (!problem.empty()) {
    *error = at + problem;
    return false;
  }
  const Qualifiers q = pageQualifiers(ppd_, keywords_, header);
  const int entry = ChooseProfileEntry(entries_, q);
  if (entry < 0) {
    *error = at + "the PPD has no *" + kProfileKeyword + " for " + joined(q);
    return false;
  }
  plan->printerPath = ProfilePath(entries_[size_t(entry)].file, CupsDataDir());
  plan->format.width = header.cupsWidth;
  plan->format.height = header.cupsHeight;
  plan->format.inChannels = InputChannels(header);
  plan->format.bitsPerColor = int(header.cupsBitsPerColor);
  plan->format.calibration = settings_.calibration;
  const std::string printerName = FileName(plan->printerPath);

  if (settings_.calibration) {
    host::OpenProfile printer(plan->printerPath);
    if (!printer.open()) {
      *error = at + printerName + ": cannot be opened as an ICC profile";
      return false;
    }
    plan->format.outChannels = printer.colorSpace() == host::kCmykSpace ? 4 : 3;
    if (plan->format.inChannels > plan->format.outChannels) {
      *error = at + "CMYK pages cannot pass through to an RGB printer";
      return false;
    }
    plan->world = nullptr;
    if (!calibrationSaid_)
      info->push_back(at + "calibration mode, device values unmatched (" +
                      printerName + ", " + joined(q) + ")");
    calibrationSaid_ = true;
    return true;
  }

  const std::string source =
      sourcePath.empty() ? SourceProfileFor(header.cupsColorSpace, settings_)
                         : sourcePath;
  if (source.empty()) {
    *error = at + "no source profile for colour space " +
             std::to_string(header.cupsColorSpace) +
             (header.cupsColorSpace == CUPS_CSPACE_RGB &&
                      !settings_.sourceProfile.empty()
                  ? " (" + settings_.sourceProfile + " not found)"
                  : std::string());
    return false;
  }
  const int madeBefore = worlds_->created();
  plan->world = worlds_->Get(source, plan->printerPath, error);
  if (!plan->world) {
    *error = at + *error;
    return false;
  }
  for (std::string &w : worlds_->TakeWarnings()) warnings->push_back(w);
  if (worlds_->created() != madeBefore)
    info->push_back(at + "colour world " + FileName(source) + " to " +
                    printerName + " (" + joined(q) + "), " +
                    WorldKindName(worlds_->flags()));
  plan->format.outChannels = int(SDKCMGetNumsOfOutPixComp(plan->world));
  // The library matches 16-bit data in precise worlds only.
  if (plan->format.bitsPerColor == 16 &&
      (worlds_->flags() & SDKCM_WORLD_PRECISE) == 0) {
    plan->format.matchAt8Bits = true;
    if (!eightBitsSaid_)
      warnings->push_back(
          at +
          "the specified colour world matches 8-bit data: 16-bit pages "
          "are matched at 8 bits (TarvelPrecise=True matches all 16)");
    eightBitsSaid_ = true;
  }
  return true;
}

}  // namespace rastertotarvel
