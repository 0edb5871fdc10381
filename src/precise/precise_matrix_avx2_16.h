// The 16-bit kernels of a curves-matrix-curves world with AVX2: four pixels
// at a time, one in each 64-bit lane, through the steps of
// precise_matrix_body16.h, so the same values. A pixel's steps are one long
// chain (table reads, the unit, the products, the sum's octave, the knots),
// which one pixel at a time leaves the processor waiting on; four in lanes
// run the chain once for all.
//
// Only for precise_kernels16.cpp, which includes it inside a region compiled
// for AVX2 and calls its kernels only when the processor and the system have
// AVX2 (kSimdAvx2).
#ifndef TCM_PRECISE_PRECISE_MATRIX_AVX2_16_H
#define TCM_PRECISE_PRECISE_MATRIX_AVX2_16_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/buffer_walk16.h"
#include "core/precise_block16.h"
#include "precise/precise_matrix_body16.h"

namespace precise_matrix_avx2_16 {

using precise_matrix16::kOctaveBits;

// Output j of the four sums in `sum` (units 2^-X), `low` X + lowBit[j] in
// each lane: OutputLevel's steps with masks. The sum's top bit is that of
// the sum with no two neighbouring bits set (each bit cleared below a set
// one), whose conversion to double cannot round up to the next power of
// two: its exponent is the top bit.
TCM_ALWAYS_INLINE void OutputPositions(const precise_matrix16::Kernel &k, int j,
                                       __m256i sum, __m256i low, uint64_t *at,
                                       __m256i *placeOut) {
  constexpr int kPlace = kPreciseMatrixPositionBits;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i positive = _mm256_and_si256(sum, _mm256_cmpgt_epi64(sum, zero));
  const __m256i sparse =
      _mm256_andnot_si256(_mm256_srli_epi64(positive, 1), positive);
  // sparse as a double: its upper half times 2^32 (exact), plus its lower
  // half, rounded once.
  const __m256i highBits = _mm256_or_si256(
      _mm256_srli_epi64(sparse, 32), _mm256_set1_epi64x(0x4530000000000000));
  const __m256i lowBits =
      _mm256_blend_epi32(sparse, _mm256_set1_epi64x(0x4330000000000000), 0xAA);
  const __m256d value =
      _mm256_add_pd(_mm256_sub_pd(_mm256_castsi256_pd(highBits),
                                  _mm256_set1_pd(0x1.0p84 + 0x1.0p52)),
                    _mm256_castsi256_pd(lowBits));
  // The top bit; -1023 for no sum, whose octave is then below outLow[j],
  // at place 0 (n is 0).
  const __m256i top =
      _mm256_sub_epi64(_mm256_srli_epi64(_mm256_castpd_si256(value), 52),
                       _mm256_set1_epi64x(1023));
  const __m256i octave = _mm256_sub_epi64(top, low);
  const __m256i n = _mm256_sllv_epi64(
      positive, _mm256_sub_epi64(_mm256_set1_epi64x(63), top));
  const __m256i position = _mm256_add_epi64(
      _mm256_slli_epi64(octave, kOctaveBits),
      _mm256_and_si256(_mm256_srli_epi64(n, 63 - kOctaveBits),
                       _mm256_set1_epi64x((int64_t{1} << kOctaveBits) - 1)));
  __m256i index = _mm256_add_epi64(_mm256_srli_epi64(position, kPlace),
                                   _mm256_set1_epi64x(1));
  __m256i place =
      _mm256_and_si256(position, _mm256_set1_epi64x((1 << kPlace) - 1));
  const __m256i atTop =
      _mm256_cmpgt_epi64(position, _mm256_set1_epi64x(k.topPosition[j] - 1));
  index = _mm256_blendv_epi8(index, _mm256_set1_epi64x(k.lastIndex[j]), atTop);
  place = _mm256_blendv_epi8(place, _mm256_set1_epi64x(int64_t{1} << kPlace),
                             atTop);
  // Below outLow[j]: n >> (47 - octave), 0 for shifts of 64 or more.
  const __m256i below = _mm256_cmpgt_epi64(zero, octave);
  index = _mm256_andnot_si256(below, index);
  place = _mm256_blendv_epi8(
      place,
      _mm256_srlv_epi64(
          n, _mm256_sub_epi64(_mm256_set1_epi64x(63 - kPlace), octave)),
      below);
  _mm256_store_si256(reinterpret_cast<__m256i *>(at), index);
  *placeOut = place;
}

// Output j of four pixels from their knots' indices `at` and places: knots
// index and index + 1 in one read; lower (65536 - place) + upper place +
// 2^31, which is OutputLevel's sum, in unsigned products.
TCM_ALWAYS_INLINE __m256i Interpolated(const precise_matrix16::Kernel &k, int j,
                                       const uint64_t *at, __m256i place) {
  constexpr int kPlace = kPreciseMatrixPositionBits;
  uint64_t pair[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&pair[i], k.knots[j] + at[i], 8);
  const __m256i knots = _mm256_setr_epi64x(
      static_cast<long long>(pair[0]), static_cast<long long>(pair[1]),
      static_cast<long long>(pair[2]), static_cast<long long>(pair[3]));
  const __m256i v = _mm256_add_epi64(
      _mm256_add_epi64(
          _mm256_mul_epu32(
              knots, _mm256_sub_epi64(_mm256_set1_epi64x(1 << kPlace), place)),
          _mm256_mul_epu32(_mm256_srli_epi64(knots, 32), place)),
      _mm256_set1_epi64x(int64_t{1} << (kPlace + 15)));
  return _mm256_srli_epi64(v, kPlace + 16);
}

// Four pixels between the two passes: each output's knot indices and
// places.
struct Group {
  alignas(32) uint64_t at[3][4];
  __m256i place[3];
};

// Four pixels after the first pass: their mantissas in the pixel's unit X,
// and X.
struct Inputs {
  __m128i shifted[3];
  __m128i finest;
};

// Input channel c of the four pixels' coordinates `u` (one in each 64-bit
// lane): its mantissas and fractions, in 32-bit lanes.
TCM_ALWAYS_INLINE void InputOf(const precise_matrix16::Kernel &k, int c,
                               __m256i u, __m128i *mantissa,
                               __m128i *fraction) {
  *mantissa = _mm256_i64gather_epi32(k.in[c], u, 4);
  const __m128i u32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
      u, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  // The bit length: the exponent of 2u + 1 as a float (exact).
  const __m128i odd = _mm_add_epi32(_mm_add_epi32(u32, u32), _mm_set1_epi32(1));
  const __m128i length =
      _mm_sub_epi32(_mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(odd)), 23),
                    _mm_set1_epi32(127));
  // Lengths 1..16 looked up as bytes (length - 1 in each lane's low byte,
  // the others 0x80, which read 0), length 0 (u = 0) taken from the table.
  const __m128i lookup = _mm_shuffle_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(k.lengthFraction[c])),
      _mm_or_si128(_mm_sub_epi32(length, _mm_set1_epi32(1)),
                   _mm_set1_epi32(static_cast<int32_t>(0x80808000u))));
  *fraction = _mm_or_si128(
      lookup, _mm_and_si128(_mm_cmpeq_epi32(u32, _mm_setzero_si128()),
                            _mm_set1_epi32(k.fraction[c][0])));
}

