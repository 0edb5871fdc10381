// A curves-matrix-curves world's arithmetic (core/precise_block.h's
// PreciseMatrixTables) written out for tests without floats: the bucket of a
// linear sum from its highest bit, as a float's exponent and top mantissa
// bits would give it.
#ifndef TCM_TESTS_PRECISE_MATRIX_MODEL_H
#define TCM_TESTS_PRECISE_MATRIX_MODEL_H

#include <cstdint>

#include "core/precise_block.h"

// Output channel j of the tables for the unclamped linear sum `sum`. The
// bucket of a clamped sum s > 0 is 1 + k 2^m + (the m bits below the top
// bit of s), k = floor(log2 s), m = 23 - indexShift, and its position the
// bits below those, scaled to 23 - m bits; 0 has bucket 0.
uint8_t PreciseMatrixModelLevel(const PreciseMatrixTables &t, int j,
                                int64_t sum);

#endif  // TCM_TESTS_PRECISE_MATRIX_MODEL_H
