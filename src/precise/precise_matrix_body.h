// The arithmetic of a curves-matrix-curves precise world
// (core/precise_block.h's PreciseMatrixTables) that does not depend on the
// instruction set: a channel's linear sum to its output byte. The scalar
// kernels, the SSE4.1 ones (precise_sse41.h, the same steps in lanes) and
// the creation's own levels (precise_matrix.cpp) all use it.
#ifndef TCM_PRECISE_PRECISE_MATRIX_BODY_H
#define TCM_PRECISE_PRECISE_MATRIX_BODY_H

#include <cstdint>
#include <cstring>

#include "core/precise_block.h"

namespace precise_matrix {

inline int32_t ClampLinear(int32_t sum) {
  if (sum < 0) return 0;
  return sum < kPreciseLinearMax ? sum : kPreciseLinearMax;
}

// The bits of a clamped sum as a float: exact, as the sum is below 2^24.
// Its exponent and top mantissa bits are a logarithmic bucket index.
inline uint32_t FloatBits(int32_t clamped) {
  const float f = static_cast<float>(clamped);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

inline int32_t BucketOf(const PreciseMatrixTables &t, uint32_t bits) {
  const int32_t bucket =
      static_cast<int32_t>(bits >> t.indexShift) - t.indexBase;
  return bucket > 0 ? bucket : 0;
}

// An output entry's result for the position `low` within its bucket.
inline uint8_t EntryLevel(uint32_t entry, uint32_t low) {
  return static_cast<uint8_t>(entry >> (low >= (entry >> 16) ? 8 : 0));
}

// Output channel j for the linear sum `sum` (unclamped).
inline uint8_t Level(const PreciseMatrixTables &t, int j, int32_t sum) {
  const uint32_t bits = FloatBits(ClampLinear(sum));
  return EntryLevel(t.out[j][BucketOf(t, bits)], bits & t.lowMask);
}

}  // namespace precise_matrix

#endif  // TCM_PRECISE_PRECISE_MATRIX_BODY_H