// The four pixels whose keys (Sample16's) are in `keys`: their mantissas in
// their unit.
TCM_ALWAYS_INLINE void InputsOf(const precise_matrix16::Kernel &k, __m256i keys,
                                Inputs *in) {
  const __m256i mask16 = _mm256_set1_epi64x(0xFFFF);
  __m128i mantissa[3], fraction[3];
  for (int c = 0; c < 3; ++c)
    InputOf(k, c, _mm256_and_si256(_mm256_srli_epi64(keys, 16 * c), mask16),
            &mantissa[c], &fraction[c]);
  const __m128i finest = _mm_min_epi32(
      _mm_min_epi32(fraction[0], fraction[1]),
      _mm_min_epi32(fraction[2], _mm_set1_epi32(k.offsetFraction)));
  for (int c = 0; c < 3; ++c)
    in->shifted[c] =
        _mm_srav_epi32(mantissa[c], _mm_sub_epi32(fraction[c], finest));
  in->finest = finest;
}

// Their outputs' knots and places.
TCM_ALWAYS_INLINE void Positions(const precise_matrix16::Kernel &k,
                                 const Inputs &in, Group *group) {
  const __m128i finest = in.finest;
  __m256i shifted[3];
  for (int c = 0; c < 3; ++c) shifted[c] = _mm256_cvtepi32_epi64(in.shifted[c]);
  // Offsets shifted by 32 or more are their sign, as shifted by 31.
  const __m128i offsetShift =
      _mm_sub_epi32(_mm_set1_epi32(k.offsetFraction), finest);
  const __m256i finest64 = _mm256_cvtepi32_epi64(finest);
  for (int j = 0; j < 3; ++j) {
    // No offset (most connections): nothing to shift.
    __m256i sum = _mm256_setzero_si256();
    if (k.offset[j] != 0)
      sum = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm_srav_epi32(
                                  _mm_set1_epi32(k.offset[j]), offsetShift)),
                              k.matrixFraction);
    for (int c = 0; c < 3; ++c)
      sum = _mm256_add_epi64(
          sum,
          _mm256_mul_epi32(shifted[c], _mm256_set1_epi64x(k.matrix[j][c])));
    OutputPositions(k, j, sum,
                    _mm256_add_epi64(finest64, _mm256_set1_epi64x(k.lowBit[j])),
                    group->at[j], &group->place[j]);
  }
}

