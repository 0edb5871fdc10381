// PWG and Apple raster jobs. PAPPL reads the client's stream itself and
// hands each page over a line at a time; a thread of the page reads the
// lines from a pipe in bands and matches them (tcmprint::MatchPage, on the
// CPU set's threads) while PAPPL reads on. PAPPL counts the pages.
#include <memory>
#include <thread>

#include "job_claim.h"
#include "job_output.h"
#include "line_pipe.h"
#include "pappl_callbacks.h"

namespace printerapp {

namespace {

// Lines held between PAPPL's thread and the page's.
constexpr size_t kPipeBytes = size_t(8) << 20;

struct RasterJob {
  std::unique_ptr<JobOutput> output;
  // The page being matched.
  std::unique_ptr<LinePipe> pipe;
  std::thread matcher;
  tcmprint::PageStatus status = tcmprint::PageStatus::kDone;
  size_t lineBytes = 0;

  // Ends the page: no more lines, and its thread finished.
  tcmprint::PageStatus EndPage() {
    if (!pipe) return status;
    pipe->Close();
    if (matcher.joinable()) matcher.join();
    pipe.reset();
    return status;
  }
};

RasterJob *rasterJob(pappl_job_t *job) {
  return static_cast<RasterJob *>(papplJobGetData(job));
}

}  // namespace

bool RasterStartJob(pappl_job_t *job, pappl_pr_options_t *options,
                    pappl_device_t *device) {
  ClaimJob(job);
  auto state = std::make_unique<RasterJob>();
  state->output = JobOutput::Open(job, options, device);
  if (!state->output) return false;
  papplJobSetData(job, state.release());
  return true;
}

bool RasterStartPage(pappl_job_t *job, pappl_pr_options_t *options,
                     pappl_device_t *, unsigned page) {
  RasterJob *state = rasterJob(job);
  if (!state) return false;
  // PAPPL puts the client's page header into the options.
  const cups_page_header2_t &header = options->header;
  tcmprint::PagePlan plan;
  if (!state->output->BeginPage(page, header, "", "", &plan)) return false;
  state->lineBytes = header.cupsBytesPerLine;
  state->pipe = std::make_unique<LinePipe>(kPipeBytes);
  state->status = tcmprint::PageStatus::kDone;
  LinePipe *pipe = state->pipe.get();
  state->matcher = std::thread([state, pipe, plan, page] {
    state->status = state->output->WritePage(
        page, plan,
        [pipe](uint8_t *to, size_t bytes) { return pipe->Read(to, bytes); });
    pipe->Leave();
  });
  return true;
}

bool RasterWriteLine(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *,
                     unsigned, const unsigned char *line) {
  RasterJob *state = rasterJob(job);
  // A page whose matching stopped takes no more lines.
  return state && state->pipe && state->pipe->Write(line, state->lineBytes);
}

bool RasterEndPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *,
                   unsigned) {
  RasterJob *state = rasterJob(job);
  if (!state) return false;
  // PAPPL ends a page early, with lines missing, when the client's stream
  // ends inside it or the job is cancelled: the page's thread then finds
  // the pipe closed before the page was whole.
  const tcmprint::PageStatus s = state->EndPage();
  return s == tcmprint::PageStatus::kDone ||
         (s == tcmprint::PageStatus::kCancelled && papplJobIsCanceled(job));
}

bool RasterEndJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  std::unique_ptr<RasterJob> state(rasterJob(job));
  papplJobSetData(job, nullptr);
  if (!state) return false;
  state->EndPage();
  return state->output->Finish();
}

}  // namespace printerapp
