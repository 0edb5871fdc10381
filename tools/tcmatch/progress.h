// A progress bar on standard error, drawn only when standard error is a
// terminal and the caller wants one. The work is counted in units (rows
// decoded, matched and encoded, or files of a batch) that any thread may add
// and report done; the bar is redrawn when the whole percent changes.
#ifndef TCMATCH_PROGRESS_H
#define TCMATCH_PROGRESS_H

#include <atomic>
#include <mutex>
#include <string>

namespace tcmatch {

class Progress {
 public:
  Progress(bool wanted, std::string label);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  bool active() const { return active_; }
  // More work is known (a page's rows once its header is read).
  void AddWork(long units);
  void Advance(long units);
  // A new label for the rest of the job ("3 of 10 files").
  void SetLabel(const std::string &label);
  // Writes `lines` (each ending in a newline) on standard error on lines of
  // their own: a bar that is drawn is cleared first and drawn again below.
  void Print(const std::string &lines);
  void Finish();

 private:
  void draw(long done, long total);
  void drawBar(int percent);

  bool active_;
  std::mutex mutex_;
  std::string label_;
  std::atomic<long> total_{0};
  std::atomic<long> done_{0};
  std::atomic<int> lastPercent_{-1};
};

// The units of one page of a conversion: its rows decoded, matched and
// encoded.
constexpr long kStagesPerRow = 3;

}  // namespace tcmatch

#endif