// The packed results of a group, a pixel's three levels in bits 0..47 of
// its lane.
TCM_ALWAYS_INLINE __m256i Levels(const precise_matrix16::Kernel &k,
                                 const Group &group) {
  __m256i packed = Interpolated(k, 0, group.at[0], group.place[0]);
  for (int j = 1; j < 3; ++j)
    packed = _mm256_or_si256(
        packed, _mm256_slli_epi64(
                    Interpolated(k, j, group.at[j], group.place[j]), 16 * j));
  return packed;
}

// The tone curves of one side (the first three tables) on a packed pixel.
TCM_ALWAYS_INLINE uint64_t ThroughCurves(const uint8_t (*tables)[256],
                                         uint64_t pixel) {
  uint64_t out = 0;
  for (int c = 0; c < 3; ++c)
    out |= uint64_t{PreciseCurve16(tables[c], buffer_walk::Sample16(pixel, c))}
           << (16 * c);
  return out;
}

// The keys of four interleaved pixels (24 bytes, from `in`), one in each
// lane, read with two loads and one shuffle.
TCM_ALWAYS_INLINE __m256i InterleavedKeys(const uint8_t *in) {
  const __m256i bytes = _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(in))),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8)), 1);
  return _mm256_shuffle_epi8(
      bytes,
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, -1, -1, 6, 7, 8, 9, 10, 11, -1, -1, 4,
                       5, 6, 7, 8, 9, -1, -1, 10, 11, 12, 13, 14, 15, -1, -1));
}

// Four interleaved pixels' results from `packed` to `out`, with two 16-byte
// stores: the four bytes past the 24 are written too (with values of no
// meaning).
TCM_ALWAYS_INLINE void StoreInterleaved(__m256i packed, uint8_t *out) {
  const __m256i bytes = _mm256_shuffle_epi8(
      packed,
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1,
                       0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                   _mm256_castsi256_si128(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12),
                   _mm256_extracti128_si256(bytes, 1));
}

