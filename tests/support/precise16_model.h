// A double-precision model of what the 16-bit precise kernels compute for a
// world, read from the world's own block (core/precise_block16.h): the
// tone curves read between their entries, the cell of each coordinate by
// where the nodes lie, the cell's weights rounded to 1/16384, the
// tetrahedral interpolation (and the linear one along channel 0 of four
// inputs) in double, the result times 257 rounded half up. The tests hold
// the kernels to it bit for bit.
#ifndef TCM_TESTS_SUPPORT_PRECISE16_MODEL_H
#define TCM_TESTS_SUPPORT_PRECISE16_MODEL_H

#include <cstdint>

#include "core/color_world.h"

struct Model16 {
  uint16_t out[4];
  // A weight lies within 2^-14 of a rounding tie, where the kernels' weight
  // (to within 2^-16 of its exact value) may be the other neighbour.
  bool nearTie;
};

// The model's result for a grid world (a precise world's grid kernels) and
// the 16-bit pixel `v` (inChannels samples).
Model16 ModelGrid16(const ColorWorld *world, const uint16_t *v);

// Whether `got` (outChannels samples) is the model's result for `v`, or,
// where a weight lies near a rounding tie, its result with that weight
// rounded the other way.
bool ModelGrid16Accepts(const ColorWorld *world, const uint16_t *v,
                        const uint16_t *got);

// Where the nodes of input axis k lie, as 16-bit coordinates: the lower
// node of cell n, n = 0 .. gridPoints - 1 (the last at 65535).
double Model16NodePosition(const ColorWorld *world, int k, int n);

// A 16-bit value through an 8-bit table read between its entries, as the
// header says tone curves are read at 16 bits.
uint32_t Model16Curve(const uint8_t *table, uint32_t v);

#endif  // TCM_TESTS_SUPPORT_PRECISE16_MODEL_H
