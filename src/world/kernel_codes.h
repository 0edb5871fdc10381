// The codes a colour world stores in its two kernel slots, and the choice of
// codes for a world's channel counts. A code is a small number so that the
// block layout is the same for 32- and 64-bit builds; match/kernels.h turns a
// code into the kernel that implements it. A new kind of kernel takes the next
// code before kKernelCodeCount.
#ifndef TCM_WORLD_KERNEL_CODES_H
#define TCM_WORLD_KERNEL_CODES_H

#include <cstdint>

enum KernelCode : uint32_t {
  kKernelNone = 0,
  kMatchPixel3To3,
  kMatchPixel3To3Curve16,
  kMatchPixel3To4,
  kMatchPixel4To3,
  kMatchPixel4To4,
  kMatchPlane3To3,
  kMatchPlane3To3Curve16,
  kMatchPlane3To4,
  kMatchPlane4To3,
  kMatchPlane4To4,
  kKernelCodeCount
};

// The pixel (interleaved) and plane kernel codes for a world's channel counts;
// kKernelNone for both when no kernel serves them.
void ChooseKernels(int inChannels, int outChannels, bool curve16,
                   uint32_t *pixelKernel, uint32_t *planeKernel);

#endif  // TCM_WORLD_KERNEL_CODES_H
