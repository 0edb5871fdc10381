// Creation-time colour arithmetic. Every expression is written in the order
// in which it must be evaluated; the build forbids contraction into fused
// multiply-adds, so the results are the same with every compiler.
#include "specified/color_math.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "api/simd_target.h"

#if defined(TCM_HAVE_X86_SIMD)
// Included here, outside the SIMD region below, so that nothing of the
// standard headers is compiled for a chosen instruction set.
#include <emmintrin.h>
#endif

namespace {

// CIE 1976 constants as the conversions use them. kLabEpsilon is the ratio
// below which the linear segment applies; kLabLinearOffset is 16/116.
constexpr double kLabEpsilon = 0.008856;
constexpr double kLabKappa = 903.3;
constexpr double kLabSlope = 7.787;
constexpr double kLabLinearOffset = 0.13793103448275862;
constexpr double kOneThird = 0.3333333333333333;
// kLabKappa * kLabEpsilon: the L* where the two branches of L*(Y) meet.
constexpr double kLabLThreshold = 7.9996247999999985;
// kLabSlope * kLabEpsilon + 16/116: the f value where the two branches of the
// inverse meet, consistent with the forward conversion.
constexpr double kLabFThreshold = 0.2068927064827586;

// Values of the interpolators are 8.8 fixed point; a byte v enters as v * 256.
constexpr uint32_t kMaxValue16 = 65280;
constexpr uint32_t kFullWeight = 65536;
constexpr uint32_t kHalfWeight = 32768;

double labF(double ratio) {
  if (ratio > kLabEpsilon) return std::pow(ratio, kOneThird);
  return kLabSlope * ratio + kLabLinearOffset;
}

double labFInverse(double f) {
  if (f > kLabFThreshold) return f * f * f;
  return (f - kLabLinearOffset) / kLabSlope;
}

uint32_t entry16(const uint8_t *q) { return uint32_t{*q} * 256u; }

// Interpolates along the last axis (stride `s`) between the entry at q and
// its upper neighbour.
uint32_t lerpAxis(const uint8_t *q, int32_t s, uint32_t w) {
  return Lerp16(entry16(q), entry16(q + s), w);
}

uint8_t toByte(uint32_t value16) {
  return static_cast<uint8_t>((value16 + 128u) >> 8);
}

// The two innermost axes of a four-dimensional cell, from the corner at q.
uint32_t lerpInner2(const uint8_t *q, const int32_t *s, uint32_t f2,
                    uint32_t f3) {
  const uint32_t val000 = lerpAxis(q, s[3], f3);
  const uint32_t val001 = lerpAxis(q + s[2], s[3], f3);
  return Lerp16(val000, val001, f2);
}

}  // namespace

void XYZToLab(const double *xyz, double *lab, const double *whitePoint) {
  const double xr = xyz[0] / whitePoint[0];
  const double yr = xyz[1] / whitePoint[1];
  const double zr = xyz[2] / whitePoint[2];
  double fy;
  double l;
  if (yr > kLabEpsilon) {
    fy = std::pow(yr, kOneThird);
    l = 116.0 * fy - 16.0;
  } else {
    fy = kLabSlope * yr + kLabLinearOffset;
    l = kLabKappa * yr;
  }
  const double fx = labF(xr);
  const double fz = labF(zr);
  lab[0] = l;
  lab[1] = (fx - fy) * 500.0;
  lab[2] = (fy - fz) * 200.0;
}

void LabToXYZ(const double *lab, double *xyz, const double *whitePoint) {
  double fy;
  double yr;
  if (lab[0] > kLabLThreshold) {
    fy = (lab[0] + 16.0) / 116.0;
    yr = fy * fy * fy;
  } else {
    yr = lab[0] / kLabKappa;
    fy = kLabSlope * yr + kLabLinearOffset;
  }
  const double fx = lab[1] / 500.0 + fy;
  const double fz = fy - lab[2] / 200.0;
  xyz[0] = labFInverse(fx) * whitePoint[0];
  xyz[1] = yr * whitePoint[1];
  xyz[2] = labFInverse(fz) * whitePoint[2];
}

void BuildGridIndex(uint32_t n, GridIndexEntry *table) {
  const double step = 255.0 / static_cast<double>(n - 1);
  for (uint32_t v = 0; v < 256; ++v) {
    const double pos = static_cast<double>(v) / step;
    uint32_t idx = static_cast<uint32_t>(pos) & 0xFFu;
    if (idx >= n - 1) idx = n - 2;
    const double fr = (pos - static_cast<double>(idx)) * 65536.0 + 0.5;
    const uint32_t frac = static_cast<uint32_t>(fr);
    table[v].index = idx;
    table[v].frac = frac < kFullWeight ? frac : kFullWeight;
  }
}

