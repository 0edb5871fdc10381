// Precise worlds keep no state between calls: creations on several threads
// at once, each thread with profiles of its own, give every world the bytes
// it gets when made alone, and match alike. Run under ThreadSanitizer by
// make test-tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "TarvelColorMatch.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"

namespace {

// Each job is first built on the main thread and kept as the reference; a failure there ends the
// test before a thread starts. Eight threads then run the whole job list, each from a different
// offset, and store their results in slots of their own. Only after the join does the main thread
// compare them, undoing the offset to find the matching reference.
struct Job {
  int32_t intent;
  std::string source, destination;
  uint32_t flags;
};

std::vector<Job> jobs() {
  const uint32_t precise = SDKCM_WORLD_PRECISE;
  const uint32_t bpc = precise | SDKCM_WORLD_BLACK_POINT_COMPENSATION;
  return {
      {0, SystemProfile("sRGB.icc"), FograProfile(), precise},
      {1, FograProfile(), SystemProfile("sRGB.icc"), bpc},
      {3, SystemProfile("sRGB.icc"),
       SystemProfile("compatibleWithAdobeRGB1998.icc"), precise},
      {0, SystemProfile("colord/sRGB.icc"), SystemProfile("colord/Rec709.icc"),
       bpc},
  };
}

// The world's block and its matching of a fixed set of pixels.
struct Result {
  std::vector<uint8_t> block, pixels;
};

// Opens its own profiles on each call, so threads share only the const job. A failure leaves block
// or pixels empty, which the caller sees as a mismatch with the non-empty reference.
Result build(const Job &job) {
  Result r;
  ScopedProfile src(job.source), dst(job.destination);
  if (!src.ok() || !dst.ok()) return r;
  ColorWorldHandle w = SDKCMCreateColorWorldEx(job.intent, src.ref(), nullptr,
                                               dst.ref(), nullptr, job.flags);
  if (!w) return r;
  r.block = BlockBytes(w);
  const int in = SDKCMGetNumsOfInPixComp(w), out = SDKCMGetNumsOfOutPixComp(w);
  constexpr int kWidth = 4096;
  std::vector<uint8_t> input(size_t(kWidth) * size_t(in));
  // Wraps modulo 256: 17, 148, 23 and so on. As 131 is odd, all 256 values occur before the
  // pattern repeats.
  for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 131 + 17);
  r.pixels.assign(size_t(kWidth) * size_t(out), 0);
  PixelMap s = {kWidth, 1, in, kWidth * in, input.data()};
  PixelMap d = {kWidth, 1, out, kWidth * out, r.pixels.data()};
  if (SDKCMMatchPixelMap(w, &s, &d) != 0) r.pixels.clear();
  SDKCMDisposeColorWorld(w);
  return r;
}

TEST(PreciseThreads, CreationsSideBySideGiveEachWorldItsOwnBytes) {
  const std::vector<Job> all = jobs();
  std::vector<Result> alone;
  for (const Job &j : all) {
    alone.push_back(build(j));
    ASSERT_FALSE(alone.back().block.empty()) << j.source;
    ASSERT_FALSE(alone.back().pixels.empty()) << j.source;
  }
  constexpr int kThreads = 8;
  // Sized before the threads start, so the outer vector never reallocates and each thread appends
  // only to its own element, without a lock.
  std::vector<std::vector<Result>> got(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together, so that the creations overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // With four jobs, thread 5 runs 1, 2, 3, 0; threads 1 and 5 thus begin with the same job,
      // the others with different ones.
      for (size_t n = 0; n < all.size(); ++n)
        got[size_t(t)].push_back(build(all[(n + size_t(t)) % all.size()]));
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t n = 0; n < all.size(); ++n) {
      const size_t job = (n + size_t(t)) % all.size();
      EXPECT_TRUE(got[size_t(t)][n].block == alone[job].block)
          << "thread " << t << ", " << all[job].source << " -> "
          << all[job].destination;
      EXPECT_TRUE(got[size_t(t)][n].pixels == alone[job].pixels)
          << "thread " << t << ", " << all[job].source;
    }
  }
}

}  // namespace
