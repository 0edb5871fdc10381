// The matching kernels that implement a colour world's kernel codes
// (world/kernel_codes.h).
#ifndef TCM_MATCH_KERNELS_H
#define TCM_MATCH_KERNELS_H

#include <cstdint>

#include "TarvelColorMatch.h"
#include "world/color_world.h"
#include "world/kernel_codes.h"

// Takes the locked block, the source map and the destination map or null (a
// PixelMap for interleaved kernels, a PlaneMap for planar ones). The caller
// has checked the channel counts and the map geometry.
typedef void (*KernelFunc)(const ColorWorld *world, const void *src,
                           const void *dst);

// The kernel for a code, in the form for ActiveSimdLevel() (api/simd_level.h);
// null for an unknown code.
KernelFunc KernelForCode(uint32_t code);

// The SIMD level whose kernels run at `level`: the highest level at or below
// it that has kernels of its own (every form gives the same bytes).
int KernelSimdLevel(int level);

#endif  // TCM_MATCH_KERNELS_H
