// The specified world's kernel tables, one per SIMD level that has kernels
// of its own.
#include "specified/kernels.h"

#include "api/simd_target.h"
#include "specified/kernel_body.h"

#if defined(TCM_HAVE_X86_SIMD)
#define TCM_HAVE_SSE41_KERNELS 1
// Included here, outside the SIMD region below, so that nothing of the
// standard headers is compiled for SSE4.1.
#include <immintrin.h>
#endif

namespace {

namespace scalar {
#include "specified/kernel_walk_inl.h"
}  // namespace scalar

}  // namespace

// The SSE4.1 kernels: the batched walk, compiled for SSE4.1, with the
// interpolation of kernel_sse41.h. Taken only when the processor reports
// SSE4.1. (An AVX2 build of the same interpolation was measured slower: its
// 256-bit widening and cross-lane extract cost more than they save.)
#if defined(TCM_HAVE_SSE41_KERNELS)
TCM_SIMD_TARGET_BEGIN("sse4.1")
#include "specified/kernel_sse41.h"
namespace {
namespace sse41 {
#define TCM_KERNEL_SSE41
#include "specified/kernel_walk_inl.h"
#undef TCM_KERNEL_SSE41
}  // namespace sse41
}  // namespace
TCM_SIMD_TARGET_END
#endif

KernelFunc SpecifiedKernelForCode(uint32_t code, int level) {
  if (code >= kMatchPixel3To3Precise) return nullptr;
#if defined(TCM_HAVE_SSE41_KERNELS)
  if (level >= kSimdSse41) return sse41::kKernelTable[code];
#endif
  (void)level;
  return scalar::kKernelTable[code];
}
