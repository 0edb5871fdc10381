// A bounded byte pipe between PAPPL's job thread, which hands a raster
// page over one line at a time, and the thread that matches the page in
// bands (tcmprint::MatchPage reads whole bands). The writer waits while the
// pipe is full, the reader until its bytes are there, so at most `capacity`
// bytes are held whatever the page's size.
#ifndef TARVEL_PRINTER_APP_LINE_PIPE_H
#define TARVEL_PRINTER_APP_LINE_PIPE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace printerapp {

class LinePipe {
 public:
  explicit LinePipe(size_t capacity) : buffer_(capacity) {}
  LinePipe(const LinePipe &) = delete;
  LinePipe &operator=(const LinePipe &) = delete;

  // Adds `bytes` bytes; false (nothing more taken) once the reader is gone.
  bool Write(const uint8_t *from, size_t bytes);
  // No more bytes will come.
  void Close();

  // Fills `to` with the next `bytes` bytes; false when the pipe was closed
  // before that many came.
  bool Read(uint8_t *to, size_t bytes);
  // The reader takes no more: a writer waiting, or to come, returns false.
  void Leave();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> buffer_;  // a ring
  size_t start_ = 0;
  size_t held_ = 0;
  bool closed_ = false;
  bool left_ = false;
};

}  // namespace printerapp

#endif
