// Curves at full precision. A sampled curve is the straight-line
// interpolation of its entries; a parametric one is the ICC function itself.
// Specified worlds evaluate the same tags their own way, whose edge cases
// their bytes keep (specified/matrix_trc.cpp); both parse them with the
// profile rules' CheckCurveTag and ReadParaParams.
//
// curveType ("curv"): 0 type, 4 reserved, 8 entry count n, 12 n x uint16.
//   n = 0 is the identity, n = 1 a u8Fixed8 gamma, otherwise samples.
// parametricCurveType ("para"): 0 type, 4 reserved, 8 function type (uint16),
//   10 reserved, 12 the function's s15Fixed16 parameters g, a, b, c, d, e, f.
#include "precise/precise_curve.h"

#include <cmath>

#include "api/memory.h"
#include "profile/byte_order.h"
#include "profile/profile_rules.h"

namespace {

constexpr double kGammaUnit = 256.0;  // u8Fixed8
constexpr double kEntry16Max = 65535.0;
constexpr double kEntry8Max = 255.0;
constexpr uint32_t kLut8Entries = 256;
// Below this slope a parametric segment counts as flat (as Little CMS
// decides it), so that no division by a vanishing slope takes place.
constexpr double kFlatSlope = 0.0001;
// Samples of a parametric curve that has no closed-form inverse.
constexpr uint32_t kInverseSamples = 4097;
// Curve values are kept within +-kValueLimit (NaN becomes 0): a parametric
// function of a damaged profile can overflow, and what follows a curve must
// only ever see finite numbers.
constexpr double kValueLimit = 1.0e9;

double limitedValue(double v) {
  if (!(v == v)) return 0.0;
  if (v > kValueLimit) return kValueLimit;
  return v < -kValueLimit ? -kValueLimit : v;
}

// The power term; a base that is not positive gives 0.
double powerOf(double base, double g) {
  return base > 0.0 ? std::pow(base, g) : 0.0;
}

// Below this distance from 1 a gamma is 1 (as Little CMS decides it).
constexpr double kUnitGamma = 0.0001;

// The ICC function at any x, as Little CMS evaluates it beyond 0..1: a
// gamma of 1 passes negative values through, other gammas give 0 there;
// the linear pieces of types 3 and 4 go on below d.
double evalParametric(const PreciseCurve &curve, double x) {
  const double *p = curve.params;
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5],
               f = p[6];
  switch (curve.functionType) {
    case 0:
      if (x > 0.0) return std::pow(x, g);
      return std::fabs(g - 1.0) < kUnitGamma ? x : 0.0;
    case 1:
      if (std::fabs(a) < kFlatSlope) return 0.0;
      return x >= -b / a ? powerOf(a * x + b, g) : 0.0;
    case 2:
      if (std::fabs(a) < kFlatSlope) return c;
      return x >= -b / a ? powerOf(a * x + b, g) + c : c;
    case 3:
      return x >= d ? powerOf(a * x + b, g) : c * x;
    default:
      return x >= d ? powerOf(a * x + b, g) + e : c * x + f;
  }
}

double evalTable(const double *table, uint32_t count, double x) {
  const double position = x * (count - 1);
  uint32_t i = static_cast<uint32_t>(position);
  if (i >= count - 1) i = count - 2;
  const double t = position - i;
  return table[i] + t * (table[i + 1] - table[i]);
}

const uint32_t *bucketsOf(const PreciseCurve &curve) {
  return reinterpret_cast<const uint32_t *>(curve.inverse + curve.inverseCount);
}

// The inverse of y (already negated for a descending curve) between the
// rising samples lo and lo + 1, where r[lo] < y <= r[lo + 1].
double inverseWithin(const PreciseCurve &curve, uint32_t lo, double y) {
  const double *r = curve.inverse;
  const double t = (y - r[lo]) / (r[lo + 1] - r[lo]);
  return Clamp01((lo + t) / (curve.inverseCount - 1));
}