// Pixels per batch of the walk below.
constexpr int kBatch = 256;

// Every pixel in address order, a batch at a time in two passes: the first
// reads the batch's pixels four at a time (a run's last group filled up with
// its last pixel, whose copies are not written) as far as their knots'
// indices, the second reads the knots and writes the results. Each pass's
// chain of steps is half of a pixel's, so more groups are in flight at
// once. The batch is read before any of it is written, and each pixel's
// result written wide but the batch's last, so in place nothing is written
// before it is read.
template <bool IdentityIn, bool IdentityOut, typename Io>
void MatrixWalk(const ColorWorld *world, Io io, const buffer_walk::Walk &walk) {
  precise_matrix16::Kernel k;
  precise_matrix16::PrepareKernel(*WorldMatrixTables16(world), &k);
  Group groups[kBatch / 4];
  Inputs inputs[kBatch / 4];
  for (int64_t run = 0; run < walk.runs; ++run) {
    if (run > 0) SkipPadding(io, walk.inPad, walk.outPad);
    for (int64_t left = walk.pixelsPerRun; left > 0; left -= kBatch) {
      const int n = left < kBatch ? static_cast<int>(left) : kBatch;
      for (int g = 0; g * 4 < n; ++g) {
        const int inGroup = n - 4 * g < 4 ? n - 4 * g : 4;
        if constexpr (IdentityIn &&
                      std::is_same_v<Io, buffer_walk::InterleavedIo16<3, 3>>) {
          if (inGroup == 4) {
            InputsOf(k, InterleavedKeys(io.in), &inputs[g]);
            io.in += 4 * 3 * buffer_walk::kSampleBytes;
            continue;
          }
        }
        uint64_t keys[4];
        for (int i = 0; i < inGroup; ++i) {
          keys[i] = 4 * g + i + 1 < left ? ReadKeyWide(io) : ReadKeyNarrow(io);
          if constexpr (!IdentityIn)
            keys[i] = ThroughCurves(world->inTables, keys[i]);
        }
        for (int i = inGroup; i < 4; ++i) keys[i] = keys[inGroup - 1];
        // The keys put together in registers (a wide read of the four
        // narrow stores would wait for them to reach the cache).
        InputsOf(k,
                 _mm256_setr_epi64x(static_cast<long long>(keys[0]),
                                    static_cast<long long>(keys[1]),
                                    static_cast<long long>(keys[2]),
                                    static_cast<long long>(keys[3])),
                 &inputs[g]);
      }
      for (int g = 0; g * 4 < n; ++g) Positions(k, inputs[g], &groups[g]);
      for (int g = 0; g * 4 < n; ++g) {
        const __m256i packed = Levels(k, groups[g]);
        // Wide stores but for the batch's last group, whose four bytes past
        // it may be the next batch's, not yet read.
        if constexpr (IdentityOut &&
                      std::is_same_v<Io, buffer_walk::InterleavedIo16<3, 3>>) {
          if (4 * g + 4 < n) {
            StoreInterleaved(packed, io.out);
            io.out += 4 * 3 * buffer_walk::kSampleBytes;
            continue;
          }
        }
        alignas(32) uint64_t results[4];
        _mm256_store_si256(reinterpret_cast<__m256i *>(results), packed);
        const int inGroup = n - 4 * g < 4 ? n - 4 * g : 4;
        for (int i = 0; i < inGroup; ++i) {
          uint16_t out[4];
          uint64_t r = results[i];
          if constexpr (!IdentityOut) r = ThroughCurves(world->outTables, r);
          std::memcpy(out, &r, sizeof out);
          if (4 * g + i + 1 < n)
            WritePixelWide(io, out);
          else
            WritePixel(io, out);
        }
      }
    }
  }
}

}  // namespace precise_matrix_avx2_16

#endif  // TCM_PRECISE_PRECISE_MATRIX_AVX2_16_H