uint32_t Lerp16(uint32_t a, uint32_t b, uint32_t w) {
  // The distance moved is rounded half up whichever way the values run.
  uint32_t r;
  if (b >= a)
    r = a + (((b - a) * w + kHalfWeight) >> 16);
  else
    r = a - (((a - b) * w + kHalfWeight) >> 16);
  return r < kMaxValue16 ? r : kMaxValue16;
}

// The SSE2 forms, compiled for SSE2 whatever the build's baseline, taken
// when ActiveSimdLevel() reaches kSimdSse2.
#if defined(TCM_HAVE_X86_SIMD)
TCM_SIMD_TARGET_BEGIN("sse2")
namespace {

// Lerp16 in eight 16-bit lanes at once, for values up to 65280 (what the
// interpolators ever hold: table bytes times 256, and values between two
// such). The weight is the same for every lane. |b - a| w + 2^15 >> 16 is the
// high half of the 32-bit product plus the top bit of its low half; a full
// weight (65536) moves the whole distance. The result lies between a and b,
// so the scalar clamp at 65280 never acts and is left out.
struct Weight16 {
  __m128i w;  // the weight's low 16 bits in every lane
  bool full;  // the weight is 65536
};

inline Weight16 weight16(uint32_t w) {
  return Weight16{_mm_set1_epi16(static_cast<short>(w & 0xFFFFu)),
                  w >= kFullWeight};
}

inline __m128i lerp16x8(__m128i a, __m128i b, const Weight16 &w) {
  const __m128i up = _mm_subs_epu16(b, a);
  const __m128i down = _mm_subs_epu16(a, b);
  const __m128i d = _mm_or_si128(up, down);
  // All ones where b <= a: the distance is taken off.
  const __m128i mask = _mm_cmpeq_epi16(up, _mm_setzero_si128());
  __m128i moved;
  if (w.full) {
    moved = d;
  } else {
    moved = _mm_add_epi16(_mm_mulhi_epu16(d, w.w),
                          _mm_srli_epi16(_mm_mullo_epi16(d, w.w), 15));
  }
  return _mm_add_epi16(a, _mm_sub_epi16(_mm_xor_si128(moved, mask), mask));
}

// The `count` (3 or 4) output bytes of one table entry at q, as a word.
inline int32_t entryBytes(const uint8_t *q, int count) {
  uint32_t v = 0;
  if (count == 4) {
    std::memcpy(&v, q, 4);
  } else {
    uint16_t lo;
    std::memcpy(&lo, q, 2);
    v = lo | (uint32_t{q[2]} << 16);
  }
  return static_cast<int32_t>(v);
}

// Two entries' output bytes as 8.8 values: the first entry's in lanes 0..3,
// the second's in lanes 4..7 (byte v becomes v x 256).
inline __m128i entries16(const uint8_t *p, const uint8_t *q, int count) {
  const __m128i bytes =
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(entryBytes(p, count)),
                         _mm_cvtsi32_si128(entryBytes(q, count)));
  return _mm_unpacklo_epi8(_mm_setzero_si128(), bytes);
}

// Lanes 0..3 of an 8.8 vector rounded to bytes, `count` of them to `out`.
inline void storeBytes(__m128i v, int count, uint8_t *out) {
  const __m128i rounded =
      _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(128)), 8);
  const uint32_t bytes = static_cast<uint32_t>(
      _mm_cvtsi128_si32(_mm_packus_epi16(rounded, rounded)));
  for (int o = 0; o < count; ++o)
    out[o] = static_cast<uint8_t>(bytes >> (8 * o));
}

// The lower halves (lanes 0..3) of x and y side by side, and the upper ones.
inline __m128i lowHalves(__m128i x, __m128i y) {
  return _mm_unpacklo_epi64(x, y);
}
inline __m128i highHalves(__m128i x, __m128i y) {
  return _mm_unpackhi_epi64(x, y);
}

// The SSE2 forms of InterpTrilinear and InterpQuadrilinear for three or four
// outputs: every output channel in its own lane, the steps of the scalar code
// in its order, so the bytes are the same.
void trilinear16(const uint8_t *base, const int32_t *s, const uint32_t *f,
                 int count, uint8_t *out) {
  const Weight16 w0 = weight16(f[0]), w1 = weight16(f[1]), w2 = weight16(f[2]);
  const uint8_t *c00 = base, *c01 = base + s[1];
  const uint8_t *c10 = base + s[0], *c11 = base + s[0] + s[1];
  // [corner (a, 0) | corner (a, 1)] along the last axis.
  const __m128i x = lerp16x8(entries16(c00, c01, count),
                             entries16(c00 + s[2], c01 + s[2], count), w2);
  const __m128i y = lerp16x8(entries16(c10, c11, count),
                             entries16(c10 + s[2], c11 + s[2], count), w2);
  const __m128i m = lerp16x8(lowHalves(x, y), highHalves(x, y), w1);
  storeBytes(lerp16x8(m, _mm_srli_si128(m, 8), w0), count, out);
}

