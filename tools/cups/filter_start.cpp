/*
 * Checks a filter's arguments and sets up its signals, after which SIGTERM only sets a shared flag
 * and runs the optional callback; the filter must poll that flag to stop.
 */
#include "filter_start.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace rastertotarvel {

namespace {

std::atomic<bool> gCancelled{false};
std::atomic<void (*)()> gOnCancel{nullptr};

void onTerminate(int) {
  gCancelled.store(true);
  if (void (*f)() = gOnCancel.load()) f();
}

}  // namespace

bool StartFilter(const char *name, int argc, void (*onCancel)()) {
  if (argc != kArgsWithoutFile && argc != kArgsWithFile) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n",
                 name);
    return false;
  }
  // Stored before the handler is installed, so a SIGTERM arriving at once already finds the
  // callback.
  gOnCancel.store(onCancel);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool FilterCancelled() { return gCancelled.load(); }

void FilterMessage(const char *level, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", level, text.c_str());
}

}  // namespace rastertotarvel
