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

#include <cstddef>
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

// Level4's lo (1024 - w0) + hi w0 + 2^23, with lo = (lower + 4) >> 3 and
// hi likewise, as 1024 lo' + (hi' - lo') w0 for lo' = lo + 2^13 and
// hi' = hi + 2^13 (2^16 added before the shift): equal modulo 2^32, and the
// sum is below 2^32, so the same bits, with one multiply and one broadcast.
TCM_ALWAYS_INLINE __m128i Levels4(__m128i lower, __m128i upper, int32_t w0) {
  static_assert(kPreciseFullWeight == 1 << 10, "1024 lo' is lo' << 10");
  const __m128i bias = _mm_set1_epi32(4 + (8 << 13));
  const __m128i lo = _mm_srli_epi32(_mm_add_epi32(lower, bias), 3);
  const __m128i hi = _mm_srli_epi32(_mm_add_epi32(upper, bias), 3);
  const __m128i v =
      _mm_add_epi32(_mm_slli_epi32(lo, 10),
                    _mm_mullo_epi32(_mm_sub_epi32(hi, lo), _mm_set1_epi32(w0)));
  return _mm_srli_epi32(v, 24);
}

// The lane form of the cell, for calls large enough to prepare its tables
// (LaneTables, once per call from the world's cell tables): one 16-byte
// entry per input channel and raw byte, whose sum over a pixel's channels
// holds everything the tetrahedron needs, so that choosing it takes one
// sign mask and no sorting. The sum's 32-bit lanes:
//   0  the cell's byte offset, and above it for three inputs 4 << 24 (the
//      high byte of kPreciseFullWeight), for four w0 << 20 (channel 0's
//      weight)
//   1  wx | (32768 + wx - wy) << 16
//   2  wy | (32768 + wy - wz) << 16
//   3  wz | (32768 + wx - wz) << 16
// for the weights wx, wy, wz of the three tetrahedral axes: every part of a
// lane is the sum of non-negative parts below 2^16, so nothing carries, and
// the sign bits of lanes 1 to 3 are TetraOrder's three comparisons
// (precise_body.h). The sign mask, 2 x TetraOrder, indexes the paths and
// the byte shuffles that lay the sorted weights out as the multiply-adds
// take them.
struct LaneShuffles {
  alignas(16) int8_t ab[8][16];
  alignas(16) int8_t c[8][16];
};

struct LaneTables {
  alignas(16) uint32_t entry[4][256][4];
  // The shuffles (kLaneShuffles) and paths (LanePaths) of the world's
  // channel counts, beside the entries so that one base reaches all.
  LaneShuffles shuffles;
  int32_t paths[16];
};

// Bits of lane 0 that hold the offset; four inputs keep w0 above them.
constexpr int kLaneWeight0Shift = 20;
constexpr uint32_t kLaneOffsetMask = (1u << kLaneWeight0Shift) - 1;
// Three inputs: lane 0's top byte, the high byte of the 16-bit 1024 that
// their shuffle of (wc, 1024) takes from it.
constexpr uint32_t kLaneFullWeightBias = uint32_t{kPreciseFullWeight >> 8}
                                         << 24;
static_assert((kPreciseFullWeight & 0xFF) == 0, "1024's low byte is 0");

// For each order (by twice TetraOrder, the sign mask): c1's and c2's
// offsets from c0, p1 at [mask] and p2 at [mask + 1].
template <int In, int Out>
struct LanePaths {
  using Paths = precise_body::TetraPaths<In, Out>;
  static constexpr int32_t p[16] = {
      Paths::p1[0], Paths::p2[0], Paths::p1[1], Paths::p2[1],
      Paths::p1[2], Paths::p2[2], Paths::p1[3], Paths::p2[3],
      Paths::p1[4], Paths::p2[4], Paths::p1[5], Paths::p2[5],
      Paths::p1[6], Paths::p2[6], Paths::p1[7], Paths::p2[7]};
};

