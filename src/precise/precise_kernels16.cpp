// The 16-bit precise kernels, built once per SIMD level that has kernels of
// its own (as for the 8-bit ones, precise_kernels.cpp) from
// precise_walk16_inl.h.
#include "api/simd_target.h"
#include "core/buffer_walk16.h"
#include "core/precise_block16.h"
#include "precise/precise_body.h"
#include "precise/precise_body16.h"
#include "precise/precise_kernels.h"
#include "precise/precise_matrix_body16.h"

#if defined(TCM_HAVE_X86_SIMD)
#define TCM_HAVE_PRECISE16_SSE41 1
// Outside the SIMD region below, so that nothing of the standard headers is
// compiled for SSE4.1.
#include <immintrin.h>
#endif

namespace {
namespace precise16_scalar {
#include "precise/precise_walk16_inl.h"
}  // namespace precise16_scalar
}  // namespace

#if defined(TCM_HAVE_PRECISE16_SSE41)
TCM_SIMD_TARGET_BEGIN("sse4.1")
#include "precise/precise_sse41.h"
#include "precise/precise_sse41_16.h"
namespace {
namespace precise16_simd {
#define TCM_PRECISE_SSE41
#include "precise/precise_walk16_inl.h"
#undef TCM_PRECISE_SSE41
}  // namespace precise16_simd
}  // namespace
TCM_SIMD_TARGET_END
#endif

KernelFunc Precise16KernelForCode(uint32_t code, int level) {
  if (!IsPreciseKernelCode(code)) return nullptr;
  const uint32_t index = code - kMatchPixel3To3Precise;
#if defined(TCM_HAVE_PRECISE16_SSE41)
  if (level >= kSimdSse41) return precise16_simd::kPrecise16KernelTable[index];
#endif
  (void)level;
  return precise16_scalar::kPrecise16KernelTable[index];
}
