// The kernel interface: what a colour world's kernel code runs, and which
// SIMD forms the kernels of both kinds of world have.
#ifndef TCM_CORE_KERNELS_H
#define TCM_CORE_KERNELS_H

#include <cstdint>

#include "TarvelColorMatch.h"
#include "core/color_world.h"
#include "core/kernel_codes.h"

// Takes the locked block, the source map and the destination map or null (a
// PixelMap for interleaved kernels, a PlaneMap for planar ones; PixelMap16
// and PlaneMap16 for the 16-bit kernels). The caller has checked the channel
// counts and the map geometry.
typedef void (*KernelFunc)(const ColorWorld *world, const void *src,
                           const void *dst);

// The SIMD level whose kernels run at `level`: the highest level at or below
// it that has kernels of its own (every form gives the same bytes). The
// specified and the precise 8-bit kernels have the same levels.
int KernelSimdLevel(int level);

// The same for the 16-bit kernels: those levels, and AVX2, where the
// curves-matrix-curves worlds have kernels of their own (the grid and
// per-channel ones run their SSE4.1 forms there).
int Kernel16SimdLevel(int level);

#endif  // TCM_CORE_KERNELS_H
