// The parts of the 16-bit precise kernels that do not depend on the
// instruction set: the scalar results of the tetrahedral sums
// (precise_body.h) taken with weights in 1/16384 (core/precise_block16.h).
//
// Three inputs: a node value (0..32640, in 1/128 of a level) times a factor
// (0..16384) summed over the tetrahedron stays below 2^29: the destination
// value in 2^-21 of a level, exact; times 257 and rounded half up, the
// 16-bit result. Four inputs: the two such sums at the cells along input 0
// are combined with the weight w0 of the upper one, below 2^43 in 2^-35 of a
// level, exact in 64 bits, and rounded once the same way.
#ifndef TCM_PRECISE_PRECISE_BODY16_H
#define TCM_PRECISE_PRECISE_BODY16_H

#include <cstdint>

#include "core/precise_block16.h"

namespace precise_body16 {

// The sum's bits below a level: 7 for the node scale, 14 for the weights.
constexpr int kSumBits3 = 21;
constexpr int kSumBits4 = kSumBits3 + kPrecise16WeightBits;

// round(sum 257 / 2^21), half up, in 32-bit arithmetic: sum 257 + 2^20 is
// 2^8 sum + (sum + 2^20), whose floor divided by 2^8 is sum + (sum + 2^20)
// / 2^8 (below 2^30), and that divided by 2^13 the result.
constexpr int kSplitBits = 8;
inline uint32_t Level16Of3(int32_t sum) {
  const uint32_t s = static_cast<uint32_t>(sum);
  return (s + ((s + (1u << (kSumBits3 - 1))) >> kSplitBits)) >>
         (kSumBits3 - kSplitBits);
}

inline uint32_t Level16Of4(int32_t lower, int32_t upper, int32_t w0) {
  const uint64_t v =
      uint64_t{static_cast<uint32_t>(lower)} *
          static_cast<uint32_t>(kPrecise16FullWeight - w0) +
      uint64_t{static_cast<uint32_t>(upper)} * static_cast<uint32_t>(w0);
  return static_cast<uint32_t>(
      (v * kPrecise16PerLevel + (uint64_t{1} << (kSumBits4 - 1))) >> kSumBits4);
}

}  // namespace precise_body16

#endif  // TCM_PRECISE_PRECISE_BODY16_H
