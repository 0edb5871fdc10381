// The kernels of precise colour worlds (world/precise_world.h): 16-bit
// nodes, tetrahedral interpolation over three inputs (and over inputs 1 to
// 3 of four, linear along input 0), exact in integers. Their codes are in
// world/kernel_codes.h.
#ifndef TCM_MATCH_PRECISE_KERNELS_H
#define TCM_MATCH_PRECISE_KERNELS_H

#include <cstdint>

#include "match/kernels.h"

// The precise kernel for a code in the form of SIMD level `level`
// (KernelSimdLevel's answer); null for a code that is not a precise one.
KernelFunc PreciseKernelForCode(uint32_t code, int level);

#endif  // TCM_MATCH_PRECISE_KERNELS_H
