// The kernel codes a colour world's channel counts select.
#include "core/kernel_codes.h"

// Turns a world's kind and channel counts into a pair of codes, one for interleaved and one for
// planar buffers, written through pointers that must not be null. Where channel counts decide, the
// plane code is the pixel code moved by a fixed distance, so both runs in KernelCode must keep the
// same order.
void ChooseKernels(int inChannels, int outChannels, bool curve16,
                   uint32_t *pixelKernel, uint32_t *planeKernel) {
  // Unmatched counts keep kKernelNone, which must skip the shift below: 0 - 1 + 6 would give 5,
  // kMatchPixel4To4.
  uint32_t pixel = kKernelNone;
  // curve16 counts only here; other channel counts ignore it.
  if (inChannels == 3 && outChannels == 3)
    pixel = curve16 ? kMatchPixel3To3Curve16 : kMatchPixel3To3;
  else if (inChannels == 3 && outChannels == 4)
    pixel = kMatchPixel3To4;
  else if (inChannels == 4 && outChannels == 3)
    pixel = kMatchPixel4To3;
  else if (inChannels == 4 && outChannels == 4)
    pixel = kMatchPixel4To4;
  *pixelKernel = pixel;
  *planeKernel = pixel == kKernelNone
                     ? kKernelNone
                     : pixel - kMatchPixel3To3 + kMatchPlane3To3;
}

void ChoosePreciseKernels(int inChannels, int outChannels,
                          uint32_t *pixelKernel, uint32_t *planeKernel) {
  uint32_t pixel = kKernelNone;
  // Four in, three out: 2 * 1 + 0 = 2 steps past kMatchPixel3To3Precise, kMatchPixel4To3Precise.
  if ((inChannels == 3 || inChannels == 4) &&
      (outChannels == 3 || outChannels == 4))
    pixel = kMatchPixel3To3Precise +
            static_cast<uint32_t>(2 * (inChannels - 3) + (outChannels - 3));
  *pixelKernel = pixel;
  *planeKernel = pixel == kKernelNone
                     ? kKernelNone
                     : pixel - kMatchPixel3To3Precise + kMatchPlane3To3Precise;
}

// Three to three only, so neither code is ever kKernelNone.
void ChoosePreciseChannelKernels(bool identity, uint32_t *pixelKernel,
                                 uint32_t *planeKernel) {
  *pixelKernel =
      identity ? kMatchPixel3To3PreciseCopy : kMatchPixel3To3PreciseChannels;
  *planeKernel =
      identity ? kMatchPlane3To3PreciseCopy : kMatchPlane3To3PreciseChannels;
}

void ChoosePreciseMatrixKernels(uint32_t *pixelKernel, uint32_t *planeKernel) {
  *pixelKernel = kMatchPixel3To3PreciseMatrix;
  *planeKernel = kMatchPlane3To3PreciseMatrix;
}
