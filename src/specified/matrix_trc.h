// RGB profiles described by colorant (rXYZ, gXYZ, bXYZ) and tone
// reproduction curve (rTRC, gTRC, bTRC) tags.
#ifndef TCM_SPECIFIED_MATRIX_TRC_H
#define TCM_SPECIFIED_MATRIX_TRC_H

#include <cstdint>

#include "TarvelColorMatch.h"

// Entries per channel of the 16-bit source curves.
constexpr int kCurve16Entries = 65536;

// Source side (device RGB to XYZ). Fills the row-major matrix (rows X, Y, Z;
// columns red, green, blue), the three 8-bit curves (channel c at byte 256c)
// and the three 16-bit curves (channel c at entry 65536c). Returns 0, or -1
// when any of the six tags is missing or malformed.
int ReadA2BMatrixTRC(ProfileHandle *ref, double *a2bRGB2XYZ,
                     uint8_t *a2bInCurves, int32_t *srcCurves16);

// Destination side: the matrix and the three 8-bit curves, device to linear
// (the caller inverts them). Returns 0 or -1 as above.
int ReadB2AMatrixTRC(ProfileHandle *ref, double *b2aRGB2XYZ,
                     uint8_t *b2aOutCurves);

// Converts a curve tag ("curv" or "para") of `tagSize` bytes held in memory.
// Return 0, or -1 for a malformed tag (tables then undefined).
int CurveToTable8(const uint8_t *tag, uint32_t tagSize, uint8_t *table8);
int CurveToTables8And16(const uint8_t *tag, uint32_t tagSize, uint8_t *table8,
                        int32_t *table16);

// Replaces each of three consecutive 256-byte tables by its inverse.
void InvertCurveTables(uint8_t *tables);

#endif  // TCM_SPECIFIED_MATRIX_TRC_H
