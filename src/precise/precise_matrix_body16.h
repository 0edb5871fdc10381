// The arithmetic of a curves-matrix-curves precise world at 16 bits
// (core/precise_block16.h's PreciseMatrixTables16): a pixel's input
// coordinates to its three 16-bit results, in integers. The kernels of every
// instruction set (precise_walk16_inl.h) run it as it stands.
#ifndef TCM_PRECISE_PRECISE_MATRIX_BODY16_H
#define TCM_PRECISE_PRECISE_MATRIX_BODY16_H

#include <cstdint>

#include "core/buffer_walk.h"
#include "core/precise_block16.h"

namespace precise_matrix16 {

inline int BitLength(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }
inline int BitLength64(uint64_t v) { return v ? 64 - __builtin_clzll(v) : 0; }

// Output j of the linear sum `sum` in units of 2^-unit: the knots around it
// interpolated at its place, rounded half up (a knot is in 1/65536 of a
// 16-bit step, the place in 1/2^kPreciseMatrixPositionBits).
TCM_ALWAYS_INLINE uint32_t OutputLevel(const PreciseMatrixTables16 &t, int j,
                                       int64_t sum, int32_t unit) {
  constexpr int kBits = kPreciseMatrixOutBits;
  constexpr int kPlace = kPreciseMatrixPositionBits;
  const uint32_t *knots = MatrixOutputPool16(t) + t.outKnots[j];
  uint32_t index = 0;
  uint64_t place = 0;
  if (sum > 0) {
    const int length = BitLength64(static_cast<uint64_t>(sum));
    const int32_t octave = length - 1 - unit;
    if (octave >= t.outTop[j]) {
      // The last knot, as the end of the last knot's span.
      index = static_cast<uint32_t>((t.outTop[j] - t.outLow[j]) << kBits);
      place = uint64_t{1} << kPlace;
    } else if (octave < t.outLow[j]) {
      const int32_t shift = unit + t.outLow[j] - kPlace;
      place = shift >= 0 ? static_cast<uint64_t>(sum) >> shift
                         : static_cast<uint64_t>(sum) << -shift;
    } else {
      // The sum with its top bit at bit 63: the knot's bits below it, then
      // the place.
      const uint64_t n = static_cast<uint64_t>(sum) << (64 - length);
      index = 1 + static_cast<uint32_t>((octave - t.outLow[j]) << kBits) +
              static_cast<uint32_t>((n >> (63 - kBits)) & ((1u << kBits) - 1));
      place = (n >> (63 - kBits - kPlace)) & ((uint64_t{1} << kPlace) - 1);
    }
  }
  const uint32_t lower = knots[index], upper = knots[index + 1];
  const int64_t v =
      static_cast<int64_t>(uint64_t{lower} << kPlace) +
      (int64_t{upper} - int64_t{lower}) * static_cast<int64_t>(place) +
      (int64_t{1} << (kPlace + 15));
  return static_cast<uint32_t>(v >> (kPlace + 16));
}

// The three results of the input coordinates u[0..2] (each 0..65535).
TCM_ALWAYS_INLINE void Levels(const PreciseMatrixTables16 &t, const uint32_t *u,
                              uint32_t *level) {
  const int32_t *pool = MatrixInputPool16(t);
  int32_t mantissa[3], fraction[3];
  int32_t finest = t.offsetFraction;
  for (int c = 0; c < 3; ++c) {
    mantissa[c] = pool[t.inKnots[c] + u[c]];
    fraction[c] = t.inFraction[c][BitLength(u[c])];
    finest = fraction[c] < finest ? fraction[c] : finest;
  }
  for (int c = 0; c < 3; ++c) {
    const int32_t shift = fraction[c] - finest;
    mantissa[c] >>= shift < 31 ? shift : 31;
  }
  const int32_t offsetShift =
      t.offsetFraction - finest < 31 ? t.offsetFraction - finest : 31;
  const int32_t unit = finest + t.matrixFraction;
  for (int j = 0; j < 3; ++j) {
    const int64_t sum =
        int64_t{t.matrix[j][0]} * mantissa[0] +
        int64_t{t.matrix[j][1]} * mantissa[1] +
        int64_t{t.matrix[j][2]} * mantissa[2] +
        int64_t{t.offset[j] >> offsetShift} * (int64_t{1} << t.matrixFraction);
    level[j] = OutputLevel(t, j, sum, unit);
  }
}

}  // namespace precise_matrix16

#endif  // TCM_PRECISE_PRECISE_MATRIX_BODY16_H
