#include "stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "progress.h"

namespace tcmatch {

namespace {

constexpr size_t kBandBytes = size_t(1) << 20;
constexpr int kMaxBandRows = 32;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes of one row of a picture of this description, alpha included.
size_t rowBytes(const Image &image) {
  return size_t(image.width) *
         size_t(image.channels + (image.hasAlpha ? 1 : 0)) *
         image.sampleBytes();
}

// One band's place in the ring: the rows read into `in`, matched into `out`.
struct Slot {
  enum class State { Free, Read, Matched };
  State state = State::Free;
  int band = -1;
  Image in, out;
};

// What the stages share, under one lock.
class Ring {
 public:
  Ring(int slots, int bands) : slots_(size_t(slots)), bands_(bands) {}

  int bands() const { return bands_; }
  Slot &slot(int band) { return slots_[size_t(band) % slots_.size()]; }

  // Waits until the band's slot is in `state` (Free: the slot is free for
  // the band) or a stage has failed; false then.
  bool WaitFor(int band, Slot::State state) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot &s = slot(band);
    changed_.wait(lock, [&] {
      return failed_ || (s.state == state &&
                         (state == Slot::State::Free || s.band == band));
    });
    return !failed_;
  }
  void Mark(int band, Slot::State state) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Slot &s = slot(band);
      s.state = state;
      s.band = state == Slot::State::Free ? -1 : band;
    }
    changed_.notify_all();
  }
  // The next band to match, or -1 when all are taken or a stage failed.
  int TakeBand() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || nextToMatch_ >= bands_) return -1;
    return nextToMatch_++;
  }
  // Keeps the first failure of each stage; every stage stops.
  void Fail(Status *slotOfStage, const Status &s) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (slotOfStage->ok()) *slotOfStage = s;
      failed_ = true;
    }
    changed_.notify_all();
  }
  void AddMatchSeconds(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    matchSeconds_ += seconds;
  }
  double matchSeconds() const { return matchSeconds_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  int bands_;
  int nextToMatch_ = 0;
  bool failed_ = false;
  double matchSeconds_ = 0;
};

// Runs `body`, turning what it throws (memory that ran out) into a failure.
template <typename Body>
Status guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return Status::Fail("out of memory");
  } catch (const std::exception &e) {
    return Status::Fail(e.what());
  }
}

}  // namespace

int BandRows(const Image &in, const Image &out) {
  const size_t widest = std::max<size_t>(1, rowBytes(in) + rowBytes(out));
  return int(std::clamp<size_t>(kBandBytes / widest, 1, kMaxBandRows));
}

Status MatchPage(const World &world, bool sixteen, ImageReader *reader,
                 const Image &in, ImageWriter *writer, const Image &out,
                 int jobs, Progress *progress, StageSeconds *seconds,
                 std::vector<std::string> *warnings) {
  const int bandRows = BandRows(in, out);
  const int bands = (in.height + bandRows - 1) / bandRows;
  jobs = std::max(1, std::min(jobs, bands));
  // A band being read, one being written, and one for each matching thread.
  Ring ring(jobs + 2, bands);
  Status readFailure, matchFailure, writeFailure;
  double readSeconds = 0;
  std::vector<std::string> finishWarnings;

  std::thread decoder([&] {
    const Status s = guarded([&] {
      for (int band = 0; band < bands; ++band) {
        if (!ring.WaitFor(band, Slot::State::Free)) return Status::Ok();
        const auto start = Clock::now();
        Status r = reader->ReadRows(bandRows, &ring.slot(band).in);
        readSeconds += secondsSince(start);
        if (!r.ok()) return r;
        ring.Mark(band, Slot::State::Read);
      }
      const auto start = Clock::now();
      Status r = reader->FinishPage(&finishWarnings);
      readSeconds += secondsSince(start);
      return r;
    });
    if (!s.ok()) ring.Fail(&readFailure, s);
  });

  auto matcher = [&] {
    MatchScratch scratch;
    const Status s = guarded([&] {
      for (int band; (band = ring.TakeBand()) >= 0;) {
        if (!ring.WaitFor(band, Slot::State::Read)) return Status::Ok();
        Slot &slot = ring.slot(band);
        const auto start = Clock::now();
        const int rows = slot.in.height;
        ShapeBand(out, rows, &slot.out);
        Status m =
            MatchRows(world, sixteen, slot.in, 0, &slot.out, 0, rows, &scratch);
        if (!m.ok()) return m;
        if (out.hasAlpha)
          ConvertSamples(slot.in.alpha.data(), slot.in.depth,
                         slot.out.alpha.data(), slot.out.depth,
                         size_t(rows) * size_t(out.width));
        ring.AddMatchSeconds(secondsSince(start));
        if (progress) progress->Advance(rows);
        ring.Mark(band, Slot::State::Matched);
      }
      return Status::Ok();
    });
    if (!s.ok()) ring.Fail(&matchFailure, s);
  };
  std::vector<std::thread> matchers;
  for (int t = 0; t < jobs; ++t) matchers.emplace_back(matcher);

  const Status s = guarded([&] {
    for (int band = 0; band < bands; ++band) {
      if (!ring.WaitFor(band, Slot::State::Matched)) return Status::Ok();
      const auto start = Clock::now();
      Status w = writer->WriteRows(ring.slot(band).out);
      seconds->write += secondsSince(start);
      if (!w.ok()) return w;
      ring.Mark(band, Slot::State::Free);
    }
    return Status::Ok();
  });
  if (!s.ok()) ring.Fail(&writeFailure, s);
  decoder.join();
  for (std::thread &t : matchers) t.join();

  seconds->read += readSeconds;
  seconds->match += ring.matchSeconds() / jobs;
  warnings->insert(warnings->end(), finishWarnings.begin(),
                   finishWarnings.end());
  // The reader's failure is the cause of the others' (a file cut short).
  if (!readFailure.ok()) return readFailure;
  if (!matchFailure.ok()) return matchFailure;
  return writeFailure;
}

}  // namespace tcmatch
