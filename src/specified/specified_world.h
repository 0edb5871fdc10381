// Specified colour worlds: the block of core/color_world.h, a grid sampled
// from each side's 8-bit transform description, matched in integers.
#ifndef TCM_SPECIFIED_SPECIFIED_WORLD_H
#define TCM_SPECIFIED_SPECIFIED_WORLD_H

#include <cstdint>

#include "TarvelColorMatch.h"
#include "api/memory.h"

// Builds the world SDKCMCreateColorWorld describes for `intent` (0 to 3)
// from two open profiles and returns its unlocked handle; null when the
// profiles cannot be combined or memory ran out.
MemHandle BuildSpecifiedWorld(int32_t intent, ProfileHandle *sourceProfile,
                              const uint8_t *inToneCurves,
                              ProfileHandle *destinationProfile,
                              const uint8_t *outToneCurves);

#endif  // TCM_SPECIFIED_SPECIFIED_WORLD_H
