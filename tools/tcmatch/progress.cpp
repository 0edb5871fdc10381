#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace tcmatch {

Progress::Progress(bool wanted, std::string label, long total)
    : active_(wanted && total > 0 && ::isatty(STDERR_FILENO) == 1),
      label_(std::move(label)),
      total_(total) {}

Progress::~Progress() {
  if (active_) Finish(total_);
}

void Progress::Update(long done) {
  if (!active_) return;
  const int percent = int(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  std::string bar(size_t(filled), '#');
  bar.append(size_t(kWidth - filled), '.');
  std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
  std::fflush(stderr);
}

void Progress::Finish(long done) {
  if (!active_) return;
  Update(done);
  std::fputs("\n", stderr);
  active_ = false;
}

}  // namespace tcmatch
