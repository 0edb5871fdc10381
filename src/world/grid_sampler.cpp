// Placeholder bodies.
#include "world/grid_builder.h"
// Writes nothing through the byte pointer, so the buffer keeps its contents.
void SampleGrid(const SideDescription &, const SideDescription &, const double *, uint8_t *, int32_t) {}
