// Precise colour worlds: the block of core/precise_block.h, sampled in the
// devices' own coordinates from full-precision profile sides
// (precise/precise_side.h), with 16-bit nodes.
#ifndef TCM_PRECISE_PRECISE_WORLD_H
#define TCM_PRECISE_PRECISE_WORLD_H

#include <cstdint>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "core/precise_block.h"

// Builds a precise world (flags as SDKCMCreateColorWorldEx takes them, with
// SDKCM_WORLD_PRECISE set) and returns its unlocked handle; null when a
// profile cannot give the side the world needs or memory ran out.
MemHandle BuildPreciseWorld(int32_t intent, ProfileHandle *sourceProfile,
                            const uint8_t *inToneCurves,
                            ProfileHandle *destinationProfile,
                            const uint8_t *outToneCurves, uint32_t flags);

#endif  // TCM_PRECISE_PRECISE_WORLD_H
