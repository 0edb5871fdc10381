// The SIMD level: asked of the processor on first use, or set by a test.
#include "api/simd_level.h"

#include <atomic>

#if defined(TCM_HAVE_X86_SIMD)
#include <cpuid.h>
#endif

namespace {

// Asks the processor itself. __builtin_cpu_supports would do the same, but
// it links in libgcc's feature probe, a constructor that runs when the
// library is loaded.
int probeLevel() {
#if defined(TCM_HAVE_X86_SIMD)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return kSimdScalar;
  if ((edx & bit_SSE2) == 0) return kSimdScalar;
  if ((ecx & bit_SSE4_1) == 0) return kSimdSse2;
#if !defined(TCM_HAVE_X86_AVX2)
  return kSimdSse41;
#else
  // AVX2 needs the system to save the AVX registers too: OSXSAVE, and the
  // SSE and AVX state enabled in XCR0.
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return kSimdSse41;
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  (void)xcr0High;
  if ((xcr0Low & 6u) != 6u) return kSimdSse41;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return kSimdSse41;
  if ((ebx & bit_AVX2) == 0) return kSimdSse41;
  return kSimdAvx2;
#endif
#else
  return kSimdScalar;
#endif
}

// -1 until first asked. Races between first uses store the same value.
std::atomic<int> gProcessorLevel{-1};
std::atomic<int> gActiveLevel{-1};

}  // namespace

int ProcessorSimdLevel() {
  int level = gProcessorLevel.load(std::memory_order_relaxed);
  if (level < 0) {
    level = probeLevel();
    gProcessorLevel.store(level, std::memory_order_relaxed);
  }
  return level;
}

int ActiveSimdLevel() {
  int level = gActiveLevel.load(std::memory_order_relaxed);
  if (level < 0) {
    level = ProcessorSimdLevel();
    gActiveLevel.store(level, std::memory_order_relaxed);
  }
  return level;
}

bool SelectSimdLevelForTesting(int level) {
  if (level < 0 || level >= kSimdLevelCount || level > ProcessorSimdLevel())
    return false;
  gActiveLevel.store(level, std::memory_order_relaxed);
  return true;
}

const char *SimdLevelName(int level) {
  switch (level) {
    case kSimdScalar:
      return "scalar";
    case kSimdSse2:
      return "sse2";
    case kSimdSse41:
      return "sse41";
    case kSimdAvx2:
      return "avx2";
    default:
      return "unknown";
  }
}
