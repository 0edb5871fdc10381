// What both of our filters do for a job before and around its pages: read
// the queue's PPD and the job's options, and for each page take its
// qualifiers from the PPD's marked choices and the page header, for the
// page planner (page_planner.h) to choose the profiles and the world.
#ifndef RASTERTOTARVEL_PRINT_JOB_H
#define RASTERTOTARVEL_PRINT_JOB_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job_settings.h"
#include "page_planner.h"
#include "printer_profiles.h"

namespace rastertotarvel {

// The filters are hosts of the print code they share with the printer
// application (tools/common).
using namespace tcmprint;

class PrintJob {
 public:
  // Reads the PPD at `ppdPath` and the job's options (a filter's fifth
  // argument). Null with *error set when the job cannot be printed; the
  // options' warnings go to *warnings either way.
  static std::unique_ptr<PrintJob> Open(const char *ppdPath,
                                        const char *options, std::string *error,
                                        std::vector<std::string> *warnings);
  ~PrintJob();
  PrintJob(const PrintJob &) = delete;
  PrintJob &operator=(const PrintJob &) = delete;

  const JobSettings &settings() const { return planner_->settings(); }
  ppd_file_t *ppd() const { return ppd_; }
  // The job's options, parsed (for cupsRasterInterpretPPD).
  int optionCount() const { return optionCount_; }
  cups_option_t *options() const { return options_; }
  // Threads to match on: TarvelThreads, else one per CPU this process may
  // run on.
  int threads() const;

  // The plan of page `page` (counted from 1) with `header`, matched from
  // `sourcePath` (empty: SourceProfileFor the header's colour space), which
  // messages call `sourceName` (empty: its file name). False
  // with *error set when the page cannot be printed. Messages for the log
  // (a new world, options the world could not honour) go to *info and
  // *warnings.
  bool PlanPage(int page, const cups_page_header2_t &header,
                const std::string &sourcePath, const std::string &sourceName,
                PagePlan *plan, std::string *error,
                std::vector<std::string> *info,
                std::vector<std::string> *warnings);

 private:
  PrintJob() = default;

  ppd_file_t *ppd_ = nullptr;
  int optionCount_ = 0;
  cups_option_t *options_ = nullptr;
  std::array<std::string, 3> keywords_;
  std::unique_ptr<PagePlanner> planner_;
};

}  // namespace rastertotarvel

#endif
