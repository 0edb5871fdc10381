// What both of our filters do for a job before and around its pages: read
// the queue's PPD and the job's options, and for each page choose the
// source profile (by the page's colour space, or the one its image
// carries), the printer profile (our profile table) and the colour world.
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
#include "job_world.h"
#include "page_matcher.h"
#include "printer_profiles.h"

namespace rastertotarvel {

// The profile a page in `colorSpace` (a cups_cspace_t) is in, found by file
// name in the profile folders: device RGB the job's TarvelSourceProfile or
// sRGB, sRGB and sGray (the neutral axis of sRGB) sRGB, Adobe RGB an Adobe
// RGB profile. Empty when none is installed.
std::string SourceProfileFor(unsigned colorSpace, const JobSettings &settings);

// The folders a profile's file name is looked for in: the system's ICC
// folders and the CUPS data folder's profiles.
std::vector<std::string> ProfileFolders();

// A page's plan: its world (null in calibration mode) and format.
struct PagePlan {
  ColorWorldHandle world = nullptr;
  PageFormat format;
  std::string printerPath;
};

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

  const JobSettings &settings() const { return settings_; }
  ppd_file_t *ppd() const { return ppd_; }
  // The job's options, parsed (for cupsRasterInterpretPPD).
  int optionCount() const { return optionCount_; }
  cups_option_t *options() const { return options_; }
  // Threads to match on: TarvelThreads, else one per CPU this process may
  // run on.
  int threads() const;

  // The plan of page `page` (counted from 1) with `header`, matched from
  // `sourcePath` (empty: SourceProfileFor the header's colour space). False
  // with *error set when the page cannot be printed. Messages for the log
  // (a new world, options the world could not honour) go to *info and
  // *warnings.
  bool PlanPage(int page, const cups_page_header2_t &header,
                const std::string &sourcePath, PagePlan *plan,
                std::string *error, std::vector<std::string> *info,
                std::vector<std::string> *warnings);

 private:
  PrintJob() = default;

  ppd_file_t *ppd_ = nullptr;
  int optionCount_ = 0;
  cups_option_t *options_ = nullptr;
  JobSettings settings_;
  std::vector<ProfileEntry> entries_;
  std::array<std::string, 3> keywords_;
  std::unique_ptr<WorldCache> worlds_;
  bool calibrationSaid_ = false;
  bool eightBitsSaid_ = false;
};

}  // namespace rastertotarvel

#endif
