// Building the 16-bit part of a precise world's block
// (core/precise_block16.h) from where the world's nodes lie.
#ifndef TCM_PRECISE_PRECISE_BLOCK16_H
#define TCM_PRECISE_PRECISE_BLOCK16_H

#include "core/precise_block16.h"

// The axes of `world` (its channel counts and grid points set) whose nodes
// stand at the pixel coordinates pixel[k][n] (0..255, rising along each
// axis, the first 0 and the last 255).
void FillPreciseAxes16(const ColorWorld *world,
                       const double (*pixel)[kPreciseGridPoints3],
                       PreciseAxes16 *axes);

#endif  // TCM_PRECISE_PRECISE_BLOCK16_H
