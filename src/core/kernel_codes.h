// The codes a colour world stores in its two kernel slots, and the choice of
// codes for a world's channel counts. A code is a small number so that the
// block layout is the same for 32- and 64-bit builds;
// exports/kernel_dispatch.h turns a code into the kernel of its kind of
// world that implements it. A new kind of kernel takes the next code before
// kKernelCodeCount.
#ifndef TCM_CORE_KERNEL_CODES_H
#define TCM_CORE_KERNEL_CODES_H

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
  // Precise worlds (core/precise_block.h), pixel then plane, in the order
  // 3 to 3, 3 to 4, 4 to 3, 4 to 4.
  kMatchPixel3To3Precise,
  kMatchPixel3To4Precise,
  kMatchPixel4To3Precise,
  kMatchPixel4To4Precise,
  kMatchPlane3To3Precise,
  kMatchPlane3To4Precise,
  kMatchPlane4To3Precise,
  kMatchPlane4To4Precise,
  // Per-channel precise worlds (three to three): a table per channel, and a
  // copy where every table is the identity; pixel then plane.
  kMatchPixel3To3PreciseChannels,
  kMatchPixel3To3PreciseCopy,
  kMatchPlane3To3PreciseChannels,
  kMatchPlane3To3PreciseCopy,
  // Curves-matrix-curves precise worlds (three to three); pixel then plane.
  kMatchPixel3To3PreciseMatrix,
  kMatchPlane3To3PreciseMatrix,
  kKernelCodeCount
};

// The pixel (interleaved) and plane kernel codes for a world's channel counts;
// kKernelNone for both when no kernel serves them.
void ChooseKernels(int inChannels, int outChannels, bool curve16,
                   uint32_t *pixelKernel, uint32_t *planeKernel);

// The pixel and plane kernel codes of a precise world with these channel
// counts (3 or 4 each); kKernelNone for both for others.
void ChoosePreciseKernels(int inChannels, int outChannels,
                          uint32_t *pixelKernel, uint32_t *planeKernel);

// The pixel and plane kernel codes of a per-channel precise world: the copy
// when `identity` (every channel's table the identity), else the lookups.
void ChoosePreciseChannelKernels(bool identity, uint32_t *pixelKernel,
                                 uint32_t *planeKernel);

// The pixel and plane kernel codes of a curves-matrix-curves precise world.
void ChoosePreciseMatrixKernels(uint32_t *pixelKernel, uint32_t *planeKernel);

inline bool IsPreciseKernelCode(uint32_t code) {
  return code >= kMatchPixel3To3Precise && code <= kMatchPlane3To3PreciseMatrix;
}

inline bool IsPreciseMatrixCode(uint32_t code) {
  return code == kMatchPixel3To3PreciseMatrix ||
         code == kMatchPlane3To3PreciseMatrix;
}

#endif  // TCM_CORE_KERNEL_CODES_H
