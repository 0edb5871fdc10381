// pdftotarvel: the PPDs' filter for PDF jobs (and PostScript ones, which
// CUPS turns into PDF first):
//
//   gstoraster | rastertotarvel | rastertopwg
//
// started and joined here as cupsd would join them, so that Ghostscript can
// be told the output profile of pages rendered in Adobe RGB (rasteriser.h):
// the PPDs' deep colour asks for 16-bit Adobe RGB pages, and those
// reach rastertotarvel with the document's own Adobe RGB colours instead of
// sRGB's. Every other page is rendered as cupsd's own chain renders it.
//
//   pdftotarvel job-id user title copies options [file]
//
// The three filters are those of CUPS's server folder ($CUPS_SERVERBIN/
// filter, else this program's folder). Each gets this filter's arguments and
// environment (FINAL_CONTENT_TYPE the chain's, PWG raster; gstoraster also
// GS_OPTIONS); their messages reach CUPS as they are, rastertopwg's PAGE:
// lines among them, and this filter says how each ended. SIGTERM is passed
// on to all three. Exit status 0 when all three succeeded, 1 otherwise.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter_start.h"
#include "printer_profiles.h"
#include "rasteriser.h"

extern char **environ;

namespace rastertotarvel {

// The print code shared with the printer application.
using namespace tcmprint;
namespace {

constexpr const char *kStages[] = {"gstoraster", "rastertotarvel",
                                   "rastertopwg"};
constexpr size_t kStageCount = sizeof kStages / sizeof kStages[0];

std::array<std::atomic<pid_t>, kStageCount> gChildren{};
// A cancelled job: every filter of the chain hears it, as each would from
// cupsd.
void forwardTermination() {
  for (const auto &pid : gChildren)
    if (const pid_t p = pid.load(); p > 0) ::kill(p, SIGTERM);
}

// The folder the chain's filters are in.
std::string filterFolder() {
  if (const char *bin = std::getenv("CUPS_SERVERBIN"); bin && *bin)
    return std::string(bin) + "/filter";
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  const std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/'));
}

// The chain's final type: what this filter writes, as the PPDs' cupsFilter2
// line says. cupsd gives it to the filters of such a chain; cupsfilter gives
// its own, and rastertopwg writes PWG raster only for this one.
constexpr const char *kFinalType = "FINAL_CONTENT_TYPE=image/pwg-raster";

// This process's environment for the chain's filters: the final type as
// above, and for Ghostscript `gsOptions` added to any GS_OPTIONS.
std::vector<std::string> childEnvironment(const std::string &gsOptions) {
  const std::string final = "FINAL_CONTENT_TYPE=", gs = "GS_OPTIONS=";
  std::vector<std::string> env = {kFinalType};
  std::string held;
  for (char **e = environ; *e; ++e) {
    if (std::strncmp(*e, final.c_str(), final.size()) == 0) continue;
    if (!gsOptions.empty() && std::strncmp(*e, gs.c_str(), gs.size()) == 0)
      held = *e + gs.size();
    else
      env.emplace_back(*e);
  }
  if (!gsOptions.empty())
    env.push_back(gs + (held.empty() ? gsOptions : held + " " + gsOptions));
  return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> p;
  for (std::string &s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// How a child ended, in cupsd's words.
std::string ending(const char *name, pid_t pid, int status) {
  const std::string who =
      "PID " + std::to_string(pid) + " (" + std::string(name) + ")";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return who + " exited with no errors.";
  if (WIFEXITED(status))
    return who + " stopped with status " + std::to_string(WEXITSTATUS(status)) +
           ".";
  return who + " crashed on signal " + std::to_string(WTERMSIG(status)) + ".";
}

int run(int argc, char **argv) {
  if (!StartFilter("pdftotarvel", argc, forwardTermination)) return 1;

  // The pages' colour space, as gstoraster will read the job.
  const char *ppdPath = std::getenv("PPD");
  ppd_file_t *ppd = ppdPath ? ppdOpenFile(ppdPath) : nullptr;
  if (!ppd) {
    FilterMessage("ERROR", "cannot read the printer's PPD file ($PPD)");
    return 1;
  }
  // The chain's final type is PWG raster (kFinalType).
  const RasteriserJob rasteriser = PlanRasteriser(ppd, argv[5], true);
  ppdClose(ppd);
  std::string gsOptions, error;
  if (!GhostscriptOptions(rasteriser.space, &gsOptions, &error)) {
    FilterMessage("ERROR", error);
    return 1;
  }
  if (!gsOptions.empty())
    FilterMessage("INFO",
                  "pages in Adobe RGB: Ghostscript renders into " +
                      FileName(gsOptions.substr(gsOptions.find('=') + 1)));

  const std::string folder = filterFolder();
  std::vector<std::string> args(argv, argv + argc);
  if (argc == kArgsWithFile) args.pop_back();  // the file is gstoraster's
  std::vector<std::string> env = childEnvironment("");
  std::vector<std::string> gsEnv = childEnvironment(gsOptions);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // ignored here, not in the filters
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  int status = 0;
  int input = -1;  // the previous stage's output; -1: this filter's stdin
  std::array<pid_t, kStageCount> pids{};
  for (size_t k = 0; k < kStageCount; ++k) {
    int pipeFds[2] = {-1, -1};
    const bool last = k + 1 == kStageCount;
    if (!last && ::pipe(pipeFds) != 0) {
      FilterMessage("ERROR", std::string("cannot join the filters: ") +
                                 std::strerror(errno));
      status = 1;
      break;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (input >= 0) {
      posix_spawn_file_actions_adddup2(&files, input, 0);
      posix_spawn_file_actions_addclose(&files, input);
    }
    if (!last) {
      posix_spawn_file_actions_adddup2(&files, pipeFds[1], 1);
      posix_spawn_file_actions_addclose(&files, pipeFds[1]);
      posix_spawn_file_actions_addclose(&files, pipeFds[0]);
    }
    std::vector<std::string> stageArgs = args;
    if (k == 0) {
      stageArgs[5] = rasteriser.options;
      if (argc == kArgsWithFile) stageArgs.emplace_back(argv[6]);
    }
    std::vector<char *> argp = pointers(stageArgs);
    std::vector<char *> envp = pointers(k == 0 ? gsEnv : env);
    const std::string program = folder + "/" + kStages[k];
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, &attr,
                                    argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (input >= 0) ::close(input);
    if (!last) ::close(pipeFds[1]);
    input = last ? -1 : pipeFds[0];
    if (spawned != 0) {
      FilterMessage("ERROR",
                    "cannot run " + program + ": " + std::strerror(spawned));
      status = 1;
      break;
    }
    pids[k] = pid;
    gChildren[k].store(pid);
    FilterMessage("DEBUG", "started " + std::string(kStages[k]) + " (PID " +
                               std::to_string(pid) + ")");
  }
  if (input >= 0) ::close(input);
  posix_spawnattr_destroy(&attr);
  // A SIGTERM before the last child was known: pass it on now.
  if (FilterCancelled())
    for (pid_t p : pids)
      if (p > 0) ::kill(p, SIGTERM);

  for (size_t k = 0; k < kStageCount; ++k) {
    if (pids[k] <= 0) continue;
    int childStatus = 0;
    while (::waitpid(pids[k], &childStatus, 0) < 0 && errno == EINTR) {
    }
    gChildren[k].store(0);
    FilterMessage("DEBUG", ending(kStages[k], pids[k], childStatus));
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
  }
  return FilterCancelled() ? 1 : status;
}

}  // namespace
}  // namespace rastertotarvel

int main(int argc, char **argv) { return rastertotarvel::run(argc, argv); }
