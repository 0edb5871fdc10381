#include "job_claim.h"

#include <pthread.h>

#include <mutex>
#include <set>
#include <utility>

namespace printerapp {

namespace {

std::mutex gMutex;
// The jobs started, by printer and job id: a few bytes each.
std::set<std::pair<pappl_printer_t *, int>> gClaimed;

}  // namespace

void ClaimJob(pappl_job_t *job) {
  bool first;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    first =
        gClaimed.emplace(papplJobGetPrinter(job), papplJobGetID(job)).second;
  }
  if (first) return;
  papplLogJob(job, PAPPL_LOGLEVEL_WARN,
              "PAPPL started this job a second time; the second start ends "
              "here");
  // PAPPL's job thread holds no lock while it filters a job, and nothing of
  // ours is open yet.
  pthread_exit(nullptr);
}

const char *JobFile(pappl_job_t *job) {
  const char *file = papplJobGetFilename(job);
  if (!file)
    papplLogJob(job, PAPPL_LOGLEVEL_INFO,
                papplJobIsCanceled(job)
                    ? "cancelled before it was printed"
                    : "the job's document is gone; nothing printed");
  return file;
}

}  // namespace printerapp
