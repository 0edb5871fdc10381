// PDF jobs, rasterised by Ghostscript as CUPS's gstoraster runs it: its
// cups device writes 8-bit sRGB (sGray for monochrome jobs) CUPS raster of
// the job's media and resolution into a pipe, and each page is matched from
// there as it comes. Ghostscript runs with -dSAFER, from a fixed argument
// list; the job's file is the one argument it gets from outside.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "job_claim.h"
#include "job_output.h"
#include "pappl_callbacks.h"

extern char **environ;

namespace printerapp {

namespace {

constexpr const char *kGhostscript = "gs";

struct Options {
  pappl_pr_options_t *options;
  ~Options() { papplJobDeletePrintOptions(options); }
};

// Ghostscript writing the raster of `file` into a pipe.
class Rasteriser {
 public:
  ~Rasteriser() { Stop(); }

  // Starts gs; false with *error set when it cannot be started.
  bool Start(const std::string &file, const cups_page_header2_t &page,
             std::string *error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      *error = std::string("no pipe for Ghostscript: ") + std::strerror(errno);
      return false;
    }
    const std::string res = "-r" + std::to_string(page.HWResolution[0]) + "x" +
                            std::to_string(page.HWResolution[1]);
    const std::string width =
        "-dDEVICEWIDTHPOINTS=" + std::to_string(page.PageSize[0]);
    const std::string height =
        "-dDEVICEHEIGHTPOINTS=" + std::to_string(page.PageSize[1]);
    const std::string space =
        "-dcupsColorSpace=" +
        std::to_string(page.cupsColorSpace == CUPS_CSPACE_SW
                           ? CUPS_CSPACE_SW
                           : CUPS_CSPACE_SRGB);
    std::vector<std::string> args = {kGhostscript,
                                     "-dQUIET",
                                     "-dSAFER",
                                     "-dNOPAUSE",
                                     "-dBATCH",
                                     "-dNOINTERPOLATE",
                                     "-dNOMEDIAATTRS",
                                     "-sstdout=%stderr",
                                     "-sOutputFile=%stdout",
                                     "-sDEVICE=cups",
                                     res,
                                     width,
                                     height,
                                     "-dFIXEDMEDIA",
                                     "-dPDFFitPage",
                                     "-dcupsBitsPerColor=8",
                                     "-dcupsColorOrder=0",
                                     space,
                                     "-f",
                                     file};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of the server's: its sockets, the spool, the device.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned = posix_spawnp(&pid_, kGhostscript, &actions, nullptr,
                                     argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      pid_ = -1;
      *error =
          std::string("cannot run Ghostscript (gs): ") + std::strerror(spawned);
      return false;
    }
    fd_ = fds[0];
    raster_ = cupsRasterOpen(fd_, CUPS_RASTER_READ);
    return true;
  }

  cups_raster_t *raster() const { return raster_; }

  // Waits for gs; its exit status (-1 when killed or never started). With
  // `kill`, ends it first.
  int Stop(bool kill = false) {
    if (raster_) cupsRasterClose(raster_);
    raster_ = nullptr;
    if (fd_ >= 0) ::close(fd_);  // gs gets EPIPE if it writes on
    fd_ = -1;
    if (pid_ < 0) return -1;
    if (kill) ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  cups_raster_t *raster_ = nullptr;
};

}  // namespace

bool PdfFilter(pappl_job_t *job, pappl_device_t *device, void *) {
  ClaimJob(job);
  const char *file = JobFile(job);
  if (!file) return papplJobIsCanceled(job);
  Options options{papplJobCreatePrintOptions(job, 0, true)};
  std::unique_ptr<JobOutput> output =
      JobOutput::Open(job, options.options, device);
  if (!output) return false;
  const cups_page_header2_t &media = options.options->header;
  const int copies = options.options->copies > 0 ? options.options->copies : 1;
  unsigned written = 0;
  // Each copy is the whole document again, collated.
  for (int copy = 0; copy < copies && !papplJobIsCanceled(job); ++copy) {
    Rasteriser gs;
    std::string error;
    if (!gs.Start(file, media, &error)) {
      output->Say(PAPPL_LOGLEVEL_ERROR, error);
      output->Finish();
      return false;
    }
    cups_page_header2_t h;
    unsigned pages = 0;
    bool failed = false;
    while (!failed && gs.raster() && cupsRasterReadHeader2(gs.raster(), &h)) {
      ++pages;
      // Ghostscript's page is the geometry and the pixels; the media type
      // and quality that choose the printer profile are the job's.
      std::snprintf(h.MediaType, sizeof h.MediaType, "%s",
                    options.options->media.type);
      h.cupsInteger[CUPS_RASTER_PWG_PrintQuality] =
          unsigned(options.options->print_quality);
      std::snprintf(h.cupsPageSizeName, sizeof h.cupsPageSizeName, "%s",
                    media.cupsPageSizeName);
      tcmprint::PagePlan plan;
      if (!output->BeginPage(written + 1, h, "", "", &plan)) {
        failed = true;
        break;
      }
      cups_raster_t *in = gs.raster();
      const tcmprint::PageStatus s =
          output->WritePage(written + 1, plan, [in](uint8_t *to, size_t bytes) {
            return cupsRasterReadPixels(in, to, unsigned(bytes)) == bytes;
          });
      if (s != tcmprint::PageStatus::kDone) {
        failed = true;
        break;
      }
      ++written;
      papplJobSetImpressionsCompleted(job, 1);
    }
    const int status = gs.Stop(failed);
    if (failed) {
      output->Finish();
      return papplJobIsCanceled(job);
    }
    if (status != 0 || pages == 0) {
      output->Say(PAPPL_LOGLEVEL_ERROR,
                  pages == 0 ? "Ghostscript made no pages of the document"
                             : "Ghostscript failed on the document (exit "
                               "status " +
                                   std::to_string(status) + ")");
      papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                         PAPPL_JREASON_NONE);
      output->Finish();
      return false;
    }
  }
  papplJobSetImpressions(job, int(written));
  return output->Finish();
}

}  // namespace printerapp
