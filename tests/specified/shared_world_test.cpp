// Many threads matching through one colour world at once, interleaved and
// planar, each thread on its own buffers: every thread's results equal those
// of the same calls made on one thread. Under ThreadSanitizer this also shows
// that matching only reads the world (and the shared 16-bit tables).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TarvelColorMatch.h"
#include "support/test_paths.h"

namespace {

// That makes 427 pixels, and each buffer has four bytes for each of them, 1708 in all, enough for
// worlds with three or four components on either side.
constexpr int kWidth = 61, kHeight = 7;

struct Job {
  std::vector<uint8_t> source;
  std::vector<uint8_t> pixels, planes;
};

// The seed alone decides the bytes, so a thread can rebuild the source of an expected job from its
// number without sharing any data.
Job makeJob(uint32_t seed) {
  std::mt19937 rng(seed);
  Job j;
  j.source.resize(size_t(kWidth) * kHeight * 4);
  for (uint8_t &b : j.source) b = uint8_t(rng());
  return j;
}

// Both layouts read the same source bytes but group them into pixels differently, so pixels and
// planes are not comparable with each other, only with the same field of another run.
void matchJob(ColorWorldHandle world, Job *j) {
  const int in = SDKCMGetNumsOfInPixComp(world);
  const int out = SDKCMGetNumsOfOutPixComp(world);
  // The zero fill gives bytes that a match leaves alone the same value in both runs, so whole
  // vectors can be compared: with three output components, the last 427 bytes hold no results.
  j->pixels.assign(size_t(kWidth) * kHeight * 4, 0);
  j->planes.assign(size_t(kWidth) * kHeight * 4, 0);
  PixelMap s = {kWidth, kHeight, in, kWidth * in, j->source.data()};
  PixelMap d = {kWidth, kHeight, out, kWidth * out, j->pixels.data()};
  EXPECT_EQ(SDKCMMatchPixelMap(world, &s, &d), 0);
  PlaneMap ps = {kWidth, kHeight, in, kWidth, {}};
  PlaneMap pd = {kWidth, kHeight, out, kWidth, {}};
  for (int k = 0; k < 4; ++k) {
    ps.planeAddr[k] = j->source.data() + size_t(k) * kWidth * kHeight;
    pd.planeAddr[k] = j->planes.data() + size_t(k) * kWidth * kHeight;
  }
  EXPECT_EQ(SDKCMMatchPlaneMap(world, &ps, &pd), 0);
}

TEST(SharedWorld, ManyThreadsMatchLikeOne) {
  struct Pair {
    std::string src, dst;
  };
  const Pair pairs[] = {
      // the 16-bit input path
      {SystemProfile("sRGB.icc"),
       SystemProfile("compatibleWithAdobeRGB1998.icc")},
      {SystemProfile("sRGB.icc"), FograProfile()},
      {FograProfile(), SystemProfile("sRGB.icc")},
      {FograProfile(), FograProfile()},
  };
  constexpr int kThreads = 12;
  constexpr int kJobsPerThread = 6;
  for (const Pair &p : pairs) {
    SCOPED_TRACE(p.src + " -> " + p.dst);
    ProfileHandle s = nullptr, d = nullptr;
    ASSERT_EQ(SDKCMOpenProfile(p.src.c_str(), &s), 0);
    ASSERT_EQ(SDKCMOpenProfile(p.dst.c_str(), &d), 0);
    ColorWorldHandle world = SDKCMCreateColorWorld(0, &s, nullptr, &d, nullptr);
    // The profiles are closed before any matching, so the world has to work without them, and
    // before the check below, so a failed creation leaves neither open.
    SDKCMCloseProfile(&s);
    SDKCMCloseProfile(&d);
    ASSERT_NE(world, nullptr);

    std::vector<Job> expected;
    for (int i = 0; i < kThreads * kJobsPerThread; ++i) {
      expected.push_back(makeJob(uint32_t(i)));
      matchJob(world, &expected.back());
    }
    // Sized before any thread starts: no thread resizes the vector, each only fills its own
    // elements.
    std::vector<Job> got(expected.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < kJobsPerThread; ++k) {
          // Thread 3 takes jobs 3, 15, 27 and so on up to 63. No index falls to two threads, and
          // together they cover 0 to 71.
          const int i = k * kThreads + t;
          got[size_t(i)] = makeJob(uint32_t(i));
          matchJob(world, &got[size_t(i)]);
        }
      });
    }
    // Joining comes first because the checks read what the threads wrote, and the world must
    // outlive its last match.
    for (std::thread &th : threads) th.join();
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(got[i].pixels == expected[i].pixels) << "job " << i;
      EXPECT_TRUE(got[i].planes == expected[i].planes) << "job " << i;
    }
    SDKCMDisposeColorWorld(world);
  }
}

}  // namespace
