// The 16-bit precise kernels' results with SSE4.1: the tetrahedral sums of
// precise_sse41.h (factors in 1/16384) taken to 16-bit values, one per
// 32-bit lane, exactly as precise_body16.h does, so the same values.
//
// Only for precise_kernels16.cpp, which includes it inside a region compiled
// for SSE4.1 and calls it only when the processor has SSE4.1.
#ifndef TCM_PRECISE_PRECISE_SSE41_16_H
#define TCM_PRECISE_PRECISE_SSE41_16_H

#include <smmintrin.h>

#include <cstdint>

#include "precise/precise_body16.h"
#include "precise/precise_sse41.h"

namespace precise_sse41_16 {

// Level16Of3 in each lane: round(sum 257 / 2^21), as sum + (sum + 2^20)
// / 2^8, divided by 2^13.
TCM_ALWAYS_INLINE __m128i Levels16Of3(__m128i sum) {
  using precise_body16::kSplitBits;
  using precise_body16::kSumBits3;
  const __m128i part = _mm_srli_epi32(
      _mm_add_epi32(sum, _mm_set1_epi32(1 << (kSumBits3 - 1))), kSplitBits);
  return _mm_srli_epi32(_mm_add_epi32(sum, part), kSumBits3 - kSplitBits);
}

// Level16Of4 in each lane: the two sums weighted in 64 bits, two lanes at a
// time (lanes 0 and 2, then 1 and 3), times 257 and rounded.
TCM_ALWAYS_INLINE __m128i Levels16Of4(__m128i lower, __m128i upper,
                                      int32_t w0) {
  using precise_body16::kSumBits4;
  const __m128i lowerWeight = _mm_set1_epi32(kPrecise16FullWeight - w0);
  const __m128i upperWeight = _mm_set1_epi32(w0);
  const __m128i half = _mm_set1_epi64x(int64_t{1} << (kSumBits4 - 1));
  const auto level = [&](__m128i lo, __m128i hi) {
    const __m128i v = _mm_add_epi64(_mm_mul_epu32(lo, lowerWeight),
                                    _mm_mul_epu32(hi, upperWeight));
    const __m128i v257 = _mm_add_epi64(_mm_slli_epi64(v, 8), v);
    return _mm_srli_epi64(_mm_add_epi64(v257, half), kSumBits4);
  };
  const __m128i even = level(lower, upper);
  const __m128i odd =
      level(_mm_srli_epi64(lower, 32), _mm_srli_epi64(upper, 32));
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// Lanes 0..3 (each 0..65535) to out[0..3].
TCM_ALWAYS_INLINE void Store16(__m128i levels, uint16_t *out) {
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out),
                   _mm_packus_epi32(levels, levels));
}

}  // namespace precise_sse41_16

#endif  // TCM_PRECISE_PRECISE_SSE41_16_H
