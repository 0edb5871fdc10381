// What a specified world's grid gives the printer block (exports/ipb.cpp):
// lattice point (a, b, c) of the block's 17-point lattice is node
// (2a, 2b, 2c) of the world's 33-point grid, its byte v sent as v << 4.
#ifndef TCM_SPECIFIED_PRINTER_LATTICE_H
#define TCM_SPECIFIED_PRINTER_LATTICE_H

#include <cstdint>

#include "core/color_world.h"

// Whether the world's grid is the 33-point three-to-three grid the block is
// taken from.
bool SpecifiedHasPrinterLattice(const ColorWorld *world);

// Output k of lattice point (a, b, c), each 0..16, in 1/16 of a level
// (0 .. 0x0FF0).
uint16_t SpecifiedLatticeValue(const ColorWorld *world, int a, int b, int c,
                               int k);

#endif  // TCM_SPECIFIED_PRINTER_LATTICE_H
