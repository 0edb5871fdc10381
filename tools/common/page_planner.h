// The plan of each page of a job, as both printing hosts make it (the CUPS
// filters, the printer application): the page header checked, the printer
// profile chosen from the profile table by the page's qualifiers, the source
// profile by the page's colour space (or the one its image carries), and
// the colour world of that pairing, made once per job.
#ifndef TCM_PRINT_PAGE_PLANNER_H
#define TCM_PRINT_PAGE_PLANNER_H

#include <cups/raster.h>

#include <memory>
#include <string>
#include <vector>

#include "job_settings.h"
#include "job_world.h"
#include "page_matcher.h"
#include "printer_profiles.h"

namespace tcmprint {

// The profile a page in `colorSpace` (a cups_cspace_t) is in, found by file
// name in the profile folders: device RGB the job's source profile or sRGB,
// sRGB and sGray (the neutral axis of sRGB) sRGB, Adobe RGB an Adobe RGB
// profile. Empty when none is installed.
std::string SourceProfileFor(unsigned colorSpace, const JobSettings &settings);

// The folders a profile's file name is looked for in: the system's ICC
// folders and the CUPS data folder's profiles.
std::vector<std::string> ProfileFolders();

// A page's plan: its world (null in calibration mode) and format.
struct PagePlan {
  ColorWorldHandle world = nullptr;
  PageFormat format;
  std::string printerPath;
  // The world was made for this page (it is the first of its setup).
  bool newWorld = false;
};

class PagePlanner {
 public:
  // `entries` is the printer's profile table; a relative file in it is in
  // `profileFolder`. `noRow` begins the error of a page that no row fits
  // ("the PPD has no *TarvelProfile for ").
  PagePlanner(JobSettings settings, std::vector<ProfileEntry> entries,
              std::string profileFolder, std::string noRow);
  PagePlanner(const PagePlanner &) = delete;
  PagePlanner &operator=(const PagePlanner &) = delete;

  const JobSettings &settings() const { return settings_; }

  // The plan of page `page` (counted from 1) with `header` and the
  // qualifiers `q` (written `label` in messages), matched from `sourcePath`
  // (empty: SourceProfileFor the header's colour space), which messages call
  // `sourceName` (empty: its file name). False with *error set when the page
  // cannot be printed. Messages for the log (a new world, options the world
  // could not honour) go to *info and *warnings.
  bool Plan(int page, const cups_page_header2_t &header, const Qualifiers &q,
            const std::string &label, const std::string &sourcePath,
            const std::string &sourceName, PagePlan *plan, std::string *error,
            std::vector<std::string> *info, std::vector<std::string> *warnings);

 private:
  JobSettings settings_;
  std::vector<ProfileEntry> entries_;
  std::string profileFolder_;
  std::string noRow_;
  WorldCache worlds_;
  bool calibrationSaid_ = false;
  bool eightBitsSaid_ = false;
};

}  // namespace tcmprint

#endif
