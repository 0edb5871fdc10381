// What each of our CUPS filters does first, and how it speaks to cupsd: the
// filter arguments (job-id user title copies options [file]) checked;
// SIGTERM, cupsd cancelling the job, noted rather than fatal (without
// SA_RESTART, so a blocked read or write returns); SIGPIPE, a next filter
// that went away, turned into write errors; messages as the "LEVEL: text"
// lines cupsd reads from standard error.
#ifndef RASTERTOTARVEL_FILTER_START_H
#define RASTERTOTARVEL_FILTER_START_H

#include <string>

namespace rastertotarvel {

constexpr int kArgsWithoutFile = 6;
constexpr int kArgsWithFile = 7;

// Checks argc and installs the signal handling; false, after printing the
// usage line for the filter `name`, when the arguments are not a filter's.
// `onCancel`, when given, also runs in the SIGTERM handler (so it must be
// async-signal-safe).
bool StartFilter(const char *name, int argc, void (*onCancel)() = nullptr);

// Whether SIGTERM has arrived.
bool FilterCancelled();

// One line to cupsd: `level` is DEBUG, INFO, WARNING or ERROR.
void FilterMessage(const char *level, const std::string &text);

}  // namespace rastertotarvel

#endif  // RASTERTOTARVEL_FILTER_START_H
