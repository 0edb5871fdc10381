// Colour world blocks.
#include "core/world_block.h"

#include <cstring>

// Allocates, locks, clears and then fills a world block, returning it still locked, so unlocking
// falls to the caller; on failure *handle stays unwritten.
ColorWorld *NewWorldBlock(size_t bytes, int32_t gridBytes, int32_t gridPoints,
                          int32_t inChannels, int32_t outChannels,
                          MemHandle *handle) {
  MemHandle h = AllocMoveable(bytes);
  if (!h) return nullptr;
  void *block = LockBlock(h);
  if (!block) {
    FreeBlock(h);
    return nullptr;
  }
  // Must come before the header writes, which it would otherwise erase.
  std::memset(block, 0, bytes);
  ColorWorld *world = static_cast<ColorWorld *>(block);
  world->gridOffset = kGridOffset;
  world->gridBytes = gridBytes;
  world->gridPoints = gridPoints;
  world->inChannels = inChannels;
  world->outChannels = outChannels;
  *handle = h;
  return world;
}
