/*
 * Turns a queue's PPD and a job's option string into what is needed to plan each page. Open marks
 * the PPD with its defaults and the job's options, reads the settings and builds the planner.
 * PlanPage then combines those marks with the page header into three qualifiers and hands them to
 * the planner. The marks live in the ppd_file_t itself, so the qualifiers of later pages depend on
 * what Open marked.
 */
#include "print_job.h"

namespace rastertotarvel {

namespace {

// The keywords of the options that qualify a profile.
std::array<std::string, 3> qualifierKeywords(ppd_file_t *ppd) {
  std::array<std::string, 3> keywords;
  for (size_t n = 0; n < keywords.size(); ++n) {
    // Qualifiers are numbered from 1 in the PPD: n = 0 looks up the keyword ending in
    // "Qualifier1".
    const std::string attr =
        std::string(kProfileKeyword) + "Qualifier" + std::to_string(n + 1);
    ppd_attr_t *a = ppdFindAttr(ppd, attr.c_str(), nullptr);
    // A missing attribute and an empty value both fall back, slot by slot, so a PPD may name just
    // one of the three.
    keywords[n] =
        a && a->value && *a->value ? a->value : kDefaultQualifierKeywords[n];
  }
  return keywords;
}

// The search position is kept inside the PPD, so another ppdFindAttr on it within this loop would
// derail the walk.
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
  for (size_t n = 0; n < keywords.size(); ++n) {
    // An empty MediaType or a zero resolution in the header falls through to the marked choice. A
    // 600 by 300 header gives "600x300dpi".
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

// Empty qualifiers keep their dots: "RGB", "" and "600dpi" give "RGB..600dpi".
std::string joined(const Qualifiers &q) {
  return q[0] + "." + q[1] + "." + q[2];
}

}  // namespace

std::unique_ptr<PrintJob> PrintJob::Open(const char *ppdPath,
                                         const char *options,
                                         std::string *error,
                                         std::vector<std::string> *warnings) {
  // Owned from the start, so each early return below frees the options and closes the PPD through
  // the destructor.
  std::unique_ptr<PrintJob> job(new PrintJob);
  job->optionCount_ = cupsParseOptions(options, 0, &job->options_);
  job->ppd_ = ppdPath ? ppdOpenFile(ppdPath) : nullptr;
  if (!job->ppd_) {
    *error = "cannot read the printer's PPD file ($PPD)";
    return nullptr;
  }
  ppd_file_t *ppd = job->ppd_;
  ppdMarkDefaults(ppd);
  // Must follow ppdMarkDefaults, which would otherwise put the defaults back over the job's
  // choices.
  cupsMarkOptions(ppd, job->optionCount_, job->options_);

  // The PPD's choices of the filter's own options, then the job's options.
  std::vector<std::pair<std::string, std::string>> opts;
  for (size_t k = 0; k < kPpdOptionCount; ++k)
    if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, kPpdOptionKeywords[k]))
      opts.emplace_back(kPpdOptionKeywords[k], c->choice);
  // A keyword set in both places is listed twice, the PPD's choice first.
  for (int i = 0; i < job->optionCount_; ++i)
    opts.emplace_back(job->options_[i].name, job->options_[i].value);
  SettingsResult settings = ReadJobSettings(opts);
  // Copied before the error test, so the caller gets them with a null result too.
  warnings->insert(warnings->end(), settings.warnings.begin(),
                   settings.warnings.end());
  if (!settings.error.empty()) {
    *error = settings.error;
    return nullptr;
  }
  job->keywords_ = qualifierKeywords(ppd);
  job->planner_ = std::make_unique<PagePlanner>(
      settings.settings, profileEntries(ppd, kProfileKeyword),
      CupsDataDir() + "/profiles",
      "the PPD has no *" + std::string(kProfileKeyword) + " for ");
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
  planner_.reset();
  // Null when Open could not read the PPD; the options were parsed before that and still need
  // freeing.
  if (ppd_) ppdClose(ppd_);
  cupsFreeOptions(optionCount_, options_);
}

int PrintJob::threads() const {
  // Zero or a negative setting means automatic. Needs planner_, which settings() dereferences.
  return settings().threads > 0 ? settings().threads : AvailableCpus();
}

bool PrintJob::PlanPage(int page, const cups_page_header2_t &header,
                        const std::string &sourcePath,
                        const std::string &sourceName, PagePlan *plan,
                        std::string *error, std::vector<std::string> *info,
                        std::vector<std::string> *warnings) {
  const Qualifiers q = pageQualifiers(ppd_, keywords_, header);
  return planner_->Plan(page, header, q, joined(q), sourcePath, sourceName,
                        plan, error, info, warnings);
}

}  // namespace rastertotarvel
