// Building a colour world block from two transform descriptions.
#ifndef TCM_SPECIFIED_GRID_BUILDER_H
#define TCM_SPECIFIED_GRID_BUILDER_H

#include <cstdint>

#include "api/memory.h"

// One side of a colour world, as a reader describes it: channel counts,
// 256-entry curves (channel c at byte 256c, room for four channels), grid
// points per axis and a one-byte-per-entry colour table, or, for a matrix/TRC
// side, no colour table and a row-major 3x3 matrix.
struct SideDescription {
  uint16_t inChannels;
  uint8_t inCurves[4 * 256];
  uint16_t outChannels;
  uint8_t outCurves[4 * 256];
  uint16_t gridSize;
  const uint8_t *clut;  // null for a matrix/TRC side
  double rgb2xyz[9];
};

// Builds and fills the block; returns its unlocked handle, or null when the
// channel counts or grid sizes cannot be held, the destination matrix cannot
// be inverted, or memory ran out (everything taken is then released).
// `srcCurves16` (3 x 65536 entries, channel c at 65536c) is given exactly
// when the source was read by the matrix/TRC reader; a three-to-three world
// then takes the 16-bit input path.
MemHandle BuildColorWorld(const SideDescription &a2b,
                          const uint8_t *inToneCurves,
                          const SideDescription &b2a,
                          const uint8_t *outToneCurves,
                          const int32_t *srcCurves16);

// Evaluates every grid node (33^3 for three source inputs, 17^4 for four)
// into `grid`, laid out as core/color_world.h says. `b2aXYZ2RGB` is the
// inverted destination matrix (unused with a colour table). The channel counts
// and grid sizes must be ones BuildColorWorld accepts.
void SampleGrid(const SideDescription &a2b, const SideDescription &b2a,
                const double *b2aXYZ2RGB, uint8_t *grid);

// Lab to the 8-bit connection encoding (L* x 2.55, a* + 128, b* + 128),
// rounded half up and clamped to 0..255; a value that is not a number gives 0.
void EncodeLab8(const double *lab, uint8_t *labB);

// A destination device value on the scale 0..255 to a byte: truncated toward
// zero, clamped to 0..255; a value that is not a number gives 0.
uint8_t DeviceByte(double value);

#endif  // TCM_SPECIFIED_GRID_BUILDER_H