// The smallest x whose straight-line interpolation of the rising samples
// reaches y: the first sample at or above y, searched between the bounds of
// y's bucket.
double invertTable(const PreciseCurve &curve, double y) {
  const double *r = curve.inverse;
  const uint32_t count = curve.inverseCount;
  if (curve.descending) y = -y;
  if (!(y > r[0])) return 0.0;
  if (y > r[count - 1]) return 1.0;
  const double low = r[0], span = r[count - 1] - r[0];
  const double q = (y - low) / span * kInverseBuckets;
  const uint32_t b =
      q < kInverseBuckets ? static_cast<uint32_t>(q) : kInverseBuckets - 1;
  const uint32_t *first = bucketsOf(curve);
  // r[lo] < y <= r[hi]; the bucket's bounds, or the whole table should
  // rounding have put y in a neighbouring bucket.
  uint32_t lo = first[b] > 0 ? first[b] - 1 : 0;
  uint32_t hi = first[b + 1];
  if (!(r[lo] < y)) lo = 0;
  if (!(r[hi] >= y)) hi = count - 1;
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (r[mid] >= y)
      hi = mid;
    else
      lo = mid;
  }
  return inverseWithin(curve, lo, y);
}

// The closed-form inverse of an ascending parametric curve, for y strictly
// between the curve's values at 0 and at 1.
double invertParametric(const PreciseCurve &curve, double y) {
  const double *p = curve.params;
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5],
               f = p[6];
  switch (curve.functionType) {
    case 0:
      return std::pow(y, 1.0 / g);
    case 1:
      return (std::pow(y, 1.0 / g) - b) / a;
    case 2:
      return (powerOf(y - c, 1.0 / g) - b) / a;
    case 3: {
      if (y >= powerOf(a * d + b, g)) return (std::pow(y, 1.0 / g) - b) / a;
      return c > 0.0 && y / c < d ? y / c : d;
    }
    default: {
      if (y >= powerOf(a * d + b, g) + e)
        return (powerOf(y - e, 1.0 / g) - b) / a;
      return c > 0.0 && (y - f) / c < d ? (y - f) / c : d;
    }
  }
}

// Whether invertParametric is the inverse: the function rises over 0..1 in
// each piece, and the piece above d starts no lower than the one below ends.
bool hasAnalyticInverse(const PreciseCurve &curve) {
  const double *p = curve.params;
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5],
               f = p[6];
  if (!(g > 0.0)) return false;
  switch (curve.functionType) {
    case 0:
      return true;
    case 1:
    case 2:
      return a >= kFlatSlope;
    case 3:
      return a >= kFlatSlope && c >= 0.0 && c * d <= powerOf(a * d + b, g);
    default:
      return a >= kFlatSlope && c >= 0.0 &&
             c * d + f <= powerOf(a * d + b, g) + e;
  }
}

double *allocDoubles(uint32_t count) {
  return static_cast<double *>(AllocScratch(sizeof(double) * count));
}

}  // namespace

bool ReadPreciseCurve(const uint8_t *element, uint32_t size,
                      PreciseCurve *curve) {
  *curve = PreciseCurve{};
  CurveLayout layout;
  if (CheckCurveTag(element, size, &layout) != RuleReason::kAccepted)
    return false;
  if (layout.parametric) {
    curve->kind = kCurveParametric;
    curve->functionType = static_cast<uint8_t>(layout.functionType);
    // Parameters a function does not use keep values that make its pieces
    // vanish: a = 1, the rest 0.
    curve->params[1] = 1.0;
    ReadParaParams(element, layout, curve->params);
    return true;
  }
  const uint32_t count = layout.count;
  if (count == 0) {
    curve->kind = kCurveIdentity;
    return true;
  }
  if (count == 1) {
    // A gamma is the parametric function of type 0.
    curve->kind = kCurveParametric;
    curve->functionType = 0;
    curve->params[0] = ReadBE16(element + kCurveEntriesOffset) / kGammaUnit;
    return true;
  }
  return PreciseCurveFromTable16(element + kCurveEntriesOffset, count, curve);
}

bool PreciseCurveFromTable16(const uint8_t *entries, uint32_t count,
                             PreciseCurve *curve) {
  *curve = PreciseCurve{};
  if (count < 2) return false;
  double *table = allocDoubles(count);
  if (!table) return false;
  for (uint32_t i = 0; i < count; ++i)
    table[i] = ReadBE16(entries + 2 * size_t{i}) / kEntry16Max;
  curve->kind = kCurveTable;
  curve->count = count;
  curve->table = table;
  return true;
}

bool PreciseCurveFromTable8(const uint8_t *entries, PreciseCurve *curve) {
  *curve = PreciseCurve{};
  double *table = allocDoubles(kLut8Entries);
  if (!table) return false;
  for (uint32_t i = 0; i < kLut8Entries; ++i)
    table[i] = entries[i] / kEntry8Max;
  curve->kind = kCurveTable;
  curve->count = kLut8Entries;
  curve->table = table;
  return true;
}

