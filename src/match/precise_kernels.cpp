// Selection of the precise kernels, built once per instruction set from
// precise_walk_inl.h.
#include "match/precise_kernels.h"

#include "match/kernel_body.h"
#include "match/precise_body.h"
#include "world/precise_world.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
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

void ChoosePreciseKernels(int inChannels, int outChannels,
                          uint32_t *pixelKernel, uint32_t *planeKernel) {
  uint32_t pixel = kKernelNone;
  if ((inChannels == 3 || inChannels == 4) &&
      (outChannels == 3 || outChannels == 4))
    pixel = kMatchPixel3To3Precise +
            static_cast<uint32_t>(2 * (inChannels - 3) + (outChannels - 3));
  *pixelKernel = pixel;
  *planeKernel = pixel == kKernelNone
                     ? kKernelNone
                     : pixel - kMatchPixel3To3Precise + kMatchPlane3To3Precise;
}

// The SSE4.1 kernels serve both SSE4.1 variants; the processor check is the
// one KernelForCode made when it selected the variant.
KernelFunc PreciseKernelForCode(uint32_t code, int variant) {
  if (!IsPreciseKernelCode(code)) return nullptr;
  const uint32_t index = code - kPreciseKernelFirst;
  switch (variant) {
    case kKernelsScalar:
      return precise_scalar::kPreciseKernelTable[index];
#if defined(TCM_HAVE_PRECISE_SSE41)
    case kKernelsSse41:
    case kKernelsSse41Batched:
      return precise_simd::kPreciseKernelTable[index];
#endif
    default:
      return nullptr;
  }
}
