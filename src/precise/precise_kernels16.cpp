// The 16-bit precise kernels, built once per SIMD level that has kernels of
// its own (as for the 8-bit ones, precise_kernels.cpp) from
// precise_walk16_inl.h; at AVX2 the curves-matrix-curves kernels of
// precise_matrix_avx2_16.h, every other kernel its SSE4.1 form.
#include "api/simd_target.h"
#include "core/buffer_walk16.h"
#include "core/precise_block16.h"
#include "precise/precise_body.h"
#include "precise/precise_body16.h"
#include "precise/precise_channel_walk.h"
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

#if defined(TCM_HAVE_X86_AVX2)
TCM_SIMD_TARGET_BEGIN("avx2")
#include "precise/precise_matrix_avx2_16.h"
namespace {
namespace precise16_avx2 {

template <typename Io>
void matrixWalk(const ColorWorld *world, Io io, const buffer_walk::Walk &walk) {
  using precise16_simd::identityTables;
  using precise_matrix_avx2_16::MatrixWalk;
  const bool identityIn = identityTables(world->inTables, 3);
  const bool identityOut = identityTables(world->outTables, 3);
  if (identityIn && identityOut)
    MatrixWalk<true, true>(world, io, walk);
  else if (identityIn)
    MatrixWalk<true, false>(world, io, walk);
  else if (identityOut)
    MatrixWalk<false, true>(world, io, walk);
  else
    MatrixWalk<false, false>(world, io, walk);
}

void MatchPixelMatrix(const ColorWorld *world, const void *srcMap,
                      const void *dstMap) {
  buffer_walk::WalkPixelMaps16<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        matrixWalk(world, io, walk);
      });
}

void MatchPlaneMatrix(const ColorWorld *world, const void *srcMap,
                      const void *dstMap) {
  buffer_walk::WalkPlaneMaps16<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        matrixWalk(world, io, walk);
      });
}

}  // namespace precise16_avx2
}  // namespace
TCM_SIMD_TARGET_END
#endif

KernelFunc Precise16KernelForCode(uint32_t code, int level) {
  if (!IsPreciseKernelCode(code)) return nullptr;
  const uint32_t index = code - kMatchPixel3To3Precise;
#if defined(TCM_HAVE_X86_AVX2)
  if (level >= kSimdAvx2 && code == kMatchPixel3To3PreciseMatrix)
    return &precise16_avx2::MatchPixelMatrix;
  if (level >= kSimdAvx2 && code == kMatchPlane3To3PreciseMatrix)
    return &precise16_avx2::MatchPlaneMatrix;
#endif
#if defined(TCM_HAVE_PRECISE16_SSE41)
  if (level >= kSimdSse41) return precise16_simd::kPrecise16KernelTable[index];
#endif
  (void)level;
  return precise16_scalar::kPrecise16KernelTable[index];
}
