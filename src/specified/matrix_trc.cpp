// Matrix/TRC profiles: the colorant tags give the matrix columns, the curve
// tags the 8-bit (and, on the source side, 16-bit) curve tables.
//
// Colorant tag (XYZType): 0 type, 4 reserved, 8 X, 12 Y, 16 Z (s15Fixed16).
// curveType ("curv"): 0 type, 4 reserved, 8 entry count n, 12 n x uint16.
//   n = 0 is the identity, n = 1 a u8Fixed8 gamma, otherwise a sampled curve.
// parametricCurveType ("para"): 0 type, 4 reserved, 8 function type (uint16),
//   10 reserved, 12 the function's s15Fixed16 parameters g, a, b, c, d, e, f.
#include "specified/matrix_trc.h"

#include <cmath>
#include <cstddef>

#include "api/memory.h"
#include "profile/byte_order.h"
#include "profile/profile.h"
#include "profile/profile_rules.h"

namespace {

constexpr int kChannels = kMatrixTrcChannels;

constexpr double kGammaUnit = 256.0;  // u8Fixed8
constexpr double kEntryMax = 65535.0;
constexpr int kTable8Entries = 256;
constexpr double kTable8Max = 255.0;
constexpr double kTable16Max = 65535.0;

// One curve tag, checked against its size.
struct Curve {
  bool parametric;
  // curv
  uint32_t count;
  const uint8_t *entries;
  // para
  int functionType;
  double params[kParaMaxParams];
};

bool parseCurve(const uint8_t *tag, uint32_t tagSize, Curve *curve) {
  *curve = Curve{};
  CurveLayout layout;
  if (CheckCurveTag(tag, tagSize, &layout) != RuleReason::kAccepted)
    return false;
  curve->parametric = layout.parametric;
  if (!layout.parametric) {
    curve->count = layout.count;
    curve->entries = tag + kCurveEntriesOffset;
    return true;
  }
  curve->functionType = layout.functionType;
  ReadParaParams(tag, layout, curve->params);
  return true;
}

// The power term of a parametric function; a negative base gives 0. The
// specified world's curves keep their own evaluation, which the bytes of
// its worlds depend on: pow(0, g) as the C library gives it, no limit on a
// parametric value, clamping to the table's scale. Its twin for precise
// worlds, with other edge cases, is precise/precise_curve.cpp.
double powerOf(double base, double g) {
  return base < 0.0 ? 0.0 : std::pow(base, g);
}

// ICC parametric functions 0 to 4 at x.
double evalPara(const Curve &curve, double x) {
  const double *p = curve.params;
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5],
               f = p[6];
  switch (curve.functionType) {
    case 0:
      return powerOf(x, g);
    case 1:
      return x >= -b / a ? powerOf(a * x + b, g) : 0.0;
    case 2:
      return x >= -b / a ? powerOf(a * x + b, g) + c : c;
    case 3:
      return x >= d ? powerOf(a * x + b, g) : c * x;
    default:
      return x >= d ? powerOf(a * x + b, g) + e : c * x + f;
  }
}

// half-up of a value on the scale 0..top: above the top gives the top,
// negative or NaN gives 0.
int32_t clampRound(double v, double top) {
  if (v > top) v = top;
  if (!(v >= 0.0)) return 0;
  return static_cast<int32_t>(v + 0.5);
}

// Fills `count` entries (0 .. count - 1) of one table on the scale 0..top,
// through `store(i, value)`.
template <typename Store>
void sampleCurve(const Curve &curve, int count, double top, Store store) {
  const int last = count - 1;
  if (curve.parametric) {
    for (int i = 0; i < count; ++i)
      store(i, clampRound(evalPara(curve, i / double(last)) * top, top));
    return;
  }
  const uint32_t n = curve.count;
  const uint8_t *e = curve.entries;
  if (n == 0) {
    const double slope = 1.0;
    for (int i = 0; i < count; ++i) store(i, static_cast<int32_t>(i * slope));
    return;
  }
  if (n == 1) {
    const double gamma = ReadBE16(e) / kGammaUnit;
    for (int i = 0; i < count; ++i)
      store(i, clampRound(std::pow(i / double(last), gamma) * top, top));
    return;
  }
  if (n == 2) {
    // A line through zero; a descending pair stays at 0 instead of going
    // negative.
    const double slope = (ReadBE16(e + 2) - ReadBE16(e)) / kEntryMax;
    for (int i = 0; i < count; ++i) {
      const double v = i * slope;
      store(i, v > 0.0 ? static_cast<int32_t>(v) : 0);
    }
    return;
  }
  // Piecewise linear over n entries; the segment index is as wide as n.
  const double step = double(last) / (n - 1);
  for (int i = 0; i < count; ++i) {
    int64_t k = static_cast<int64_t>(i / step);
    if (k >= int64_t{n} - 1) k = int64_t{n} - 2;
    const size_t at = 2 * static_cast<size_t>(k);
    const double y0 = ReadBE16(e + at) * top / kEntryMax;
    const double y1 = ReadBE16(e + at + 2) * top / kEntryMax;
    double v = (y1 - y0) * (i - static_cast<double>(k) * step) / step + y0;
    if (v < 0.0) v = 0.0;
    if (v > top) v = top;
    store(i, static_cast<int32_t>(v + 0.5));
  }
}