// The byte shuffles of each order that take the sorted weights wa, wb, wc
// (kSortWeights' order) out of the lanes' sum: (wa, wb) in every pair of
// 16-bit lanes, and for three inputs (wc, 1024), 1024's high byte from
// lane 0's top byte, for four (wc, 0), to which 1024 is added in the high
// half. The weights of axes x, y, z are bytes 4, 8 and 12 of the sum.

constexpr int8_t laneByteOf(int order, int rank) {
  return static_cast<int8_t>(4 + 2 * kSortWeights[order][2 * rank]);
}

constexpr LaneShuffles makeLaneShuffles(int in) {
  LaneShuffles s{};
  for (int order = 0; order < 8; ++order)
    for (int pair = 0; pair < 4; ++pair) {
      const int8_t a = laneByteOf(order, 0), b = laneByteOf(order, 1),
                   c = laneByteOf(order, 2);
      s.ab[order][4 * pair] = a;
      s.ab[order][4 * pair + 1] = static_cast<int8_t>(a + 1);
      s.ab[order][4 * pair + 2] = b;
      s.ab[order][4 * pair + 3] = static_cast<int8_t>(b + 1);
      s.c[order][4 * pair] = c;
      s.c[order][4 * pair + 1] = static_cast<int8_t>(c + 1);
      s.c[order][4 * pair + 2] = -1;
      s.c[order][4 * pair + 3] = in == 3 ? 3 : -1;
    }
  return s;
}

template <int In>
alignas(16) constexpr LaneShuffles kLaneShuffles = makeLaneShuffles(In);

template <int In, int Out>
void PrepareLaneTables(const PreciseCellTables &cells, LaneTables *t) {
  t->shuffles = kLaneShuffles<In>;
  std::memcpy(t->paths, LanePaths<In, Out>::p, sizeof t->paths);
  constexpr int x = In - 3;  // the first tetrahedral axis
  for (int k = 0; k < In; ++k) {
    for (int r = 0; r < 256; ++r) {
      const uint32_t e = cells.entry[k][r];
      const uint32_t offset = e >> kPreciseWeightBits;
      const uint32_t w = e & kPreciseWeightMask;
      uint32_t *lane = t->entry[k][r];
      lane[0] = offset;
      if (In == 3 && k == 0) lane[0] |= kLaneFullWeightBias;
      lane[1] = lane[2] = lane[3] = 0;
      const uint32_t minus = (32768u - w) << 16;
      switch (k - x) {
        case -1:  // four inputs' channel 0
          lane[0] |= w << kLaneWeight0Shift;
          break;
        case 0:
          lane[1] = (w << 16) | w;
          lane[3] = w << 16;
          break;
        case 1:
          lane[1] = minus;
          lane[2] = (w << 16) | w;
          break;
        default:
          lane[2] = minus;
          lane[3] = minus | w;
          break;
      }
    }
  }
}

// The lanes' sum of the pixel whose raw bytes are `key`.
template <int In>
TCM_ALWAYS_INLINE __m128i LaneSum(const LaneTables &t, uint32_t key) {
  // Byte offsets, so that each channel's table is a displacement.
  auto at = [&t](int k, uint32_t r) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(
        reinterpret_cast<const char *>(t.entry[k]) + size_t{r} * 16));
  };
  __m128i v =
      _mm_add_epi32(_mm_add_epi32(at(0, key & 0xFF), at(1, (key >> 8) & 0xFF)),
                    at(2, (key >> 16) & 0xFF));
  if constexpr (In == 4) v = _mm_add_epi32(v, at(3, key >> 24));
  return v;
}

