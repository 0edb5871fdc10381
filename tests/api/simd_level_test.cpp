// The one SIMD level: what the processor reports, the test-only selection,
// and which level's code each family with SIMD forms runs at each level.
#include "api/simd_level.h"

#include <gtest/gtest.h>

#include "core/kernels.h"
#include "specified/color_math.h"
#include "support/simd_levels.h"

namespace {

TEST(SimdLevel, ProcessorLevelIsWhatTheCompilersProbeReports) {
#if defined(TCM_HAVE_X86_SIMD)
  // libgcc's probe, which the library avoids (a load-time constructor), as
  // an independent reading of the same cpuid bits.
  __builtin_cpu_init();
  int expected = kSimdScalar;
  if (__builtin_cpu_supports("sse2")) expected = kSimdSse2;
  if (__builtin_cpu_supports("sse2") && __builtin_cpu_supports("sse4.1"))
    expected = kSimdSse41;
#if defined(TCM_HAVE_X86_AVX2)
  if (expected == kSimdSse41 && __builtin_cpu_supports("avx2"))
    expected = kSimdAvx2;
#endif
  EXPECT_EQ(ProcessorSimdLevel(), expected);
#else
  EXPECT_EQ(ProcessorSimdLevel(), kSimdScalar);
#endif
}

TEST(SimdLevel, SelectionTakesKnownLevelsUpToTheProcessorsOnly) {
  EXPECT_EQ(ActiveSimdLevel(), ProcessorSimdLevel());
  EXPECT_FALSE(SelectSimdLevelForTesting(-1));
  EXPECT_FALSE(SelectSimdLevelForTesting(kSimdLevelCount));
  if (ProcessorSimdLevel() + 1 < kSimdLevelCount) {
    EXPECT_FALSE(SelectSimdLevelForTesting(ProcessorSimdLevel() + 1));
  }
  EXPECT_EQ(ActiveSimdLevel(), ProcessorSimdLevel()) << "a refusal changed it";
  for (int level = 0; level <= ProcessorSimdLevel(); ++level) {
    EXPECT_TRUE(SelectSimdLevelForTesting(level));
    EXPECT_EQ(ActiveSimdLevel(), level);
  }
  RestoreSimdLevel();
  EXPECT_EQ(ActiveSimdLevel(), ProcessorSimdLevel());
}

TEST(SimdLevel, EachFamilyRunsItsHighestOwnLevelAtOrBelowTheActiveOne) {
  struct Row {
    int level;
    int kernels;
    int interpolators;
  };
#if defined(TCM_HAVE_X86_SIMD)
  // No SSE2 kernels: the SSE4.1 ones need its 32-bit multiplies (pmulld).
  const Row rows[] = {{kSimdScalar, kSimdScalar, kSimdScalar},
                      {kSimdSse2, kSimdScalar, kSimdSse2},
                      {kSimdSse41, kSimdSse41, kSimdSse2},
                      {kSimdAvx2, kSimdSse41, kSimdSse2}};
#else
  const Row rows[] = {{kSimdScalar, kSimdScalar, kSimdScalar},
                      {kSimdSse2, kSimdScalar, kSimdScalar},
                      {kSimdSse41, kSimdScalar, kSimdScalar},
                      {kSimdAvx2, kSimdScalar, kSimdScalar}};
#endif
  for (const Row &r : rows) {
    EXPECT_EQ(KernelSimdLevel(r.level), r.kernels) << SimdLevelName(r.level);
    // The 16-bit kernels: AVX2 has the curves-matrix-curves ones.
#if defined(TCM_HAVE_X86_AVX2)
    const int kernels16 = r.level == kSimdAvx2 ? kSimdAvx2 : r.kernels;
#else
    const int kernels16 = r.kernels;
#endif
    EXPECT_EQ(Kernel16SimdLevel(r.level), kernels16) << SimdLevelName(r.level);
    EXPECT_EQ(InterpolatorSimdLevel(r.level), r.interpolators)
        << SimdLevelName(r.level);
  }
}

}  // namespace
