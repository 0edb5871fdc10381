// The matching kernels and the codes that select them from a colour world's
// two kernel slots. A code is a small number so that the block layout is the
// same for 32- and 64-bit builds.
#ifndef TCM_MATCH_KERNELS_H
#define TCM_MATCH_KERNELS_H

#include <cstdint>

#include "TarvelColorMatch.h"
#include "world/color_world.h"

// Takes the locked block, the source map and the destination map or null (a
// PixelMap for interleaved kernels, a PlaneMap for planar ones). The caller
// has checked the channel counts and the map geometry.
typedef void (*KernelFunc)(const ColorWorld *world, const void *src,
                           const void *dst);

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

// The pixel (interleaved) and plane kernel codes for a world's channel counts.
void ChooseKernels(int inChannels, int outChannels, bool curve16,
                   uint32_t *pixelKernel, uint32_t *planeKernel);

// The kernel for a code, in the active variant; null for an unknown code.
KernelFunc KernelForCode(uint32_t code);

// Instruction-set variants of the kernels. All give identical bytes; the
// fastest one this processor runs is taken when no variant was selected.
enum KernelVariant : int {
  kKernelsScalar = 0,
  kKernelsSse41,
  kKernelsSse41Batched,
  kKernelVariantCount
};

// Test and benchmark hook: KernelForCode answers with `variant` from now on.
// Returns false, changing nothing, when this build or processor lacks it.
// Not meant to be called while another thread is matching.
bool SelectKernelVariantForTesting(int variant);
// The variant KernelForCode answers with.
int ActiveKernelVariant();
// A variant's short name ("scalar", "sse41", ...), for test and benchmark
// output.
const char *KernelVariantName(int variant);

#endif  // TCM_MATCH_KERNELS_H
