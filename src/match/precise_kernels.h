// The kernels of precise colour worlds (world/precise_world.h): 16-bit
// nodes, tetrahedral interpolation over three inputs (and over inputs 1 to
// 3 of four, linear along input 0), exact in integers. Their codes follow
// the codes of match/kernels.h in the same two slots of the block.
#ifndef TCM_MATCH_PRECISE_KERNELS_H
#define TCM_MATCH_PRECISE_KERNELS_H

#include <cstdint>

#include "match/kernels.h"

enum PreciseKernelCode : uint32_t {
  kPreciseKernelFirst = 32,
  kMatchPixel3To3Precise = kPreciseKernelFirst,
  kMatchPixel3To4Precise,
  kMatchPixel4To3Precise,
  kMatchPixel4To4Precise,
  kMatchPlane3To3Precise,
  kMatchPlane3To4Precise,
  kMatchPlane4To3Precise,
  kMatchPlane4To4Precise,
  kPreciseKernelEnd
};

// The pixel and plane kernel codes of a precise world with these channel
// counts (3 or 4 each); kKernelNone for others.
void ChoosePreciseKernels(int inChannels, int outChannels,
                          uint32_t *pixelKernel, uint32_t *planeKernel);

inline bool IsPreciseKernelCode(uint32_t code) {
  return code >= kPreciseKernelFirst && code < kPreciseKernelEnd;
}

// The precise kernel for a code in instruction-set variant `variant`
// (KernelVariant); null for a code that is not a precise one or a variant
// this build or processor lacks.
KernelFunc PreciseKernelForCode(uint32_t code, int variant);

#endif  // TCM_MATCH_PRECISE_KERNELS_H
