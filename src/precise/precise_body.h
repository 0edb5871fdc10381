// The parts of the precise kernels that do not depend on the instruction
// set: the choice of the tetrahedron that holds a pixel, and the scalar
// interpolation over it.
//
// Three inputs with weights w0, w1, w2 (in 1/1024) of the upper nodes: the
// tetrahedron runs from the cell's lower corner c0 along the axes in falling
// order of weight, wa >= wb >= wc, through c1 and c2 to the upper corner c3,
// and the value is
//   c0 (1024 - wa) + c1 (wa - wb) + c2 (wb - wc) + c3 wc,
// every factor in 0..1024, so a node value (0..32640) times a factor and the
// sum of the four stay below 2^25: the pixel value in 1/131072, exact. Four
// inputs take inputs 1 to 3 so at the two cells along input 0, round the two
// sums to 1/16384 and interpolate between them linearly with w0, below 2^32
// (unsigned), exact.
#ifndef TCM_PRECISE_PRECISE_BODY_H
#define TCM_PRECISE_PRECISE_BODY_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/buffer_walk.h"
#include "core/precise_block.h"

namespace precise_body {

// Byte offsets of c1 and c2 from c0 and the four factors.
struct Tetra {
  ptrdiff_t p1;
  ptrdiff_t p2;
  int32_t f[4];
};

// Offset of the cell's upper corner from its lower one over the three
// tetrahedral axes (the last three).
template <int In, int Out>
constexpr ptrdiff_t kCorner = PreciseStride(In, Out, In - 3) +
                              PreciseStride(In, Out, In - 2) +
                              PreciseStride(In, Out, In - 1);

// The path of each order of the weights, by the comparison bits
// (wx >= wy) | (wy >= wz) << 1 | (wx >= wz) << 2: the offsets of c1 and c2.
// Two bit patterns (3 and 4) cannot occur.
template <int In, int Out>
struct TetraPaths {
  static constexpr int32_t sx = PreciseStride(In, Out, In - 3);
  static constexpr int32_t sy = PreciseStride(In, Out, In - 2);
  static constexpr int32_t sz = PreciseStride(In, Out, In - 1);
  static constexpr int32_t p1[8] = {sz, sz, sy, sx, sx, sx, sy, sx};
  static constexpr int32_t p2[8] = {sz + sy, sz + sx, sy + sz, sx + sy,
                                    sx + sy, sx + sz, sy + sx, sx + sy};
};

// wx, wy, wz: the weights of the last three input axes, sorted without
// branches (a photograph's pixels would make them unpredictable). Where two
// weights are equal either path gives the same value, as the factor between
// them is 0.
inline int TetraOrder(int32_t wx, int32_t wy, int32_t wz) {
  return int(wx >= wy) | int(wy >= wz) << 1 | int(wx >= wz) << 2;
}

// `full` is the weight of a whole cell (the 16-bit kernels' is 16384).
template <int In, int Out>
TCM_ALWAYS_INLINE Tetra TetraOf(int32_t wx, int32_t wy, int32_t wz,
                                int32_t full = kPreciseFullWeight) {
  const int order = TetraOrder(wx, wy, wz);
  const int32_t wa = std::max(std::max(wx, wy), wz);
  const int32_t wc = std::min(std::min(wx, wy), wz);
  const int32_t wb = wx + wy + wz - wa - wc;
  Tetra t;
  t.p1 = TetraPaths<In, Out>::p1[order];
  t.p2 = TetraPaths<In, Out>::p2[order];
  t.f[0] = full - wa;
  t.f[1] = wa - wb;
  t.f[2] = wb - wc;
  t.f[3] = wc;
  return t;
}

inline int32_t NodeValue(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One output channel over the tetrahedron; `p` is that channel's value at
// the lower corner. In 1/131072 of a pixel value.
TCM_ALWAYS_INLINE int32_t TetraSum(const uint8_t *p, const Tetra &t,
                                   ptrdiff_t corner) {
  return NodeValue(p) * t.f[0] + NodeValue(p + t.p1) * t.f[1] +
         NodeValue(p + t.p2) * t.f[2] + NodeValue(p + corner) * t.f[3];
}

// A three-axis sum in 1/16384 of a pixel value, rounded half up.
inline uint32_t Sum14(int32_t sum) {
  return static_cast<uint32_t>(sum + 4) >> 3;
}

// Four inputs: the two sums along input 0, weight w0 for the upper one.
inline uint32_t Level4(int32_t lower, int32_t upper, int32_t w0) {
  const uint32_t v =
      Sum14(lower) * static_cast<uint32_t>(kPreciseFullWeight - w0) +
      Sum14(upper) * static_cast<uint32_t>(w0);
  return (v + (1u << 23)) >> 24;
}

}  // namespace precise_body

#endif  // TCM_PRECISE_PRECISE_BODY_H
