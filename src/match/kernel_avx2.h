// The per-cell interpolation with AVX2, all four output channels at once in
// 32-bit lanes. It gives the same bytes as ScalarInterpolate (kernel_body.h):
// the same steps in the same order, with the same rounding.
//
// Only for kernels.cpp, which includes it inside a region compiled for AVX2
// and calls it only when the processor has AVX2.
#ifndef TCM_MATCH_KERNEL_AVX2_H
#define TCM_MATCH_KERNEL_AVX2_H

#include <immintrin.h>

#include <cstdint>

#include "match/kernel_body.h"

namespace kernel_avx2 {

// Two nodes that neighbour along the last axis are 8 consecutive bytes
// (channels 0..3 of the lower node, then of the upper). `lo` fills the low
// 128-bit lane and `hi` the high one; in each lane the result is the last
// axis interpolated exactly, 256 c0 + (c1 - c0) w = c0 (256 - w) + c1 w, as
// four 8.8 values, one per output channel. `pair` holds 256 - w in the low
// and w in the high half of every 32-bit lane.
inline __m256i lastAxis(const uint8_t *lo, const uint8_t *hi, __m256i pair) {
  // Words c0 ch0..3, c1 ch0..3 per lane, reordered to (c0, c1) per channel.
  const __m256i interleave =
      _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                       0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  // Exactly 8 bytes at each address: a wider load could leave the grid.
  const __m128i bytes = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lo)),
      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(hi)));
  const __m256i words =
      _mm256_shuffle_epi8(_mm256_cvtepu8_epi16(bytes), interleave);
  return _mm256_madd_epi16(words, pair);
}

inline __m256i weightPair(int32_t w) {
  return _mm256_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(w) << 16) | static_cast<uint16_t>(256 - w)));
}

// lo + (((hi - lo) w + 128) >> 8), arithmetic shift.
inline __m256i roundedStep(__m256i lo, __m256i hi, int32_t w) {
  const __m256i d =
      _mm256_mullo_epi32(_mm256_sub_epi32(hi, lo), _mm256_set1_epi32(w));
  return _mm256_add_epi32(
      lo, _mm256_srai_epi32(_mm256_add_epi32(d, _mm256_set1_epi32(128)), 8));
}

inline __m128i roundedStep(__m128i lo, __m128i hi, int32_t w) {
  const __m128i d = _mm_mullo_epi32(_mm_sub_epi32(hi, lo), _mm_set1_epi32(w));
  return _mm_add_epi32(
      lo, _mm_srai_epi32(_mm_add_epi32(d, _mm_set1_epi32(128)), 8));
}

// 256 lo + (hi - lo) w, modulo 2^32.
inline __m256i exactStep(__m256i lo, __m256i hi, int32_t w) {
  return _mm256_add_epi32(
      _mm256_slli_epi32(lo, 8),
      _mm256_mullo_epi32(_mm256_sub_epi32(hi, lo), _mm256_set1_epi32(w)));
}

inline __m128i exactStep(__m128i lo, __m128i hi, int32_t w) {
  return _mm_add_epi32(
      _mm_slli_epi32(lo, 8),
      _mm_mullo_epi32(_mm_sub_epi32(hi, lo), _mm_set1_epi32(w)));
}

template <int In, int Out, bool Curve16>
inline void Interpolate(const kernel_body::WorldTables &t, const uint8_t *inVal,
                        const int32_t *w, uint8_t *outVal) {
  const uint8_t *cell = t.grid + kernel_body::CellOffset<In>(inVal);
  const __m256i pair = weightPair(w[In - 1]);
  __m256i v;  // lanes: [value with input 0 at the lower node | at the upper]
  if constexpr (In == 3) {
    constexpr ptrdiff_t s0 = kernel_body::NodeStride<3>(0);
    constexpr ptrdiff_t s1 = kernel_body::NodeStride<3>(1);
    // [L(0, b) | L(1, b)] for b = 0, 1.
    const __m256i l0 = lastAxis(cell, cell + s0, pair);
    const __m256i l1 = lastAxis(cell + s1, cell + s0 + s1, pair);
    v = Curve16 ? exactStep(l0, l1, w[1]) : roundedStep(l0, l1, w[1]);
  } else {
    constexpr ptrdiff_t s0 = kernel_body::NodeStride<4>(0);
    constexpr ptrdiff_t s1 = kernel_body::NodeStride<4>(1);
    constexpr ptrdiff_t s2 = kernel_body::NodeStride<4>(2);
    // [L(0, b, c) | L(1, b, c)], then [M(0, b) | M(1, b)].
    const __m256i l00 = lastAxis(cell, cell + s0, pair);
    const __m256i l01 = lastAxis(cell + s2, cell + s0 + s2, pair);
    const __m256i l10 = lastAxis(cell + s1, cell + s0 + s1, pair);
    const __m256i l11 = lastAxis(cell + s1 + s2, cell + s0 + s1 + s2, pair);
    const __m256i m0 = roundedStep(l00, l01, w[2]);
    const __m256i m1 = roundedStep(l10, l11, w[2]);
    v = roundedStep(m0, m1, w[1]);
  }
  const __m128i lower = _mm256_castsi256_si128(v);
  const __m128i upper = _mm256_extracti128_si256(v, 1);
  __m128i level;
  if constexpr (Curve16) {
    const __m128i v24 = exactStep(lower, upper, w[0]);
    level = _mm_srli_epi32(_mm_add_epi32(v24, _mm_set1_epi32(1 << 23)), 24);
  } else {
    const __m128i v8 = roundedStep(lower, upper, w[0]);
    level = _mm_srai_epi32(_mm_add_epi32(v8, _mm_set1_epi32(128)), 8);
  }
  // The low byte of each lane, as the scalar code masks it.
  const __m128i lowBytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1);
  const uint32_t levels = static_cast<uint32_t>(
      _mm_cvtsi128_si32(_mm_shuffle_epi8(level, lowBytes)));
  for (int j = 0; j < Out; ++j)
    outVal[j] = t.outTables[j][(levels >> (8 * j)) & 0xFF];
}

}  // namespace kernel_avx2

#endif  // TCM_MATCH_KERNEL_AVX2_H
