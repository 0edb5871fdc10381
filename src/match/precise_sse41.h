// The precise kernels' cell interpolation with SSE4.1: every output channel
// of a node in the 16-bit lanes of one load, the tetrahedron's four nodes
// weighted in two multiply-adds. The same sums as precise_body.h, so the
// same bytes.
//
// Only for precise_kernels.cpp, which includes it inside a region compiled
// for SSE4.1 and calls it only when the processor has SSE4.1.
#ifndef TCM_MATCH_PRECISE_SSE41_H
#define TCM_MATCH_PRECISE_SSE41_H

#include <smmintrin.h>

#include <cstdint>

#include "match/precise_body.h"

namespace precise_sse41 {

// Four 16-bit values from `p`. A three-output node is 6 bytes: the fourth
// value read is the next node's first (or the grid's padding) and is not
// used.
inline __m128i node(const uint8_t *p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
}

// Two factors as the multiply-add takes them: `lo` in the low and `hi` in
// the high half of every 32-bit lane.
inline __m128i factorPair(int32_t lo, int32_t hi) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) |
                                             static_cast<uint32_t>(lo)));
}

// The tetrahedral sum of every output channel, one per 32-bit lane. Node
// values (0..32640) and factors (0..256) are within the signed 16-bit range
// the multiply-add reads.
TCM_ALWAYS_INLINE __m128i TetraSum(const uint8_t *cell,
                                   const precise_body::Tetra &t,
                                   ptrdiff_t corner) {
  const __m128i c01 = _mm_unpacklo_epi16(node(cell), node(cell + t.p1));
  const __m128i c23 =
      _mm_unpacklo_epi16(node(cell + t.p2), node(cell + corner));
  return _mm_add_epi32(_mm_madd_epi16(c01, factorPair(t.f[0], t.f[1])),
                       _mm_madd_epi16(c23, factorPair(t.f[2], t.f[3])));
}

// The pixel values, rounded half up, one per lane (precise_body.h, Level3
// and Level4).
TCM_ALWAYS_INLINE __m128i Levels3(__m128i sum) {
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 14)), 15);
}

TCM_ALWAYS_INLINE __m128i Levels4(__m128i lower, __m128i upper, int32_t w0) {
  const __m128i v =
      _mm_add_epi32(_mm_mullo_epi32(lower, _mm_set1_epi32(256 - w0)),
                    _mm_mullo_epi32(upper, _mm_set1_epi32(w0)));
  return _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << 22)), 23);
}

}  // namespace precise_sse41

#endif  // TCM_MATCH_PRECISE_SSE41_H