void FreePreciseCurve(PreciseCurve *curve) {
  FreeScratch(curve->table);
  FreeScratch(curve->inverse);
  *curve = PreciseCurve{};
}

bool PreparePreciseCurveInverse(PreciseCurve *curve) {
  if (curve->kind == kCurveIdentity || curve->inverse) return true;
  if (curve->kind == kCurveParametric && hasAnalyticInverse(*curve)) {
    curve->analyticInverse = true;
    return true;
  }
  // Samples (the curve's own, or the function's at kInverseSamples points),
  // rising from first to last: negated when the curve falls, then made
  // monotone.
  const uint32_t count =
      curve->kind == kCurveTable ? curve->count : kInverseSamples;
  double *r = static_cast<double *>(AllocScratch(
      sizeof(double) * count + sizeof(uint32_t) * (kInverseBuckets + 1)));
  if (!r) return false;
  for (uint32_t i = 0; i < count; ++i)
    r[i] = curve->kind == kCurveTable
               ? curve->table[i]
               : limitedValue(evalParametric(*curve, i / double(count - 1)));
  const bool descending = r[count - 1] < r[0];
  for (uint32_t i = 0; i < count; ++i) {
    if (descending) r[i] = -r[i];
    if (i > 0 && r[i] < r[i - 1]) r[i] = r[i - 1];
  }
  uint32_t *first = reinterpret_cast<uint32_t *>(r + count);
  const double low = r[0], span = r[count - 1] - r[0];
  uint32_t k = 0;
  for (uint32_t b = 0; b <= kInverseBuckets; ++b) {
    const double bound = low + span * b / kInverseBuckets;
    while (k < count - 1 && r[k] < bound) ++k;
    first[b] = k;
  }
  curve->inverse = r;
  curve->inverseCount = count;
  curve->descending = descending;
  return true;
}

double PreciseCurveValue(const PreciseCurve &curve, double x) {
  switch (curve.kind) {
    case kCurveIdentity:
      return limitedValue(x);
    case kCurveTable:
      return evalTable(curve.table, curve.count, Clamp01(x));
    default:
      return limitedValue(evalParametric(curve, limitedValue(x)));
  }
}

double PreciseCurveInverse(const PreciseCurve &curve, double y) {
  if (y != y) return 0.0;
  if (curve.kind == kCurveIdentity) return Clamp01(y);
  if (curve.inverse) return invertTable(curve, y);
  if (y <= limitedValue(evalParametric(curve, 0.0))) return 0.0;
  if (y >= limitedValue(evalParametric(curve, 1.0))) return 1.0;
  return Clamp01(invertParametric(curve, y));
}

bool PreciseCurveRisingValue(const PreciseCurve &curve, double x,
                             double *value) {
  x = Clamp01(x);
  if (curve.kind == kCurveIdentity) {
    *value = x;
    return true;
  }
  if (curve.inverse) {
    if (curve.descending) return false;
    *value = evalTable(curve.inverse, curve.inverseCount, x);
    return true;
  }
  *value = limitedValue(evalParametric(curve, x));
  return true;
}

bool PreciseCurvesEqual(const PreciseCurve &a, const PreciseCurve &b) {
  if (a.kind != b.kind || a.functionType != b.functionType ||
      a.count != b.count)
    return false;
  for (int i = 0; i < kParaMaxParams; ++i)
    if (!(a.params[i] == b.params[i])) return false;
  for (uint32_t i = 0; a.kind == kCurveTable && i < a.count; ++i)
    if (!(a.table[i] == b.table[i])) return false;
  return true;
}

namespace {

// Binomial coefficients C(p, k).
double binomial(double p, int k) {
  double c = 1.0;
  for (int i = 0; i < k; ++i) c = c * (p - i) / (i + 1);
  return c;
}

// The series' remainder, C(p, 6) r^6 and the terms after it, is kept below
// this relative to the power.
constexpr double kSeriesError = 0x1p-46;
// Never more than this from the anchor, whatever p.
constexpr double kLargestStep = 1.0 / 32;

}  // namespace

PrecisePowerSweep::PrecisePowerSweep(double p) : p_(p) {
  for (int k = 0; k < kTerms; ++k) coefficient_[k] = binomial(p, k + 1);
  // The terms fall at least as r does past k = p, so twice the first term
  // left out bounds them; it is 0 for p = 0..5, where the series ends.
  const double next = std::fabs(binomial(p, kTerms + 1));
  step_ = next > 0.0 ? std::pow(kSeriesError / (2.0 * next), 1.0 / (kTerms + 1))
                     : kLargestStep;
  if (!(step_ < kLargestStep)) step_ = kLargestStep;
}