void quadrilinear16(const uint8_t *base, const int32_t *s, const uint32_t *f,
                    int count, uint8_t *out) {
  const Weight16 w0 = weight16(f[0]), w1 = weight16(f[1]), w2 = weight16(f[2]),
                 w3 = weight16(f[3]);
  __m128i p[2];  // [M(a, 0) | M(a, 1)]
  for (int a = 0; a < 2; ++a) {
    __m128i l[2];  // [L(a, b, 0) | L(a, b, 1)]
    for (int b = 0; b < 2; ++b) {
      const uint8_t *q = base + a * s[0] + b * s[1];
      l[b] = lerp16x8(entries16(q, q + s[2], count),
                      entries16(q + s[3], q + s[2] + s[3], count), w3);
    }
    p[a] = lerp16x8(lowHalves(l[0], l[1]), highHalves(l[0], l[1]), w2);
  }
  const __m128i n = lerp16x8(lowHalves(p[0], p[1]), highHalves(p[0], p[1]), w1);
  storeBytes(lerp16x8(n, _mm_srli_si128(n, 8), w0), count, out);
}

}  // namespace
TCM_SIMD_TARGET_END

namespace {

// The SSE2 forms hold one output channel per lane, for three or four outputs.
bool simdForm(int outCount) {
  return (outCount == 3 || outCount == 4) &&
         InterpolatorSimdLevel(ActiveSimdLevel()) == kSimdSse2;
}

}  // namespace
#endif

int InterpolatorSimdLevel(int level) {
#if defined(TCM_HAVE_X86_SIMD)
  if (level >= kSimdSse2) return kSimdSse2;
#endif
  (void)level;
  return kSimdScalar;
}

void InterpTrilinear(const uint32_t *index, const uint32_t *fracVec,
                     const int32_t *s, const uint8_t *table, int outCount,
                     uint8_t *out) {
  const uint8_t *base = table;
  for (int c = 0; c < 3; ++c)
    base += static_cast<ptrdiff_t>(index[c]) * static_cast<ptrdiff_t>(s[c]);
#if defined(TCM_HAVE_X86_SIMD)
  if (simdForm(outCount)) {
    trilinear16(base, s, fracVec, outCount, out);
    return;
  }
#endif
  const uint32_t f0 = fracVec[0], f1 = fracVec[1], f2 = fracVec[2];
  for (int o = 0; o < outCount; ++o) {
    const uint8_t *q = base + o;
    uint32_t val00 = lerpAxis(q, s[2], f2);
    q += s[1];
    uint32_t val01 = lerpAxis(q, s[2], f2);
    const uint32_t val0 = Lerp16(val00, val01, f1);
    q += s[0] - s[1];
    val00 = lerpAxis(q, s[2], f2);
    q += s[1];
    val01 = lerpAxis(q, s[2], f2);
    const uint32_t val1 = Lerp16(val00, val01, f1);
    out[o] = toByte(Lerp16(val0, val1, f0));
  }
}

void InterpQuadrilinear(const uint32_t *index, const uint32_t *fracVec,
                        const int32_t *s, const uint8_t *table, int outCount,
                        uint8_t *out) {
  const uint8_t *base = table;
  for (int c = 0; c < 4; ++c)
    base += static_cast<ptrdiff_t>(index[c]) * static_cast<ptrdiff_t>(s[c]);
#if defined(TCM_HAVE_X86_SIMD)
  if (simdForm(outCount)) {
    quadrilinear16(base, s, fracVec, outCount, out);
    return;
  }
#endif
  const uint32_t f0 = fracVec[0], f1 = fracVec[1], f2 = fracVec[2],
                 f3 = fracVec[3];
  for (int o = 0; o < outCount; ++o) {
    const uint8_t *q = base + o;
    const uint32_t val00 = lerpInner2(q, s, f2, f3);
    const uint32_t val01 = lerpInner2(q + s[1], s, f2, f3);
    const uint32_t val0 = Lerp16(val00, val01, f1);
    q += s[0];
    const uint32_t val10 = lerpInner2(q, s, f2, f3);
    const uint32_t val11 = lerpInner2(q + s[1], s, f2, f3);
    const uint32_t val1 = Lerp16(val10, val11, f1);
    out[o] = toByte(Lerp16(val0, val1, f0));
  }
}
