// The per-cell interpolation with SSE4.1, all four output channels at once in
// the 32-bit lanes of one 128-bit register. It gives the same bytes as
// ScalarInterpolate (kernel_body.h): the same steps in the same order, with
// the same rounding.
//
// Only for kernels.cpp, which includes it inside a region compiled for SSE4.1
// and calls it only when the processor has SSE4.1.
#ifndef TCM_SPECIFIED_KERNEL_SSE41_H
#define TCM_SPECIFIED_KERNEL_SSE41_H

#include <smmintrin.h>

#include <cstdint>

#include "specified/kernel_body.h"

namespace kernel_sse41 {

// Two nodes that neighbour along the last axis are 8 consecutive bytes at
// `p` (channels 0..3 of the lower node, then of the upper). The result is the
// last axis interpolated exactly, 256 c0 + (c1 - c0) w = c0 (256 - w) + c1 w,
// as four 8.8 values, one per output channel. `pair` holds 256 - w in the low
// and w in the high half of every 32-bit lane.
inline __m128i lastAxis(const uint8_t *p, __m128i pair) {
  // Bytes c0 ch0..3, c1 ch0..3, widened to words (c0, c1) per channel.
  const __m128i interleave =
      _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  // Exactly 8 bytes: a wider load could leave the grid.
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
  return _mm_madd_epi16(_mm_shuffle_epi8(bytes, interleave), pair);
}

// 256 - w in the low and w in the high half of a 32-bit word.
inline int32_t PackedWeightPair(int32_t w) {
  return static_cast<int32_t>((static_cast<uint32_t>(w) << 16) |
                              static_cast<uint16_t>(256 - w));
}

inline __m128i weightPair(int32_t w) {
  return _mm_set1_epi32(PackedWeightPair(w));
}

// lo + (((hi - lo) w + 128) >> 8), arithmetic shift.
inline __m128i roundedStep(__m128i lo, __m128i hi, int32_t w) {
  const __m128i d = _mm_mullo_epi32(_mm_sub_epi32(hi, lo), _mm_set1_epi32(w));
  return _mm_add_epi32(
      lo, _mm_srai_epi32(_mm_add_epi32(d, _mm_set1_epi32(128)), 8));
}

// 256 lo + (hi - lo) w, modulo 2^32.
inline __m128i exactStep(__m128i lo, __m128i hi, int32_t w) {
  return _mm_add_epi32(
      _mm_slli_epi32(lo, 8),
      _mm_mullo_epi32(_mm_sub_epi32(hi, lo), _mm_set1_epi32(w)));
}

// The cell whose lower corner node is at `cell`, weights `w`. With
// PackedLast, w[In - 1] holds the last axis's weight as PackedWeightPair.
template <int In, int Out, bool Curve16, bool PackedLast = false>
TCM_ALWAYS_INLINE void InterpolateAt(const kernel_body::WorldTables &t,
                                     const uint8_t *cell, const int32_t *w,
                                     uint8_t *outVal) {
  static_assert(In == 3 || !Curve16, "the 16-bit path has three inputs");
  const __m128i pair =
      PackedLast ? _mm_set1_epi32(w[In - 1]) : weightPair(w[In - 1]);
  __m128i lower;  // the value with input 0 at the lower node
  __m128i upper;  // and at the upper node
  if constexpr (In == 3) {
    constexpr ptrdiff_t s0 = kernel_body::NodeStride<3>(0);
    constexpr ptrdiff_t s1 = kernel_body::NodeStride<3>(1);
    // L(a, b), then M(a).
    const __m128i l00 = lastAxis(cell, pair);
    const __m128i l01 = lastAxis(cell + s1, pair);
    const __m128i l10 = lastAxis(cell + s0, pair);
    const __m128i l11 = lastAxis(cell + s0 + s1, pair);
    if constexpr (Curve16) {
      lower = exactStep(l00, l01, w[1]);
      upper = exactStep(l10, l11, w[1]);
    } else {
      lower = roundedStep(l00, l01, w[1]);
      upper = roundedStep(l10, l11, w[1]);
    }
  } else {
    constexpr ptrdiff_t s0 = kernel_body::NodeStride<4>(0);
    constexpr ptrdiff_t s1 = kernel_body::NodeStride<4>(1);
    constexpr ptrdiff_t s2 = kernel_body::NodeStride<4>(2);
    // L(a, b, c), then M(a, b), then N(a).
    __m128i n[2];
    for (int a = 0; a < 2; ++a) {
      const uint8_t *p = cell + a * s0;
      const __m128i l00 = lastAxis(p, pair);
      const __m128i l01 = lastAxis(p + s2, pair);
      const __m128i l10 = lastAxis(p + s1, pair);
      const __m128i l11 = lastAxis(p + s1 + s2, pair);
      const __m128i m0 = roundedStep(l00, l01, w[2]);
      const __m128i m1 = roundedStep(l10, l11, w[2]);
      n[a] = roundedStep(m0, m1, w[1]);
    }
    lower = n[0];
    upper = n[1];
  }
  __m128i level;
  if constexpr (Curve16) {
    const __m128i v24 = exactStep(lower, upper, w[0]);
    level = _mm_srli_epi32(_mm_add_epi32(v24, _mm_set1_epi32(1 << 23)), 24);
  } else {
    const __m128i v8 = roundedStep(lower, upper, w[0]);
    level = _mm_srai_epi32(_mm_add_epi32(v8, _mm_set1_epi32(128)), 8);
  }
  // The low byte of each lane, as the scalar code masks it: taken lane by
  // lane for three inputs (measured faster there), gathered into one word
  // for four.
  if constexpr (In == 3) {
    outVal[0] = t.outTables[0][_mm_extract_epi8(level, 0)];
    outVal[1] = t.outTables[1][_mm_extract_epi8(level, 4)];
    outVal[2] = t.outTables[2][_mm_extract_epi8(level, 8)];
    if constexpr (Out == 4)
      outVal[3] = t.outTables[3][_mm_extract_epi8(level, 12)];
  } else {
    const __m128i lowBytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1);
    const uint32_t levels = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_shuffle_epi8(level, lowBytes)));
    for (int j = 0; j < Out; ++j)
      outVal[j] = t.outTables[j][(levels >> (8 * j)) & 0xFF];
  }
}

template <int In, int Out, bool Curve16>
TCM_ALWAYS_INLINE void Interpolate(const kernel_body::WorldTables &t,
                                   const uint8_t *inVal, const int32_t *w,
                                   uint8_t *outVal) {
  InterpolateAt<In, Out, Curve16>(
      t, t.grid + kernel_body::CellOffset<In>(inVal), w, outVal);
}

}  // namespace kernel_sse41

#endif  // TCM_SPECIFIED_KERNEL_SSE41_H
