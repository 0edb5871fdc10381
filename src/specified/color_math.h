// Creation-time colour arithmetic: XYZ/Lab conversions, grid index tables and
// fixed-point interpolation over a profile's byte colour table. All floating
// point is IEEE double, evaluated in the written order.
#ifndef TCM_SPECIFIED_COLOR_MATH_H
#define TCM_SPECIFIED_COLOR_MATH_H

#include <cstdint>

// Cell (lower node, 0..n-2) and weight of the upper node (in 1/65536) along
// one axis of a colour table, for one 8-bit input value.
struct GridIndexEntry {
  uint32_t index;
  uint32_t frac;
};

void XYZToLab(const double *xyz, double *lab, const double *whitePoint);
void LabToXYZ(const double *lab, double *xyz, const double *whitePoint);

// The 3x3 inversion of a destination matrix, InvertMatrix3, is in
// profile/profile_rules.h: a matrix it cannot invert refuses the side.

// n grid points per axis, 2 to 255.
void BuildGridIndex(uint32_t n, GridIndexEntry *table);

// Values in 8.8 fixed point (0..65280), weight 0..65536.
uint32_t Lerp16(uint32_t a, uint32_t b, uint32_t w);

// Interpolate a byte colour table; s holds the per-axis strides in entries.
// Three or four outputs take the SSE2 form when ActiveSimdLevel()
// (api/simd_level.h) reaches kSimdSse2; it gives the plain form's bytes.
void InterpTrilinear(const uint32_t *index, const uint32_t *fracVec,
                     const int32_t *s, const uint8_t *table, int outCount,
                     uint8_t *out);
void InterpQuadrilinear(const uint32_t *index, const uint32_t *fracVec,
                        const int32_t *s, const uint8_t *table, int outCount,
                        uint8_t *out);

// The SIMD level whose interpolators run at `level`: the highest level at or
// below it that has interpolators of its own.
int InterpolatorSimdLevel(int level);

#endif  // TCM_SPECIFIED_COLOR_MATH_H
