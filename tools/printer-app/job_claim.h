// One thread per job, and a file to print. PAPPL 1.3 may start a job twice: a
// job's end and a new job's arrival both look for the next job to start, and
// the second look, made before the first job's thread has marked its job as
// being processed, starts that job again. Two threads would then write the same
// job to the device and both do its bookkeeping (counted twice, kept twice
// in the printer's history and freed twice from it). The first thread to
// claim a job prints it; a later one ends itself (pthread_exit) before
// PAPPL's bookkeeping can run twice.
#ifndef TARVEL_PRINTER_APP_JOB_CLAIM_H
#define TARVEL_PRINTER_APP_JOB_CLAIM_H

#include <pappl/pappl.h>

namespace printerapp {

// Claims `job` for the calling thread. A thread that finds it claimed, by
// this start or an earlier one, says so on the job and ends there. Claims
// are kept for the server's life (a printer's job ids are never reused):
// a second start however late is caught.
void ClaimJob(pappl_job_t *job);

// The job's document file, or null when there is none to print: PAPPL may
// start a job that was cancelled while pending, whose file it has already
// removed (its state then ends as cancelled). Says why on the job.
const char *JobFile(pappl_job_t *job);

}  // namespace printerapp

#endif
