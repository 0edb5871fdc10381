// The precise kernels' cell interpolation with SSE4.1: every output channel
// of a node in the 16-bit lanes of one load, the tetrahedron's four nodes
// weighted in two multiply-adds. The same sums as precise_body.h, so the
// same bytes.
//
// Only for precise_kernels.cpp, which includes it inside a region compiled
// for SSE4.1 and calls it only when the processor has SSE4.1.
#ifndef TCM_PRECISE_PRECISE_SSE41_H
#define TCM_PRECISE_PRECISE_SSE41_H

#include <smmintrin.h>

#include <cstdint>
#include <cstring>

#include "core/precise_block.h"
#include "precise/precise_body.h"

namespace precise_sse41 {

// Four 16-bit values from `p`. A three-output node is 6 bytes: the fourth
// value read is the next node's first (or the grid's padding) and is not
// used.
inline __m128i node(const uint8_t *p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

// For each TetraOrder (precise_body.h), the byte shuffle that puts the
// 16-bit weights (wx, wy, wz) in falling order (wa, wb, wc) and clears the
// rest. Orders 3 and 4 cannot occur.
alignas(16) constexpr int8_t kSortWeights[8][16] = {
    {4, 5, 2, 3, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {4, 5, 0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 4, 5, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 4, 5, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {2, 3, 0, 1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};

// The four factors (1024 - wa, wa - wb, wb - wc, wc) in 16-bit lanes 0..3:
// the sorted weights with 1024 shifted in, less the sorted weights. `full`
// is the weight of a whole cell (the 16-bit kernels' is 16384).
TCM_ALWAYS_INLINE __m128i Factors(int order, int32_t wx, int32_t wy, int32_t wz,
                                  int32_t full = kPreciseFullWeight) {
  __m128i w = _mm_cvtsi32_si128(wx);
  w = _mm_insert_epi16(w, static_cast<int16_t>(wy), 1);
  w = _mm_insert_epi16(w, static_cast<int16_t>(wz), 2);
  const __m128i sorted = _mm_shuffle_epi8(
      w,
      _mm_load_si128(reinterpret_cast<const __m128i *>(kSortWeights[order])));
  const __m128i shifted =
      _mm_or_si128(_mm_slli_si128(sorted, 2), _mm_cvtsi32_si128(full));
  return _mm_sub_epi16(shifted, sorted);
}

// The tetrahedral sum of every output channel, one per 32-bit lane, with
// the factors of Factors. Node values (0..32640) and factors (0..1024) are
// within the signed 16-bit range the multiply-add reads.
TCM_ALWAYS_INLINE __m128i TetraSum(const uint8_t *cell, ptrdiff_t p1,
                                   ptrdiff_t p2, ptrdiff_t corner,
                                   __m128i factors) {
  const __m128i c01 = _mm_unpacklo_epi16(node(cell), node(cell + p1));
  const __m128i c23 = _mm_unpacklo_epi16(node(cell + p2), node(cell + corner));
  return _mm_add_epi32(_mm_madd_epi16(c01, _mm_shuffle_epi32(factors, 0x00)),
                       _mm_madd_epi16(c23, _mm_shuffle_epi32(factors, 0x55)));
}

// The low byte of each 32-bit lane to out[0..3].
TCM_ALWAYS_INLINE void StoreLowBytes(__m128i levels, uint8_t *out) {
  const __m128i lowBytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1);
  const int32_t v = _mm_cvtsi128_si32(_mm_shuffle_epi8(levels, lowBytes));
  std::memcpy(out, &v, sizeof v);
}

// The pixel values, rounded half up, one per lane (PreciseLevel3 of
// precise_world.h, and precise_body.h's Level4).
TCM_ALWAYS_INLINE __m128i Levels3(__m128i sum) {
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 16)), 17);
}

TCM_ALWAYS_INLINE __m128i Levels4(__m128i lower, __m128i upper, int32_t w0) {
  const __m128i four = _mm_set1_epi32(4);
  const __m128i lo = _mm_srli_epi32(_mm_add_epi32(lower, four), 3);
  const __m128i hi = _mm_srli_epi32(_mm_add_epi32(upper, four), 3);
  // Products and sum below 2^32, taken as unsigned.
  const __m128i v = _mm_add_epi32(
      _mm_mullo_epi32(lo, _mm_set1_epi32(kPreciseFullWeight - w0)),
      _mm_mullo_epi32(hi, _mm_set1_epi32(w0)));
  return _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << 23)), 24);
}

// A curves-matrix-curves world's three outputs (precise_matrix_body.h's
// Level in lanes): the entries' sums, clamped, as float bits; the buckets
// and positions (by the table's indexShift as a shift count, indexBase and
// lowMask in every lane: MatrixIndex); the entries looked up one by one;
// the result below or above each entry's step.
struct MatrixIndex {
  __m128i shift, base, mask;
};

inline MatrixIndex MatrixIndexOf(const PreciseMatrixTables &t) {
  return {_mm_cvtsi32_si128(static_cast<int>(t.indexShift)),
          _mm_set1_epi32(t.indexBase),
          _mm_set1_epi32(static_cast<int>(t.lowMask))};
}

TCM_ALWAYS_INLINE void MatrixLevels(const PreciseMatrixTables &t,
                                    const MatrixIndex &index, const int32_t *r,
                                    const int32_t *g, const int32_t *b,
                                    uint8_t *out) {
  const __m128i sum = _mm_add_epi32(
      _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(g))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
  const __m128i clamped = _mm_min_epi32(_mm_max_epi32(sum, _mm_setzero_si128()),
                                        _mm_set1_epi32(kPreciseLinearMax));
  const __m128i bits = _mm_castps_si128(_mm_cvtepi32_ps(clamped));
  const __m128i bucket =
      _mm_max_epi32(_mm_sub_epi32(_mm_srl_epi32(bits, index.shift), index.base),
                    _mm_setzero_si128());
  const __m128i low = _mm_and_si128(bits, index.mask);
  const __m128i entry = _mm_setr_epi32(
      static_cast<int>(t.out[0][_mm_cvtsi128_si32(bucket)]),
      static_cast<int>(t.out[1][_mm_extract_epi32(bucket, 1)]),
      static_cast<int>(t.out[2][_mm_extract_epi32(bucket, 2)]), 0);
  // Below the step where its position (at most 0xFFFF) lies above `low`.
  const __m128i below = _mm_cmpgt_epi32(_mm_srli_epi32(entry, 16), low);
  const __m128i level = _mm_blendv_epi8(_mm_srli_epi32(entry, 8), entry, below);
  StoreLowBytes(level, out);
}

}  // namespace precise_sse41

#endif  // TCM_PRECISE_PRECISE_SSE41_H
