// The 16-bit tables of a curves-matrix-curves world (core/precise_block16.h's
// PreciseMatrixTables16): each source curve at every 16-bit value, each
// destination curve's inverse at knots spaced evenly in the logarithm of the
// linear value, both swept along their rising inputs (PreciseCurveSweep)
// rather than evaluated one by one, and the composed matrix and offset in
// fixed point.
#include <cmath>

#include "api/memory.h"
#include "precise/precise_curve.h"
#include "precise/precise_matrix.h"
#include "precise/precise_side.h"

namespace {

constexpr int kRgb = 3;
constexpr uint32_t kSamples = 65536;
constexpr double kSampleMax = 65535.0;
// An output knot's unit: 1/65536 of a 16-bit step.
constexpr double kKnotScale = 65535.0 * 65536.0;
constexpr uint32_t kKnotsPerOctave = 1u << kPreciseMatrixOutBits;
// No unit finer than 2^-62 (the unit of a curve that is 0 over a whole bit
// length, which then never sets a pixel's unit).
constexpr int32_t kFinestFraction = 62;
// Mantissas (inputs, offsets) and matrix entries below 2^29 in magnitude,
// the matrix in units of at most 2^-32: each product below 2^58, an offset
// times 2^matrixFraction below 2^61, every sum below 2^62.
constexpr int kMantissaBits = 29;
constexpr int32_t kFinestMatrixFraction = 32;
// Source curve values are held within +-2^24 (a curve beyond it has no
// curves-matrix-curves world: its 8-bit sums would leave their range).
constexpr double kValueLimit = 16777216.0;
// At most this many octaves of output knots below the top one's end.
constexpr int32_t kMostOctaves = 60;
// The knots end, going down, below an octave whose start the inverse takes
// within kFloorSteps of its value at 0 (16-bit steps), or from whose start
// down to 0 the inverse is a straight line to within kLinearSteps at
// kLinearChecks - 1 points (a linear toe, a linear curve).
constexpr double kFloorSteps = 1.0 / 16;
constexpr double kLinearSteps = 1.0 / 64;
constexpr int kLinearChecks = 8;

// The finest unit exponent x (at most kFinestFraction) at which every value
// up to `largest` in magnitude stays below 2^bits: largest < 2^e, x = bits -
// e.
int32_t fractionFor(double largest, int bits) {
  if (!(largest > 0.0)) return kFinestFraction;
  int exponent;
  std::frexp(largest, &exponent);
  const int32_t x = bits - exponent;
  return x < kFinestFraction ? x : kFinestFraction;
}

// std::floor of y as an integer, for |y| below 2^31 (a mantissa and a half):
// the truncation, one less where it rounded up.
int32_t floorOf(double y) {
  const int32_t t = static_cast<int32_t>(y);
  return t - (static_cast<double>(t) > y ? 1 : 0);
}

// The first channel of `side` whose curve is channel c's.
int sharedChannel(const PreciseSide *side, int c) {
  for (int k = 0; k < c; ++k)
    if (PreciseCurvesEqual(*PreciseShaperCurve(side, k),
                           *PreciseShaperCurve(side, c)))
      return k;
  return c;
}

uint32_t outputWords(int32_t low, int32_t top) {
  return 2 + static_cast<uint32_t>(top - low) * kKnotsPerOctave;
}

// The octaves of output knots of destination channel j, in linear values
// scaled by *scale: the top one ends at 2^top, where the inverse reaches 1
// (the curve's linear value at device value 1 times the scale).
void octavesOf(const PreciseSide *destination, int j, int32_t *low,
               int32_t *top, double *scale) {
  double end = 1.0;
  PreciseShaperValue(destination, j, 1.0, &end);
  int exponent = 0;
  const double m = end > 0.0 ? std::frexp(end, &exponent) : 0.5;
  *top = m == 0.5 ? exponent - 1 : exponent;
  *scale = end > 0.0 ? std::ldexp(1.0, *top) / end : 1.0;
  const PreciseCurve &curve = *PreciseShaperCurve(destination, j);
  const double s = *scale;
  const double atZero = PreciseCurveInverse(curve, 0.0) * kSampleMax;
  int32_t e = *top - 1;
  for (; e > *top - kMostOctaves; --e) {
    const double start = std::ldexp(1.0, e);
    const double rise =
        PreciseCurveInverse(curve, start / s) * kSampleMax - atZero;
    if (rise <= kFloorSteps) break;
    bool linear = true;
    for (int k = 1; k < kLinearChecks && linear; ++k) {
      const double at =
          PreciseCurveInverse(curve, start * k / kLinearChecks / s) *
          kSampleMax;
      linear =
          std::fabs(at - atZero - rise * k / kLinearChecks) <= kLinearSteps;
    }
    if (linear) break;
  }
  *low = e;
}

// Channel c's input knots at pool word `at`: the source curve at u / 65535
// for every u, each bit length's values as mantissas in the finest unit
// they fit. `values` holds kSamples doubles.
void fillInput(const PreciseCurve &curve, double *values, int32_t *fraction,
               int32_t *pool) {
  PreciseCurveSweep sweep(curve, false);
  for (uint32_t u = 0; u < kSamples; ++u) {
    // std::fmin(std::fmax(v, -limit), limit), NaN to -limit, without the
    // calls.
    const double v = sweep(u / kSampleMax);
    values[u] = !(v >= -kValueLimit) ? -kValueLimit
                : v > kValueLimit    ? kValueLimit
                                     : v;
  }
  for (int s = 0; s < kPrecise16Lengths; ++s) {
    const uint32_t first = s ? 1u << (s - 1) : 0, end = s ? 1u << s : 1;
    double largest = 0.0;
    for (uint32_t u = first; u < end; ++u) {
      const double magnitude = std::fabs(values[u]);
      if (magnitude > largest) largest = magnitude;
    }
    fraction[s] = fractionFor(largest, kMantissaBits);
    // A power of two: the product is exactly ldexp's.
    const double scale = std::ldexp(1.0, fraction[s]);
    for (uint32_t u = first; u < end; ++u)
      pool[u] = floorOf(values[u] * scale + 0.5);
  }
}

// Output knots of a destination curve: its inverse at 0, at 2^e (1 + i /
// 2^kPreciseMatrixOutBits) for each octave e from low to top - 1, and at
// 2^top, each linear value divided by `scale`.
void fillOutput(const PreciseCurve &curve, int32_t low, int32_t top,
                double scale, uint32_t *pool) {
  PreciseCurveSweep sweep(curve, true);
  const auto knot = [&sweep, scale](double linear) {
    const double v = std::floor(sweep(linear / scale) * kKnotScale + 0.5);
    return static_cast<uint32_t>(std::fmin(std::fmax(v, 0.0), kKnotScale));
  };
  uint32_t n = 0;
  pool[n++] = knot(0.0);
  for (int32_t e = low; e < top; ++e) {
    const double octave = std::ldexp(1.0, e);  // exact products
    for (uint32_t i = 0; i < kKnotsPerOctave; ++i)
      pool[n++] = knot((1.0 + i / double{kKnotsPerOctave}) * octave);
  }
  pool[n] = knot(std::ldexp(1.0, top));
}

}  // namespace

