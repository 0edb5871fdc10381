// Placeholder bodies.
#include "world/grid_builder.h"
// Returns null for every input, so no block is allocated.
MemHandle BuildColorWorld(const SideDescription &, const uint8_t *, const SideDescription &, const uint8_t *, const int32_t *) { return nullptr; }
