// The kernels of precise colour worlds (core/precise_block.h): 16-bit
// nodes, tetrahedral interpolation over three inputs (and over inputs 1 to
// 3 of four, linear along input 0), exact in integers. Their codes are in
// core/kernel_codes.h.
#ifndef TCM_PRECISE_PRECISE_KERNELS_H
#define TCM_PRECISE_PRECISE_KERNELS_H

#include <cstdint>

#include "core/kernels.h"

// The precise kernel for a code in the form of SIMD level `level`
// (KernelSimdLevel's answer); null for a code that is not a precise one.
KernelFunc PreciseKernelForCode(uint32_t code, int level);

// The 16-bit kernel of a precise kernel code (precise_kernels16.cpp), which
// takes PixelMap16 or PlaneMap16 maps, in the form of SIMD level `level`;
// null for a code that is not a precise one.
KernelFunc Precise16KernelForCode(uint32_t code, int level);

#endif  // TCM_PRECISE_PRECISE_KERNELS_H
