// From a colour world's kernel code to the kernel of its kind of world.
#ifndef TCM_EXPORTS_KERNEL_DISPATCH_H
#define TCM_EXPORTS_KERNEL_DISPATCH_H

#include <cstdint>

#include "core/kernels.h"

// The kernel for a code, in the form for ActiveSimdLevel() (api/simd_level.h);
// null for kKernelNone and an unknown code.
KernelFunc KernelForCode(uint32_t code);

// The 16-bit kernel for a code (PixelMap16 and PlaneMap16 maps), in the
// same form; null for a code that has none (every specified world's).
KernelFunc KernelForCode16(uint32_t code);

#endif  // TCM_EXPORTS_KERNEL_DISPATCH_H