// The tetrahedral sum of every output channel over the cell at `cell`,
// one per 32-bit lane, as 1024 c0 + wa (c1 - c0) + wb (c2 - c1) +
// wc (c3 - c2): the same value as TetraSum's. `ab` and `c1024` are the
// pairs (wa, wb) and (wc, 1024) of LaneShuffles. Node differences lie
// within the signed 16-bit range, the products and sums within 32 bits.
TCM_ALWAYS_INLINE __m128i LaneTetraSum(const uint8_t *cell, ptrdiff_t p1,
                                       ptrdiff_t p2, ptrdiff_t corner,
                                       __m128i ab, __m128i c1024) {
  const __m128i c0 = node(cell), c1 = node(cell + p1), c2 = node(cell + p2),
                c3 = node(cell + corner);
  const __m128i d1 = _mm_sub_epi16(c1, c0), d2 = _mm_sub_epi16(c2, c1),
                d3 = _mm_sub_epi16(c3, c2);
  return _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d1, d2), ab),
                       _mm_madd_epi16(_mm_unpacklo_epi16(d3, c0), c1024));
}

// One pixel's levels (0..255, one per 32-bit lane) from its lanes' sum.
template <int In, int Out>
TCM_ALWAYS_INLINE __m128i LaneLevels(const uint8_t *grid, const LaneTables &t,
                                     __m128i v) {
  const size_t mask =
      static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(v)));
  const uint32_t lane0 = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  // Three inputs: the grid's address less the bias, plus lane 0, in
  // unsigned arithmetic (which wraps to the cell's address).
  const uint8_t *cell =
      In == 3
          ? reinterpret_cast<const uint8_t *>(
                reinterpret_cast<uintptr_t>(grid) - kLaneFullWeightBias + lane0)
          : grid + (lane0 & kLaneOffsetMask);
  const ptrdiff_t p1 = t.paths[mask];
  const ptrdiff_t p2 = t.paths[mask + 1];
  // mask is twice the order: 8 bytes a step is one 16-byte shuffle.
  const char *shuffles = reinterpret_cast<const char *>(&t.shuffles);
  const __m128i ab = _mm_shuffle_epi8(
      v, _mm_load_si128(reinterpret_cast<const __m128i *>(
             shuffles + offsetof(LaneShuffles, ab) + 8 * mask)));
  __m128i c1024 = _mm_shuffle_epi8(
      v, _mm_load_si128(reinterpret_cast<const __m128i *>(
             shuffles + offsetof(LaneShuffles, c) + 8 * mask)));
  if constexpr (In == 4)
    c1024 = _mm_or_si128(c1024, _mm_set1_epi32(kPreciseFullWeight << 16));
  constexpr ptrdiff_t corner = precise_body::kCorner<In, Out>;
  if constexpr (In == 3) {
    return Levels3(LaneTetraSum(cell, p1, p2, corner, ab, c1024));
  } else {
    constexpr ptrdiff_t s0 = PreciseStride(4, Out, 0);
    return Levels4(LaneTetraSum(cell, p1, p2, corner, ab, c1024),
                   LaneTetraSum(cell + s0, p1, p2, corner, ab, c1024),
                   static_cast<int32_t>(lane0 >> kLaneWeight0Shift));
  }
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
  // Buckets are at least 0: as unsigned, indexes need no sign extension.
  const __m128i entry = _mm_setr_epi32(
      static_cast<int>(
          t.out[0][static_cast<uint32_t>(_mm_cvtsi128_si32(bucket))]),
      static_cast<int>(
          t.out[1][static_cast<uint32_t>(_mm_extract_epi32(bucket, 1))]),
      static_cast<int>(
          t.out[2][static_cast<uint32_t>(_mm_extract_epi32(bucket, 2))]),
      0);
  // Below the step where its position (at most 0xFFFF) lies above `low`.
  const __m128i below = _mm_cmpgt_epi32(_mm_srli_epi32(entry, 16), low);
  const __m128i level = _mm_blendv_epi8(_mm_srli_epi32(entry, 8), entry, below);
  StoreLowBytes(level, out);
}

}  // namespace precise_sse41

#endif  // TCM_PRECISE_PRECISE_SSE41_H
