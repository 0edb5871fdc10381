// What every job of the printer application does, whatever its document
// format: the job's colour settings from its IPP attributes, the printer's
// profile table, a plan for each page (tcmprint::PagePlanner), the page
// matched in bands on the CPU set's threads and written to the device as the
// printer's PWG raster, and for the RGB printer, when the job asks, the
// world's printer block (ESC 'Z' '3') ahead of the first page of each world.
#ifndef TARVEL_PRINTER_APP_JOB_OUTPUT_H
#define TARVEL_PRINTER_APP_JOB_OUTPUT_H

#include <cups/raster.h>
#include <pappl/pappl.h>

#include <memory>
#include <set>
#include <string>

#include "page_planner.h"
#include "printer_models.h"

namespace printerapp {

// The vendor attribute that asks for the RGB printer's printer blocks.
extern const char *const kPrinterBlockAttribute;

class JobOutput {
 public:
  // The job's output on `device`; null (the reason logged on the job and
  // set as its message) when the job cannot be printed: a printer of
  // another driver, a profile table that cannot be read, an option refused.
  static std::unique_ptr<JobOutput> Open(pappl_job_t *job,
                                         pappl_pr_options_t *options,
                                         pappl_device_t *device);
  ~JobOutput();
  JobOutput(const JobOutput &) = delete;
  JobOutput &operator=(const JobOutput &) = delete;

  // Plans page `page` (from 1) with `header` (the page as the matching gets
  // it), from the source profile `sourcePath` (empty: by the header's
  // colour space; named `sourceName` in messages), writes the printer block
  // when the page's world is new to the job and blocks are asked for, then
  // the page's header. False when the page cannot be printed (logged, and
  // the job's message).
  bool BeginPage(unsigned page, const cups_page_header2_t &header,
                 const std::string &sourcePath, const std::string &sourceName,
                 tcmprint::PagePlan *plan);

  // Matches the page's pixels from `read` and writes them; on failure says
  // why on the job (a cancelled page is no failure).
  tcmprint::PageStatus WritePage(unsigned page, const tcmprint::PagePlan &plan,
                                 const tcmprint::PixelReader &read);

  // Ends the raster stream and flushes the device; false when that failed.
  bool Finish();

  pappl_job_t *job() const { return job_; }
  int threads() const { return threads_; }

  // Says `text` on the job at `level`; an error also becomes the job's
  // message.
  void Say(pappl_loglevel_t level, const std::string &text) const;

 private:
  JobOutput() = default;
  bool writeBlock(ColorWorldHandle world);

  pappl_job_t *job_ = nullptr;
  // Of the job's options: PAPPL makes the options of a raster job anew for
  // each page (from the same attributes), so none of theirs is kept.
  bool monochrome_ = false;
  std::string mediaType_;
  int quality_ = IPP_QUALITY_NORMAL;
  pappl_device_t *device_ = nullptr;
  // A file device of the job's own (see Open).
  pappl_device_t *ownDevice_ = nullptr;
  const PrinterModel *model_ = nullptr;
  std::unique_ptr<tcmprint::PagePlanner> planner_;
  bool printerBlocks_ = false;
  int threads_ = 1;
  cups_raster_t *raster_ = nullptr;  // opened with the first page
  bool writeFailed_ = false;
  std::set<ColorWorldHandle> blocksSent_;
};

}  // namespace printerapp

#endif
