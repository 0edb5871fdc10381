// Kernel selection and the kernel table.
#include "match/kernels.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "match/kernel_body.h"
#include "match/precise_kernels.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TCM_HAVE_SSE41_KERNELS 1
// Included here, outside the SIMD regions below, so that nothing of the
// standard headers is compiled for SSE4.1.
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

namespace scalar {
#include "match/kernel_walk_inl.h"
}  // namespace scalar

}  // namespace

// The SSE4.1 kernels: the same walk, compiled for SSE4.1, with the
// interpolation of kernel_sse41.h. Taken only when the processor reports
// SSE4.1. (An AVX2 build of the same interpolation was measured slower: its
// 256-bit widening and cross-lane extract cost more than they save.)
#if defined(TCM_HAVE_SSE41_KERNELS)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
#include "match/kernel_sse41.h"
namespace {
namespace sse41 {
#define TCM_KERNEL_SSE41
#include "match/kernel_walk_inl.h"
}  // namespace sse41
namespace sse41_batched {
#define TCM_KERNEL_BATCHED
#include "match/kernel_walk_inl.h"
#undef TCM_KERNEL_BATCHED
#undef TCM_KERNEL_SSE41
}  // namespace sse41_batched
}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace {

#if defined(TCM_HAVE_SSE41_KERNELS)
// Asks the processor itself. __builtin_cpu_supports would do the same, but
// it links in libgcc's feature probe, a constructor that runs when the
// library is loaded.
bool hasSse41() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSE4_1) != 0;
}
#endif

const KernelFunc *tableOf(int variant) {
  switch (variant) {
    case kKernelsScalar:
      return scalar::kKernelTable;
#if defined(TCM_HAVE_SSE41_KERNELS)
    case kKernelsSse41:
      return hasSse41() ? sse41::kKernelTable : nullptr;
    case kKernelsSse41Batched:
      return hasSse41() ? sse41_batched::kKernelTable : nullptr;
#endif
    default:
      return nullptr;
  }
}

int bestVariant() {
  return tableOf(kKernelsSse41Batched) ? kKernelsSse41Batched : kKernelsScalar;
}

// -1 until the first lookup picks the best variant for this processor.
std::atomic<int> gActiveVariant{-1};

const KernelFunc *activeTable() {
  int variant = gActiveVariant.load(std::memory_order_relaxed);
  if (variant < 0) {
    variant = bestVariant();
    gActiveVariant.store(variant, std::memory_order_relaxed);
  }
  return tableOf(variant);
}

}  // namespace

void ChooseKernels(int inChannels, int outChannels, bool curve16,
                   uint32_t *pixelKernel, uint32_t *planeKernel) {
  uint32_t pixel = kKernelNone;
  if (inChannels == 3 && outChannels == 3)
    pixel = curve16 ? kMatchPixel3To3Curve16 : kMatchPixel3To3;
  else if (inChannels == 3 && outChannels == 4)
    pixel = kMatchPixel3To4;
  else if (inChannels == 4 && outChannels == 3)
    pixel = kMatchPixel4To3;
  else if (inChannels == 4 && outChannels == 4)
    pixel = kMatchPixel4To4;
  *pixelKernel = pixel;
  *planeKernel = pixel == kKernelNone
                     ? kKernelNone
                     : pixel - kMatchPixel3To3 + kMatchPlane3To3;
}

KernelFunc KernelForCode(uint32_t code) {
  if (IsPreciseKernelCode(code))
    return PreciseKernelForCode(code, ActiveKernelVariant());
  if (code >= kKernelCodeCount) return nullptr;
  return activeTable()[code];
}

bool SelectKernelVariantForTesting(int variant) {
  if (variant < 0 || variant >= kKernelVariantCount || !tableOf(variant))
    return false;
  gActiveVariant.store(variant, std::memory_order_relaxed);
  return true;
}

int ActiveKernelVariant() {
  activeTable();
  return gActiveVariant.load(std::memory_order_relaxed);
}

const char *KernelVariantName(int variant) {
  switch (variant) {
    case kKernelsScalar:
      return "scalar";
    case kKernelsSse41:
      return "sse41";
    case kKernelsSse41Batched:
      return "sse41_batched";
    default:
      return "unknown";
  }
}
