// A progress bar on standard error, drawn only when standard error is a
// terminal and the caller wants one.
#ifndef TCMATCH_PROGRESS_H
#define TCMATCH_PROGRESS_H

#include <string>

namespace tcmatch {

class Progress {
 public:
  Progress(bool wanted, std::string label, long total);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  bool active() const { return active_; }
  void Update(long done);
  void Finish(long done);

 private:
  bool active_;
  std::string label_;
  long total_;
  int lastPercent_ = -1;
};

}  // namespace tcmatch

#endif
