// One-dimensional curves of a profile at full precision: curveType ("curv",
// any entry count) and parametricCurveType ("para", function types 0 to 4),
// evaluated in double on 0..1, and their inverses.
#ifndef TCM_PRECISE_PRECISE_CURVE_H
#define TCM_PRECISE_PRECISE_CURVE_H

#include <cstdint>

#include "profile/profile_rules.h"

constexpr uint32_t kInverseBuckets = 1024;

enum PreciseCurveKind : uint8_t {
  kCurveIdentity,
  kCurveTable,       // `count` samples at even steps of the input
  kCurveParametric,  // ICC function `functionType` with g a b c d e f
};

struct PreciseCurve {
  PreciseCurveKind kind;
  uint8_t functionType;
  // Inverse of a parametric curve: in closed form, or through `inverse`
  // (samples of the curve, made monotone) when the parameters allow none.
  bool analyticInverse;
  bool descending;
  double params[kParaMaxParams];
  uint32_t count;
  double *table;  // scratch block, `count` values, null for other kinds
  // Samples rising from first to last (negated for a descending curve),
  // then kInverseBuckets + 1 indexes: the first sample at or above each of
  // kInverseBuckets even steps from the lowest to the highest. One scratch
  // block, or null.
  double *inverse;
  uint32_t inverseCount;
};

// x limited to 0..1; not a number gives 0. Colour tables and sampled
// curves clamp their inputs so.
inline double Clamp01(double x) {
  if (!(x > 0.0)) return 0.0;
  return x < 1.0 ? x : 1.0;
}

// Reads the curve element of at most `size` bytes at `element` (a whole
// curve tag, or one element of a lutAtoBType / lutBtoAType tag), checked by
// the profile rules' CheckCurveTag. False when it is malformed or memory ran
// out; the curve then owns nothing.
bool ReadPreciseCurve(const uint8_t *element, uint32_t size,
                      PreciseCurve *curve);
// A sampled curve from `count` (2 or more) big-endian uint16 entries, as the
// tables of lut16Type hold them, or bytes (lut8Type).
bool PreciseCurveFromTable16(const uint8_t *entries, uint32_t count,
                             PreciseCurve *curve);
bool PreciseCurveFromTable8(const uint8_t *entries, PreciseCurve *curve);
void FreePreciseCurve(PreciseCurve *curve);

// Makes the curve ready for PreciseCurveInverse. False when memory ran out.
bool PreparePreciseCurveInverse(PreciseCurve *curve);

// The curve at x. A sampled curve clamps x to 0..1; the identity and the
// parametric functions take any x, as Little CMS's floating-point pipeline
// evaluates them (a lutAtoBType's B curves after its matrix see values
// beyond 0..1, which the destination must get as they are).
double PreciseCurveValue(const PreciseCurve &curve, double x);
// The smallest x in 0..1 whose value reaches y (ascending curves; the
// largest for descending ones); clamped to 0..1.
double PreciseCurveInverse(const PreciseCurve &curve, double y);
// For a curve made ready for its inverse that does not descend: the rising
// function PreciseCurveInverse inverts, at x (clamped to 0..1), so that
// PreciseCurveInverse(y) >= x exactly where y >= this value (the samples
// made monotone, for a curve inverted through them). False, with *value
// untouched, for a descending curve.
bool PreciseCurveRisingValue(const PreciseCurve &curve, double x,
                             double *value);

// Whether two curves are the same function: the same kind, parameters and
// samples.
bool PreciseCurvesEqual(const PreciseCurve &a, const PreciseCurve &b);

// Powers y^p (y > 0) of a run of bases each close to the one before, as a
// curve swept along rising inputs gives them: from the last base a at which
// std::pow was taken, y^p = a^p (1 + r)^p with r = (y - a) / a, summed as the
// binomial series to r^5, within 2^-46 of (1 + r)^p relative while |r|
// stays below a step chosen for p; beyond it std::pow anew.
class PrecisePowerSweep {
 public:
  explicit PrecisePowerSweep(double p);
  double operator()(double y);

 private:
  static constexpr int kTerms = 5;
  double coefficient_[kTerms];
  double p_;
  double step_;
  double anchor_ = 0.0;
  double anchorPower_ = 0.0;
};

// A curve (PreciseCurveValue) or its inverse (PreciseCurveInverse, of a curve
// made ready for it) at a run of inputs, each rising from or close to the
// one before, without the cost of std::pow at each. Sampled curves and
// inverses through samples give exactly the single evaluations' values;
// parametric ones agree with them to within 2^-44 relative (their powers
// through PrecisePowerSweep).
class PreciseCurveSweep {
 public:
  PreciseCurveSweep(const PreciseCurve &curve, bool inverse);
  double operator()(double v);

 private:
  double forward(double x);
  double backward(double y);
  const PreciseCurve &curve_;
  bool inverse_;
  PrecisePowerSweep power_;
  // A parametric inverse's values at 0 and 1, and the linear value at
  // which its power piece starts (types 3 and 4).
  double atZero_ = 0.0, atOne_ = 0.0, pieceStart_ = 0.0;
  // The last bracket of an inverse through samples.
  uint32_t lower_ = 0;
};

#endif  // TCM_PRECISE_PRECISE_CURVE_H
