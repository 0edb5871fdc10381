// The grey axis of a three-input precise world. Where a destination's own
// tables are not monotone in the deepest shadows, or one level of a channel
// moves L* more than the rounding of the others can follow, the levels the
// grid gives along R = G = B can grow darker as the input grows lighter. For
// such a world the grey pixels take levels of their own: for every grid
// coordinate t along the diagonal, the destination pixel nearest in colour
// to the exact result among those that keep L* from falling, chosen over the
// whole axis at once.
#ifndef TCM_PRECISE_PRECISE_GREY_AXIS_H
#define TCM_PRECISE_PRECISE_GREY_AXIS_H

#include <cstdint>

#include "TarvelColorMatch.h"

constexpr int kGreyAxisLevels = 256;

// For t = 0..255 (all three grid coordinates t): `exact` the destination
// pixel values of the world's transform (0..255, not rounded), `grid` those
// the kernels give; `outChannels` 3 or 4. Seen through the destination
// profile's colorimetric side, the grid's levels are kept where every step
// to a different pixel raises L* (by at least 1e-5); otherwise the chosen
// levels raise it by at least a thousandth at every such step. Returns true
// with `chosen` filled; false when the grid's levels are kept, when the
// profile has no colorimetric side to
// see them through, when no choice of the candidates does, or when memory
// ran out.
bool MonotoneGreyLevels(ProfileHandle *destinationProfile, int outChannels,
                        const double (*exact)[4], const uint8_t (*grid)[4],
                        uint8_t (*chosen)[4]);

#endif  // TCM_PRECISE_PRECISE_GREY_AXIS_H
