#include "support/precise_matrix_model.h"

uint8_t PreciseMatrixModelLevel(const PreciseMatrixTables &t, int j,
                                int64_t sum) {
  const int bits = 23 - int(t.indexShift);
  const int64_t s =
      sum < 0 ? 0 : (sum > kPreciseLinearMax ? kPreciseLinearMax : sum);
  uint32_t bucket = 0, position = 0;
  if (s > 0) {
    int k = 0;
    while ((s >> (k + 1)) != 0) ++k;
    const int64_t below = s - (int64_t{1} << k);  // the bits under the top
    // Those bits as the float's 23 mantissa bits: the top m the bucket.
    const int64_t mantissa = below << (23 - k);
    bucket = uint32_t(1 + (k << bits) + (mantissa >> (23 - bits)));
    position = uint32_t(mantissa & ((int64_t{1} << (23 - bits)) - 1));
  }
  const uint32_t entry = t.out[j][bucket];
  return uint8_t(position >= (entry >> 16) ? entry >> 8 : entry);
}