double PrecisePowerSweep::operator()(double y) {
  const double r = (y - anchor_) / anchor_;
  if (!(std::fabs(r) <= step_)) {
    anchor_ = y;
    anchorPower_ = std::pow(y, p_);
    return anchorPower_;
  }
  double sum = coefficient_[kTerms - 1];
  for (int k = kTerms - 2; k >= 0; --k) sum = coefficient_[k] + r * sum;
  return anchorPower_ * (1.0 + r * sum);
}

PreciseCurveSweep::PreciseCurveSweep(const PreciseCurve &curve, bool inverse)
    : curve_(curve),
      inverse_(inverse),
      power_(curve.kind != kCurveParametric ? 1.0
             : inverse                      ? 1.0 / curve.params[0]
                                            : curve.params[0]) {
  if (curve.kind != kCurveParametric || !inverse || curve.inverse) return;
  atZero_ = limitedValue(evalParametric(curve, 0.0));
  atOne_ = limitedValue(evalParametric(curve, 1.0));
  const double *p = curve.params;
  const double g = p[0], a = p[1], b = p[2], d = p[4], e = p[5];
  pieceStart_ = powerOf(a * d + b, g) + (curve.functionType == 4 ? e : 0.0);
}

double PreciseCurveSweep::operator()(double v) {
  return inverse_ ? backward(v) : forward(v);
}

// evalParametric with the powers swept.
double PreciseCurveSweep::forward(double x) {
  if (curve_.kind == kCurveIdentity) return limitedValue(x);
  if (curve_.kind == kCurveTable)
    return evalTable(curve_.table, curve_.count, Clamp01(x));
  x = limitedValue(x);
  const double *p = curve_.params;
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5],
               f = p[6];
  const auto power = [this](double base) {
    return base > 0.0 ? power_(base) : 0.0;
  };
  double v;
  switch (curve_.functionType) {
    case 0:
      v = x > 0.0 ? power_(x) : (std::fabs(g - 1.0) < kUnitGamma ? x : 0.0);
      break;
    case 1:
      v = std::fabs(a) < kFlatSlope ? 0.0
          : x >= -b / a             ? power(a * x + b)
                                    : 0.0;
      break;
    case 2:
      v = std::fabs(a) < kFlatSlope ? c
          : x >= -b / a             ? power(a * x + b) + c
                                    : c;
      break;
    case 3:
      v = x >= d ? power(a * x + b) : c * x;
      break;
    default:
      v = x >= d ? power(a * x + b) + e : c * x + f;
      break;
  }
  return limitedValue(v);
}

// PreciseCurveInverse with the powers swept and, through samples, the
// bracket walked from the last one.
double PreciseCurveSweep::backward(double y) {
  if (y != y) return 0.0;
  if (curve_.kind == kCurveIdentity) return Clamp01(y);
  if (curve_.inverse) {
    const double *r = curve_.inverse;
    const uint32_t count = curve_.inverseCount;
    if (curve_.descending) y = -y;
    if (!(y > r[0])) return 0.0;
    if (y > r[count - 1]) return 1.0;
    if (r[lower_] < y) {
      while (lower_ + 2 < count && r[lower_ + 1] < y) ++lower_;
    } else {
      while (lower_ > 0 && !(r[lower_] < y)) --lower_;
    }
    return inverseWithin(curve_, lower_, y);
  }
  if (y <= atZero_) return 0.0;
  if (y >= atOne_) return 1.0;
  const double *p = curve_.params;
  const double a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  const auto power = [this](double base) {
    return base > 0.0 ? power_(base) : 0.0;
  };
  double x;
  switch (curve_.functionType) {
    case 0:
      x = power_(y);
      break;
    case 1:
      x = (power_(y) - b) / a;
      break;
    case 2:
      x = (power(y - c) - b) / a;
      break;
    case 3:
      x = y >= pieceStart_       ? (power_(y) - b) / a
          : c > 0.0 && y / c < d ? y / c
                                 : d;
      break;
    default:
      x = y >= pieceStart_             ? (power(y - e) - b) / a
          : c > 0.0 && (y - f) / c < d ? (y - f) / c
                                       : d;
      break;
  }
  return Clamp01(x);
}
