// The precise kernels, built once per SIMD level that has kernels of its own
// (as KernelSimdLevel says for the other kernels) from precise_walk_inl.h.
#include "match/precise_kernels.h"

#include "api/simd_level.h"
#include "match/kernel_body.h"
#include "match/precise_body.h"
#include "world/precise_world.h"

#if defined(TCM_HAVE_X86_SIMD)
#define TCM_HAVE_PRECISE_SSE41 1
// Outside the SIMD region below, so that nothing of the standard headers is
// compiled for SSE4.1.
#include <immintrin.h>
#endif

namespace {
namespace precise_scalar {
#include "match/precise_walk_inl.h"
}  // namespace precise_scalar
}  // namespace

#if defined(TCM_HAVE_PRECISE_SSE41)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
#include "match/precise_sse41.h"
namespace {
namespace precise_simd {
#define TCM_PRECISE_SSE41
#include "match/precise_walk_inl.h"
#undef TCM_PRECISE_SSE41
}  // namespace precise_simd
}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

KernelFunc PreciseKernelForCode(uint32_t code, int level) {
  if (!IsPreciseKernelCode(code)) return nullptr;
  const uint32_t index = code - kMatchPixel3To3Precise;
#if defined(TCM_HAVE_PRECISE_SSE41)
  if (level >= kSimdSse41) return precise_simd::kPreciseKernelTable[index];
#endif
  (void)level;
  return precise_scalar::kPreciseKernelTable[index];
}
