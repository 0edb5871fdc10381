// Curves-matrix-curves precise worlds: the tables of core/precise_block.h's
// PreciseMatrixTables, made from two matrix/TRC sides and the linear map
// between their linear RGB values, and the printer block's lattice values
// read from them.
#ifndef TCM_PRECISE_PRECISE_MATRIX_H
#define TCM_PRECISE_PRECISE_MATRIX_H

#include <cstdint>

#include "core/precise_block.h"
#include "core/precise_block16.h"
#include "precise/precise_side.h"

// The destination's linear RGB from the source's: dst[j] = sum over c of
// matrix[3 j + c] src[c], plus offset[j] (the media white scaling and black
// point compensation folded in).
struct PreciseLinearMap {
  double matrix[9];
  double offset[3];
};

// Fills `tables` for matrix/TRC sides `source` and `destination` joined by
// `map`, with the world's input and output tone-curve tables (raw byte ->
// grid coordinate, level -> byte written), and `levels[j][t]`, output j for
// grey grid coordinate t (before the output tone curves). False, with
// `tables` partly written, when the form cannot hold the pair: a side that
// is not matrix/TRC, a destination curve that falls, rises beyond a linear
// value of 2 or has its first half step at 0, a linear value beyond the
// sums' range, or two rounding steps in one bucket of the finest index.
bool FillPreciseMatrixTables(const PreciseSide *source,
                             const PreciseSide *destination,
                             const PreciseLinearMap &map,
                             const uint8_t (*inTables)[256],
                             const uint8_t (*outTables)[256],
                             PreciseMatrixTables *tables,
                             uint8_t (*levels)[256]);

// Where the 16-bit tables of a pair (core/precise_block16.h's
// PreciseMatrixTables16) keep what: for each channel, the earlier channel
// whose curve it shares (itself where none), and for each output channel the
// octaves of linear values it keeps knots for; the pool's size.
struct PreciseMatrix16Layout {
  int inShared[3];
  int outShared[3];
  int32_t outLow[3];
  int32_t outTop[3];
  uint32_t poolWords;
};

// The layout for matrix/TRC sides that FillPreciseMatrixTables takes: the
// octaves from the one where the destination's curve inverse reaches 1 down
// to one where it is below 1/16 of a 16-bit step or linear to within 1/64
// of a step from 0.
void PlanPreciseMatrixTables16(const PreciseSide *source,
                               const PreciseSide *destination,
                               PreciseMatrix16Layout *layout);

// Fills `tables` and its pool (`layout.poolWords` words behind it) for the
// pair and `map`. False when memory ran out.
bool FillPreciseMatrixTables16(const PreciseSide *source,
                               const PreciseSide *destination,
                               const PreciseLinearMap &map,
                               const PreciseMatrix16Layout &layout,
                               PreciseMatrixTables16 *tables);

// Output k of printer lattice point (a, b, c), each 0..16 (lattice index m
// is the grid coordinate 16 m, 255 for m = 16): the destination's curve
// inverse interpolated linearly between its knots at the lattice's linear
// sum, in 1/16 of a level (0 .. 0x0FF0), before the tone curves.
uint16_t PreciseMatrixLatticeValue(const PreciseMatrixTables &tables, int a,
                                   int b, int c, int k);

#endif  // TCM_PRECISE_PRECISE_MATRIX_H
