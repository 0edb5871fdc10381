// What a precise world's grid gives the printer block (exports/ipb.cpp): its
// nodes lie elsewhere than the block's lattice, so each lattice point is the
// grid interpolated there, as the world's kernels interpolate it (before the
// tone curves), in 1/16 of a level: the scale of a specified world's block,
// with four more bits of precision.
#ifndef TCM_PRECISE_PRINTER_LATTICE_H
#define TCM_PRECISE_PRINTER_LATTICE_H

#include <cstdint>

#include "core/color_world.h"

// Whether the world is three-to-three on a 33-point grid.
bool PreciseHasPrinterLattice(const ColorWorld *world);

// Output k of lattice point (a, b, c), each 0..16: lattice index m is the
// input value 16m, and 255 for m = 16. In 1/16 of a level (0 .. 0x0FF0).
uint16_t PreciseLatticeValue(const ColorWorld *world, int a, int b, int c,
                             int k);

#endif  // TCM_PRECISE_PRINTER_LATTICE_H
