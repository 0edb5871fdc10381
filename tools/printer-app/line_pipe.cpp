/*
 * One ring buffer carries bytes between two threads, with a single mutex over all its state and a
 * single condition variable announcing each change. Close lets the reader drain what is still
 * held, while Leave turns the writer away even when there is room.
 */
#include "line_pipe.h"

#include <algorithm>

namespace printerapp {

bool LinePipe::Write(const uint8_t *from, size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t capacity = buffer_.size();
  while (bytes > 0) {
    changed_.wait(lock, [&] { return left_ || held_ < capacity; });
    if (left_) return false;
    const size_t end = (start_ + held_) % capacity;
    // A copy stops at the buffer's physical end: with capacity 8, start_ 6 and held_ 1, end is 7,
    // so one byte goes in and the next pass continues at 0.
    const size_t n = std::min({bytes, capacity - held_, capacity - end});
    std::copy(from, from + n, buffer_.begin() + std::ptrdiff_t(end));
    held_ += n;
    from += n;
    bytes -= n;
    changed_.notify_all();
  }
  return true;
}

void LinePipe::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool LinePipe::Read(uint8_t *to, size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t capacity = buffer_.size();
  while (bytes > 0) {
    // Whatever is there is taken at once, so a writer never waits for room
    // that a reader waits to be filled.
    changed_.wait(lock, [&] { return closed_ || held_ > 0; });
    if (held_ == 0) return false;  // closed early
    const size_t n = std::min({bytes, held_, capacity - start_});
    const auto from = buffer_.begin() + std::ptrdiff_t(start_);
    std::copy(from, from + std::ptrdiff_t(n), to);
    start_ = (start_ + n) % capacity;
    held_ -= n;
    to += n;
    bytes -= n;
    changed_.notify_all();
  }
  return true;
}

void LinePipe::Leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  left_ = true;
  changed_.notify_all();
}

}  // namespace printerapp
