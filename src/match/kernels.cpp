// The kernel tables, one per SIMD level that has kernels of its own.
#include "match/kernels.h"

#include <cstring>
#include <type_traits>

#include "api/simd_level.h"
#include "match/kernel_body.h"
#include "match/precise_kernels.h"

#if defined(TCM_HAVE_X86_SIMD)
#define TCM_HAVE_SSE41_KERNELS 1
// Included here, outside the SIMD region below, so that nothing of the
// standard headers is compiled for SSE4.1.
#include <immintrin.h>
#endif

namespace {

namespace scalar {
#include "match/kernel_walk_inl.h"
}  // namespace scalar

}  // namespace

// The SSE4.1 kernels: the batched walk, compiled for SSE4.1, with the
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
#undef TCM_KERNEL_SSE41
}  // namespace sse41
}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

int KernelSimdLevel(int level) {
#if defined(TCM_HAVE_SSE41_KERNELS)
  if (level >= kSimdSse41) return kSimdSse41;
#endif
  (void)level;
  return kSimdScalar;
}

KernelFunc KernelForCode(uint32_t code) {
  if (IsPreciseKernelCode(code))
    return PreciseKernelForCode(code, KernelSimdLevel(ActiveSimdLevel()));
  if (code >= kKernelCodeCount) return nullptr;
  switch (KernelSimdLevel(ActiveSimdLevel())) {
#if defined(TCM_HAVE_SSE41_KERNELS)
    case kSimdSse41:
      return sse41::kKernelTable[code];
#endif
    default:
      return scalar::kKernelTable[code];
  }
}
