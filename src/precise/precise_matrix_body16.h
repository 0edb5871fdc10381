// The arithmetic of a curves-matrix-curves precise world at 16 bits
// (core/precise_block16.h's PreciseMatrixTables16): a pixel's input
// coordinates to its three 16-bit results, in integers and without
// branches. The kernels of every instruction set (precise_walk16_inl.h) run
// it as it stands, from a Kernel prepared once per match.
#ifndef TCM_PRECISE_PRECISE_MATRIX_BODY16_H
#define TCM_PRECISE_PRECISE_MATRIX_BODY16_H

#include <cstdint>

#include "core/buffer_walk.h"
#include "core/precise_block16.h"

namespace precise_matrix16 {

// Bits of the knot's index within its octave and of the place, below an
// octave's top bit.
constexpr int kOctaveBits = kPreciseMatrixOutBits + kPreciseMatrixPositionBits;
// Pixel units are at most 62 + 32; offsets are shifted by at most that much
// less their own fraction.
constexpr int kOffsetShifts = 64;

// The tables as one match reads them: each channel's knots by address, the
// matrix widened, and output j's offset term (offset[j] shifted right by d,
// at most 31, times 2^matrixFraction) for each d = offsetFraction - X of a
// pixel's unit X.
struct Kernel {
  const int32_t *in[3];
  const int32_t *fraction[3];
  // fraction[c] for the lengths 1..16 as bytes (each 4..62), for a 16-entry
  // byte lookup.
  uint8_t lengthFraction[3][16];
  const uint32_t *knots[3];
  int64_t matrix[3][3];
  int32_t matrixFraction;
  int32_t offset[3];
  int32_t offsetFraction;
  // matrixFraction + outLow[j]: a pixel's sum of unit X has its octave
  // outLow[j] at bit X + lowBit[j].
  int32_t lowBit[3];
  // (outTop[j] - outLow[j]) << kOctaveBits: the first position past the
  // knots, and the last knot's index.
  int64_t topPosition[3];
  uint32_t lastIndex[3];
  int64_t offsetTerm[kOffsetShifts][3];
};

inline void PrepareKernel(const PreciseMatrixTables16 &t, Kernel *k) {
  const int32_t *pool = MatrixInputPool16(t);
  for (int c = 0; c < 3; ++c) {
    k->in[c] = pool + t.inKnots[c];
    k->fraction[c] = t.inFraction[c];
    for (int s = 1; s < kPrecise16Lengths; ++s)
      k->lengthFraction[c][s - 1] = static_cast<uint8_t>(t.inFraction[c][s]);
  }
  for (int j = 0; j < 3; ++j) {
    k->knots[j] = MatrixOutputPool16(t) + t.outKnots[j];
    for (int c = 0; c < 3; ++c) k->matrix[j][c] = t.matrix[j][c];
    k->offset[j] = t.offset[j];
    k->lowBit[j] = t.matrixFraction + t.outLow[j];
    const int32_t octaves = t.outTop[j] - t.outLow[j];
    k->topPosition[j] = int64_t{octaves} << kOctaveBits;
    k->lastIndex[j] = static_cast<uint32_t>(octaves) << kPreciseMatrixOutBits;
  }
  k->matrixFraction = t.matrixFraction;
  k->offsetFraction = t.offsetFraction;
  for (int d = 0; d < kOffsetShifts; ++d)
    for (int j = 0; j < 3; ++j)
      k->offsetTerm[d][j] = int64_t{t.offset[j] >> (d < 31 ? d : 31)} *
                            (int64_t{1} << t.matrixFraction);
}

// The bit length of v (0..65535): bit 0 of 2v + 1's top bit, so that 0 has
// length 0 without a test.
TCM_ALWAYS_INLINE int32_t BitLength16(uint32_t v) {
  return 31 ^ __builtin_clz(2 * v + 1);
}

// Output j of the linear sum `sum`, whose unit is 2^-X with X + lowBit[j]
// given as `low`: the knots around it interpolated at its place, rounded
// half up (a knot is in 1/65536 of a 16-bit step, the place in
// 1/2^kPreciseMatrixPositionBits). The sum's top bit b gives its octave
// b - low above outLow[j] and, below it, the knot's index and the place
// (`position`, the octave's knots one after the other); a sum at or below 0
// reads knot 0, one below outLow[j] lies between knots 0 and 1 at sum /
// 2^low, one at or past the last octave gives the last knot.
TCM_ALWAYS_INLINE uint32_t OutputLevel(const Kernel &k, int j, int64_t sum,
                                       int32_t low) {
  constexpr int kPlace = kPreciseMatrixPositionBits;
  const uint64_t positive = sum > 0 ? static_cast<uint64_t>(sum) : 0;
  const int32_t top = 63 ^ __builtin_clzll(positive | 1);
  // The octave above outLow[j]; -1 (below it, at place 0) for no sum.
  const int32_t octave = positive ? top - low : -1;
  // The sum with its top bit at bit 63.
  const uint64_t n = positive << (63 - top);
  const int64_t position =
      octave * (int64_t{1} << kOctaveBits) +
      static_cast<int64_t>(n >> (63 - kOctaveBits) &
                           ((uint64_t{1} << kOctaveBits) - 1));
  uint32_t index = 1 + static_cast<uint32_t>(position >> kPlace);
  uint64_t place = static_cast<uint64_t>(position) & ((1u << kPlace) - 1);
  if (position >= k.topPosition[j]) {
    index = k.lastIndex[j];
    place = uint64_t{1} << kPlace;
  }
  if (octave < 0) {
    // sum / 2^low in 1/2^kPlace: n >> (63 - top + low - kPlace), which is at
    // least 48; n >> 32 is below 2^32, so shifts to 63 give 0 where that is
    // 64 or more.
    const int32_t shift = 31 - kPlace - octave;
    index = 0;
    place = (n >> 32) >> (shift < 63 ? shift : 63);
  }
  const uint32_t lower = k.knots[j][index], upper = k.knots[j][index + 1];
  const int64_t v =
      static_cast<int64_t>(uint64_t{lower} << kPlace) +
      (int64_t{upper} - int64_t{lower}) * static_cast<int64_t>(place) +
      (int64_t{1} << (kPlace + 15));
  return static_cast<uint32_t>(v >> (kPlace + 16));
}

// The three results of the input coordinates u[0..2] (each 0..65535): the
// three mantissas and the offsets to the finest unit X that the largest
// fits (each shifted right by its fraction less X, at most 58: below 2^29
// in magnitude, a mantissa shifted by 31 or more is 0 or -1 either way),
// the exact sums in 64 bits, in units of 2^-(X + matrixFraction).
TCM_ALWAYS_INLINE void Levels(const Kernel &k, const uint32_t *u,
                              uint32_t *level) {
  int64_t mantissa[3];
  int32_t fraction[3];
  int32_t finest = k.offsetFraction;
  for (int c = 0; c < 3; ++c) {
    mantissa[c] = k.in[c][u[c]];
    fraction[c] = k.fraction[c][BitLength16(u[c])];
    finest = fraction[c] < finest ? fraction[c] : finest;
  }
  for (int c = 0; c < 3; ++c) mantissa[c] >>= fraction[c] - finest;
  const int64_t *offset = k.offsetTerm[k.offsetFraction - finest];
  for (int j = 0; j < 3; ++j) {
    const int64_t sum = k.matrix[j][0] * mantissa[0] +
                        k.matrix[j][1] * mantissa[1] +
                        k.matrix[j][2] * mantissa[2] + offset[j];
    level[j] = OutputLevel(k, j, sum, finest + k.lowBit[j]);
  }
}

}  // namespace precise_matrix16

#endif  // TCM_PRECISE_PRECISE_MATRIX_BODY16_H
