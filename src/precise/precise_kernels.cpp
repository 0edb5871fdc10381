// The precise kernels, built once per SIMD level that has kernels of its own
// (as KernelSimdLevel says for the other kernels) from precise_walk_inl.h.
#include "precise/precise_kernels.h"

#include "api/simd_target.h"
#include "core/buffer_walk.h"
#include "core/precise_block.h"
#include "precise/precise_body.h"
#include "precise/precise_channel_walk.h"
#include "precise/precise_matrix_body.h"

#if defined(TCM_HAVE_X86_SIMD)
#define TCM_HAVE_PRECISE_SSE41 1
// Outside the SIMD region below, so that nothing of the standard headers is
// compiled for SSE4.1.
#include <immintrin.h>
#endif

namespace {
namespace precise_scalar {
#include "precise/precise_walk_inl.h"
}  // namespace precise_scalar
}  // namespace

#if defined(TCM_HAVE_PRECISE_SSE41)
TCM_SIMD_TARGET_BEGIN("sse4.1")
#include "precise/precise_sse41.h"
namespace {
namespace precise_simd {
#define TCM_PRECISE_SSE41
#include "precise/precise_walk_inl.h"
#undef TCM_PRECISE_SSE41
}  // namespace precise_simd
}  // namespace
TCM_SIMD_TARGET_END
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
