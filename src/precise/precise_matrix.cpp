// The tables of a curves-matrix-curves world. Each output channel's result
// is a step function of its integer linear sum L: it rises by the levels
// of every threshold th[p] <= L, where th[p] is the least L whose linear
// value L / 2^23 the destination's curve inverse takes to p + 1/2 or more
// (the level p + 1, rounded half up). The buckets of the output table are
// logarithmic in L (a float's exponent and top mantissa bits), fine where
// the curve's inverse is steep near black, and each holds at most one
// threshold position, so an entry's two results and the threshold's place
// give the step function exactly.
#include "precise/precise_matrix.h"

#include <cmath>

#include "precise/precise_matrix_body.h"

namespace {

constexpr int kRgb = 3;
constexpr int kLevels = 256;
constexpr int kSteps = kLevels - 1;  // half steps between levels
// The sums of three entries stay within int32: each entry below 2^29.
constexpr double kEntryLimit = 536870912.0;
// Mantissa bits of the bucket index tried, coarsest first. Below 8 the
// threshold's position within a bucket would not fit the entry's 16 bits.
constexpr int kMinIndexBits = 8;
// The threshold field of a bucket without a step: above every position.
constexpr uint32_t kNoStep = 0xFFFF;
constexpr int kFloatMantissaBits = 23;
constexpr int32_t kFloatExponentBias = 127;
constexpr int kOctaves = 24;

// A linear value scaled to the sums' units, rounded half up; false when it
// is not finite or beyond the entries' range.
bool scaled(double linear, int32_t *out) {
  const double v = std::floor(linear * kPreciseLinearOne + 0.5);
  if (!(std::fabs(v) < kEntryLimit)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The thresholds of one destination channel: th[p] for p = 0..254, rising.
bool thresholdsOf(const PreciseSide *destination, int channel, int32_t *th) {
  int32_t previous = 0;
  for (int p = 0; p < kSteps; ++p) {
    double y;
    if (!PreciseShaperValue(destination, channel, (p + 0.5) / kSteps, &y))
      return false;
    const double t = std::ceil(y * kPreciseLinearOne);
    // A curve whose half step lies at or below 0 would give negative sums
    // a level; one beyond the sums' range could not be reached.
    if (!(t >= 1.0) || !(t <= kPreciseLinearMax)) return false;
    th[p] =
        static_cast<int32_t>(t) > previous ? static_cast<int32_t>(t) : previous;
    previous = th[p];
  }
  return true;
}

// The level of a clamped sum: the thresholds at or below it.
int levelOf(const int32_t *th, int32_t sum) {
  int lo = 0, hi = kSteps;  // th[lo - 1] <= sum < th[hi]
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (th[mid] <= sum)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The integer sums bucket `bucket` holds, [*lo, *hi], and the shift that
// takes a sum's distance from *lo to its position within the bucket; false
// when it holds none.
bool bucketRange(int bucket, int bits, int32_t *lo, int32_t *hi, int *shift) {
  if (bucket == 0) {
    *lo = *hi = 0;
    *shift = 0;
    return true;
  }
  const int k = (bucket - 1) >> bits;  // the octave: 2^k <= sum < 2^(k+1)
  const int32_t j = (bucket - 1) & ((1 << bits) - 1);
  if (k >= bits) {
    *lo = ((int32_t{1} << bits) + j) << (k - bits);
    *hi = *lo + (int32_t{1} << (k - bits)) - 1;
    *shift = kFloatMantissaBits - k;
    return true;
  }
  // Buckets narrower than one: only those at an integer hold a sum.
  if ((j & ((1 << (bits - k)) - 1)) != 0) return false;
  *lo = *hi = (int32_t{1} << k) + (j >> (bits - k));
  *shift = 0;
  return true;
}

// One channel's output entries for index bits `bits`; false when a bucket
// holds two threshold positions.
bool fillEntries(const int32_t *th, const uint8_t *outTable, int bits,
                 uint32_t *entries) {
  const int count = 1 + (kOctaves << bits);
  int below = 0;  // thresholds at or below the bucket's first sum
  for (int bucket = 0; bucket < count; ++bucket) {
    int32_t lo, hi;
    int shift;
    if (!bucketRange(bucket, bits, &lo, &hi, &shift)) continue;
    while (below < kSteps && th[below] <= lo) ++below;
    int within = below;
    while (within < kSteps && th[within] <= hi) ++within;
    uint32_t step = kNoStep;
    if (within > below) {
      if (th[within - 1] != th[below]) return false;
      step = static_cast<uint32_t>(th[below] - lo) << shift;
    }
    entries[bucket] = uint32_t{outTable[below]} |
                      uint32_t{outTable[within]} << 8 | step << 16;
  }
  return true;
}

}  // namespace

bool FillPreciseMatrixTables(const PreciseSide *source,
                             const PreciseSide *destination,
                             const PreciseLinearMap &map,
                             const uint8_t (*inTables)[256],
                             const uint8_t (*outTables)[256],
                             PreciseMatrixTables *tables,
                             uint8_t (*levels)[256]) {
  // Each input channel's part of each linear output, per grid coordinate.
  int32_t part[kRgb][kLevels][kRgb];
  for (int c = 0; c < kRgb; ++c) {
    for (int t = 0; t < kLevels; ++t) {
      double linear;
      if (!PreciseShaperValue(source, c, t / 255.0, &linear)) return false;
      for (int j = 0; j < kRgb; ++j) {
        const double v =
            map.matrix[3 * j + c] * linear + (c == 0 ? map.offset[j] : 0.0);
        if (!scaled(v, &part[c][t][j])) return false;
      }
    }
  }
  int32_t th[kRgb][kSteps];
  for (int j = 0; j < kRgb; ++j)
    if (!thresholdsOf(destination, j, th[j])) return false;

  int bits = kMinIndexBits;
  for (;; ++bits) {
    if (bits > kPreciseMatrixMaxBits) return false;
    bool fits = true;
    for (int j = 0; j < kRgb && fits; ++j)
      fits = fillEntries(th[j], outTables[j], bits, tables->out[j]);
    if (fits) break;
  }
  tables->indexShift = static_cast<uint32_t>(kFloatMantissaBits - bits);
  tables->indexBase = (kFloatExponentBias << bits) - 1;
  tables->lowMask = (1u << (kFloatMantissaBits - bits)) - 1;

  for (int c = 0; c < kRgb; ++c)
    for (int r = 0; r < kLevels; ++r)
      for (int j = 0; j < kRgb; ++j)
        tables->in[c][r][j] = part[c][inTables[c][r]][j];
  for (int c = 0; c < kRgb; ++c)
    for (int m = 0; m < kPreciseLatticePoints; ++m)
      for (int j = 0; j < kRgb; ++j)
        tables->lattice[c][m][j] =
            part[c][m < kPreciseLatticePoints - 1 ? 16 * m : 255][j];
  for (int j = 0; j < kRgb; ++j) {
    double ends[2];
    for (int e = 0; e < 2; ++e)
      if (!PreciseShaperValue(destination, j, e, &ends[e])) return false;
    int32_t *knots = tables->knots[j];
    // Device value 0 where the curve starts, 255 where it ends, each
    // within the thresholds.
    const double first = std::floor(ends[0] * kPreciseLinearOne + 0.5);
    const double last = std::floor(ends[1] * kPreciseLinearOne + 0.5);
    knots[0] = static_cast<int32_t>(std::fmin(std::fmax(first, 0.0), th[j][0]));
    for (int p = 0; p < kSteps; ++p) knots[p + 1] = th[j][p];
    knots[kPreciseKnots - 1] = static_cast<int32_t>(
        std::fmax(std::fmin(last, kPreciseLinearMax), th[j][kSteps - 1]));
  }
  for (int t = 0; t < kLevels; ++t)
    for (int j = 0; j < kRgb; ++j)
      levels[j][t] = static_cast<uint8_t>(levelOf(
          th[j], precise_matrix::ClampLinear(part[0][t][j] + part[1][t][j] +
                                             part[2][t][j])));
  return true;
}

uint16_t PreciseMatrixLatticeValue(const PreciseMatrixTables &tables, int a,
                                   int b, int c, int k) {
  const int32_t sum = precise_matrix::ClampLinear(tables.lattice[0][a][k] +
                                                  tables.lattice[1][b][k] +
                                                  tables.lattice[2][c][k]);
  const int32_t *knots = tables.knots[k];
  constexpr int32_t kTop = 16 * 255;
  if (sum <= knots[0]) return 0;
  if (sum >= knots[kPreciseKnots - 1]) return kTop;
  // The last knot at or below the sum; the next lies above it.
  int i = 0;
  for (int step = 128; step > 0; step /= 2)
    if (i + step < kPreciseKnots - 1 && knots[i + step] <= sum) i += step;
  // Knot i stands at device value d(i) in half levels: 0, then 2i - 1, and
  // 510 for the last.
  auto half = [](int n) {
    return n == 0 ? 0 : (n == kPreciseKnots - 1 ? 510 : 2 * n - 1);
  };
  const int64_t span = int64_t{knots[i + 1]} - knots[i];
  const int64_t at = 8 * (int64_t{half(i)} * span +
                          int64_t{half(i + 1) - half(i)} * (sum - knots[i]));
  return static_cast<uint16_t>((at + span / 2) / span);
}
