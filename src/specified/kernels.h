// The kernels that implement a specified world's kernel codes
// (core/kernel_codes.h, kMatchPixel3To3 to kMatchPlane4To4).
#ifndef TCM_SPECIFIED_KERNELS_H
#define TCM_SPECIFIED_KERNELS_H

#include <cstdint>

#include "core/kernels.h"

// The kernel for a specified world's code in the form of SIMD level `level`
// (KernelSimdLevel's answer); null for kKernelNone and for a code that is
// not one of a specified world's.
KernelFunc SpecifiedKernelForCode(uint32_t code, int level);

#endif  // TCM_SPECIFIED_KERNELS_H