void PlanPreciseMatrixTables16(const PreciseSide *source,
                               const PreciseSide *destination,
                               PreciseMatrix16Layout *layout) {
  uint32_t words = 0;
  for (int c = 0; c < kRgb; ++c) {
    layout->inShared[c] = sharedChannel(source, c);
    if (layout->inShared[c] == c) words += kSamples;
  }
  for (int j = 0; j < kRgb; ++j) {
    const int k = layout->outShared[j] = sharedChannel(destination, j);
    if (k == j) {
      octavesOf(destination, j, &layout->outLow[j], &layout->outTop[j],
                &layout->outScale[j]);
      words += outputWords(layout->outLow[j], layout->outTop[j]);
    } else {
      layout->outLow[j] = layout->outLow[k];
      layout->outTop[j] = layout->outTop[k];
      layout->outScale[j] = layout->outScale[k];
    }
  }
  layout->poolWords = words;
}

bool FillPreciseMatrixTables16(const PreciseSide *source,
                               const PreciseSide *destination,
                               const PreciseLinearMap &map,
                               const PreciseMatrix16Layout &layout,
                               PreciseMatrixTables16 *tables) {
  double *values =
      static_cast<double *>(AllocScratch(sizeof(double) * kSamples));
  if (!values) return false;
  // The pool's words are int32_t for the input, uint32_t for the output.
  int32_t *inPool = const_cast<int32_t *>(MatrixInputPool16(*tables));
  uint32_t *outPool = const_cast<uint32_t *>(MatrixOutputPool16(*tables));
  uint32_t next = 0;
  for (int c = 0; c < kRgb; ++c) {
    const int k = layout.inShared[c];
    if (k == c) {
      tables->inKnots[c] = next;
      fillInput(*PreciseShaperCurve(source, c), values, tables->inFraction[c],
                inPool + next);
      next += kSamples;
    } else {
      tables->inKnots[c] = tables->inKnots[k];
      for (int s = 0; s < kPrecise16Lengths; ++s)
        tables->inFraction[c][s] = tables->inFraction[k][s];
    }
  }
  FreeScratch(values);

  // The map with each output row scaled as the knots are.
  double matrix[9], offset[3];
  for (int j = 0; j < kRgb; ++j) {
    for (int c = 0; c < kRgb; ++c)
      matrix[3 * j + c] = map.matrix[3 * j + c] * layout.outScale[j];
    offset[j] = map.offset[j] * layout.outScale[j];
  }
  double largest = 0.0, largestOffset = 0.0;
  for (double m : matrix) largest = std::fmax(largest, std::fabs(m));
  for (double o : offset)
    largestOffset = std::fmax(largestOffset, std::fabs(o));
  int32_t matrixFraction = fractionFor(largest, kMantissaBits);
  if (matrixFraction > kFinestMatrixFraction)
    matrixFraction = kFinestMatrixFraction;
  tables->matrixFraction = matrixFraction;
  for (int j = 0; j < kRgb; ++j)
    for (int c = 0; c < kRgb; ++c)
      tables->matrix[j][c] = static_cast<int32_t>(
          std::floor(std::ldexp(matrix[3 * j + c], matrixFraction) + 0.5));
  tables->offsetFraction = fractionFor(largestOffset, kMantissaBits);
  for (int j = 0; j < kRgb; ++j)
    tables->offset[j] = static_cast<int32_t>(
        std::floor(std::ldexp(offset[j], tables->offsetFraction) + 0.5));

  for (int j = 0; j < kRgb; ++j) {
    const int k = layout.outShared[j];
    tables->outLow[j] = layout.outLow[j];
    tables->outTop[j] = layout.outTop[j];
    if (k == j) {
      tables->outKnots[j] = next;
      fillOutput(*PreciseShaperCurve(destination, j), layout.outLow[j],
                 layout.outTop[j], layout.outScale[j], outPool + next);
      next += outputWords(layout.outLow[j], layout.outTop[j]);
    } else {
      tables->outKnots[j] = tables->outKnots[k];
    }
  }
  tables->poolWords = next;
  return true;
}
