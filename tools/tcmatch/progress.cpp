#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tcmatch {

Progress::Progress(bool wanted, std::string label)
    : active_(wanted && ::isatty(STDERR_FILENO) == 1),
      label_(std::move(label)) {}

Progress::~Progress() { Finish(); }

void Progress::AddWork(long units) {
  if (active_) total_.fetch_add(units);
}

void Progress::Advance(long units) {
  if (!active_) return;
  const long done = done_.fetch_add(units) + units;
  const long total = total_.load();
  if (total <= 0) return;
  const int percent = int(std::min(done, total) * 100 / total);
  if (percent <= lastPercent_.load()) return;
  draw(done, total);
}

void Progress::SetLabel(const std::string &label) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = label;
}

// Threads report out of order: only a higher figure than the last drawn is
// drawn.
void Progress::draw(long done, long total) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int percent = int(std::min(done, total) * 100 / total);
  if (percent <= lastPercent_.load()) return;
  lastPercent_.store(percent);
  drawBar(percent);
}

void Progress::drawBar(int percent) {
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  std::string bar(size_t(filled), '#');
  bar.append(size_t(kWidth - filled), '.');
  // The line is cleared to its end: labels differ in length.
  std::fprintf(stderr, "\r%s [%s] %3d%%\x1b[K", label_.c_str(), bar.c_str(),
               percent);
  std::fflush(stderr);
}

void Progress::Print(const std::string &lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int percent = lastPercent_.load();
  const bool drawn = active_ && percent >= 0;
  if (drawn) std::fputs("\r\x1b[K", stderr);
  std::fputs(lines.c_str(), stderr);
  if (drawn) drawBar(percent);
  std::fflush(stderr);
}

// The bar stays where the work got to (short of 100 % when the job failed),
// and the line is ended.
void Progress::Finish() {
  if (!active_) return;
  if (lastPercent_.load() >= 0) std::fputs("\n", stderr);
  active_ = false;
}

}  // namespace tcmatch
