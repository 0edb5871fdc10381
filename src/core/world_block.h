// What both kinds of world do alike when they make a block: allocate it with
// its header, and run pixel values through a tone-curve set.
#ifndef TCM_CORE_WORLD_BLOCK_H
#define TCM_CORE_WORLD_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "api/memory.h"
#include "core/color_world.h"

// A new moveable block of `bytes` (at least the header), locked and cleared
// (so that a world's bytes depend only on its profiles), its header's
// gridOffset, gridBytes, gridPoints and channel counts filled; the handle in
// *handle. Null, with nothing held, when memory ran out.
ColorWorld *NewWorldBlock(size_t bytes, int32_t gridBytes, int32_t gridPoints,
                          int32_t inChannels, int32_t outChannels,
                          MemHandle *handle);

// Pixel value `v` of channel `c` through a tone-curve set (1280 bytes): curve
// 0, which acts on every channel, then curve c + 1.
inline uint8_t ToneCurveValue(const uint8_t *set, int c, int v) {
  constexpr int kCurveBytes = 256;
  return set[kCurveBytes * (c + 1) + set[v]];
}

#endif  // TCM_CORE_WORLD_BLOCK_H