void fillTable8(const Curve &curve, uint8_t *table8) {
  sampleCurve(curve, kTable8Entries, kTable8Max, [table8](int i, int32_t v) {
    table8[i] = static_cast<uint8_t>(v);
  });
}

// The colorant tag's XYZ as matrix column c; false when the tag is missing
// or too short. A specified world reads bytes 8 to 19 whatever the tag's type
// and wherever its end lies; a precise world's side wants a whole XYZ tag
// (precise/precise_side.cpp, readXyzTag). The side plan checks both ways.
bool readColorant(ProfileHandle *ref, int c, double *matrix) {
  uint32_t tagSize = 0;
  if (SDKCMGetPartialProfileElement(ref, ColorantTagSig(c), 0, &tagSize,
                                    nullptr) != 0 ||
      CheckColorantTag(tagSize) != RuleReason::kAccepted)
    return false;
  uint8_t xyzFixVal[kXyzNumbersBytes];
  uint32_t readSize = kXyzNumbersBytes;
  SDKCMGetPartialProfileElement(ref, ColorantTagSig(c), kXyzNumbersOffset,
                                &readSize, xyzFixVal);
  if (readSize != kXyzNumbersBytes) return false;
  for (int k = 0; k < 3; ++k)
    matrix[3 * k + c] = S15Fixed16At(xyzFixVal + 4 * k);
  return true;
}

// Reads all three channels; `convert(c, tag, tagSize)` turns curve tag c into
// its tables and returns 0 or -1.
template <typename Convert>
int readMatrixTrc(ProfileHandle *ref, double *matrix, Convert convert) {
  for (int c = 0; c < kChannels; ++c) {
    if (!readColorant(ref, c, matrix)) return -1;
    uint32_t tagSize = 0;
    uint8_t *tag = LoadTag(CurveTagSig(c), ref, &tagSize);
    if (!tag) return -1;
    const int result = convert(c, tag, tagSize);
    FreeBlock(tag);
    if (result != 0) return -1;
  }
  return 0;
}

}  // namespace

int CurveToTable8(const uint8_t *tag, uint32_t tagSize, uint8_t *table8) {
  Curve curve;
  if (!parseCurve(tag, tagSize, &curve)) return -1;
  fillTable8(curve, table8);
  return 0;
}

int CurveToTables8And16(const uint8_t *tag, uint32_t tagSize, uint8_t *table8,
                        int32_t *table16) {
  Curve curve;
  if (!parseCurve(tag, tagSize, &curve)) return -1;
  fillTable8(curve, table8);
  sampleCurve(curve, kCurve16Entries, kTable16Max,
              [table16](int i, int32_t v) { table16[i] = v; });
  return 0;
}

void InvertCurveTables(uint8_t *tables) {
  for (int t = 0; t < kChannels; ++t) {
    uint8_t *table = tables + kTable8Entries * t;
    bool mark[kTable8Entries] = {};
    uint8_t buff[kTable8Entries];
    // Each level reached maps to the largest input that reaches it.
    for (int j = 0; j < kTable8Entries; ++j) {
      buff[table[j]] = static_cast<uint8_t>(j);
      mark[table[j]] = true;
    }
    if (!mark[0]) buff[0] = 0;
    if (!mark[255]) buff[255] = 255;
    // Every run of levels not reached takes its nearer neighbour: the first
    // half (rounded down) the lower one, the rest the upper one.
    int level = 1;
    while (level < 255) {
      if (mark[level]) {
        ++level;
        continue;
      }
      const int start = level;
      while (level < 255 && !mark[level]) ++level;
      const int end = level - 1;
      const int len = end - start + 1;
      const int h = len / 2;
      for (int v = start; v <= end; ++v)
        buff[v] = v - start < h ? buff[start - 1] : buff[end + 1];
    }
    for (int v = 0; v < kTable8Entries; ++v) table[v] = buff[v];
  }
}

int ReadA2BMatrixTRC(ProfileHandle *ref, double *a2bRGB2XYZ,
                     uint8_t *a2bInCurves, int32_t *srcCurves16) {
  return readMatrixTrc(
      ref, a2bRGB2XYZ, [=](int c, const uint8_t *tag, uint32_t tagSize) {
        return CurveToTables8And16(
            tag, tagSize, a2bInCurves + kTable8Entries * c,
            srcCurves16 + static_cast<ptrdiff_t>(kCurve16Entries) * c);
      });
}

int ReadB2AMatrixTRC(ProfileHandle *ref, double *b2aRGB2XYZ,
                     uint8_t *b2aOutCurves) {
  return readMatrixTrc(
      ref, b2aRGB2XYZ, [=](int c, const uint8_t *tag, uint32_t tagSize) {
        return CurveToTable8(tag, tagSize, b2aOutCurves + kTable8Entries * c);
      });
}
