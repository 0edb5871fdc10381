// The parts of the specified world's matching kernels that do not depend on
// the instruction set: what a kernel reads of the colour world, the cell of
// a pixel in the grid's slot layout, and the scalar interpolation over one
// grid cell. kernel_walk_inl.h builds the kernels from these and the
// buffer walks of core/buffer_walk.h, once per instruction set.
#ifndef TCM_SPECIFIED_KERNEL_BODY_H
#define TCM_SPECIFIED_KERNEL_BODY_H

#include <cstddef>
#include <cstdint>

#include "core/buffer_walk.h"
#include "core/color_world.h"

static_assert((-257 >> 8) == -2, "right shifts of negative values must floor");

namespace kernel_body {

// What one kernel call reads of the locked colour world.
struct WorldTables {
  const uint8_t *grid;
  const int32_t *weightTable;
  const uint8_t (*inTables)[256];
  const uint8_t (*outTables)[256];
  const Curve16Tables *curve16;  // the 16-bit input path only
};

inline WorldTables TablesOf(const ColorWorld *world, bool curve16) {
  WorldTables t;
  t.grid = WorldGrid(world);
  t.weightTable = world->weightTable;
  t.inTables = world->inTables;
  t.outTables = world->outTables;
  t.curve16 = curve16 ? WorldCurve16(world) : nullptr;
  return t;
}

// Byte stride between neighbouring nodes along input axis `axis`.
template <int In>
constexpr ptrdiff_t NodeStride(int axis) {
  return In == 3 ? kStride3[axis] : kStride4[axis];
}

// Offset of the cell whose lower corner holds the grid coordinates `inVal`.
// Three inputs: the 33 x 64 x 64 slot layout turns the cell index t >> 3 of
// each axis into a mask and a shift. Four inputs: the dense 17^4 layout.
template <int In>
inline ptrdiff_t CellOffset(const uint8_t *inVal) {
  if constexpr (In == 3) {
    return (ptrdiff_t{inVal[0] & 0xF8} << 11) +
           (ptrdiff_t{inVal[1] & 0xF8} << 5) +
           (ptrdiff_t{inVal[2] & 0xF8} >> 1);
  } else {
    return (inVal[0] >> 4) * NodeStride<4>(0) +
           (inVal[1] >> 4) * NodeStride<4>(1) +
           (inVal[2] >> 4) * NodeStride<4>(2) +
           (inVal[3] >> 4) * NodeStride<4>(3);
  }
}

// Interpolation with weights in 1/256, one output channel at `p` (byte j of
// the cell's lower corner node). The last axis is interpolated first and
// exactly, in 8.8 fixed point; every earlier axis rounds half up with an
// arithmetic shift, for negative differences too.
template <int In, int Axis>
inline int32_t RoundedLerp(const uint8_t *p, const int32_t *w) {
  constexpr ptrdiff_t stride = NodeStride<In>(Axis);
  if constexpr (Axis == In - 1) {
    const int32_t c0 = p[0];
    const int32_t c1 = p[stride];
    return 256 * c0 + (c1 - c0) * w[Axis];
  } else {
    const int32_t lo = RoundedLerp<In, Axis + 1>(p, w);
    const int32_t hi = RoundedLerp<In, Axis + 1>(p + stride, w);
    return lo + (((hi - lo) * w[Axis] + 128) >> 8);
  }
}

// The 16-bit path's interpolation: no rounding until the end. Each axis adds
// eight fraction bits, 8.8, 8.16 and 8.24; the last step leaves the signed
// 32-bit range, so it is taken modulo 2^32, which is exact because the true
// value lies in 0 .. 255 x 2^24.
template <int In, int Axis>
inline uint32_t ExactLerp(const uint8_t *p, const int32_t *w) {
  constexpr ptrdiff_t stride = NodeStride<In>(Axis);
  if constexpr (Axis == In - 1) {
    const int32_t c0 = p[0];
    const int32_t c1 = p[stride];
    return static_cast<uint32_t>(256 * c0 + (c1 - c0) * w[Axis]);
  } else {
    const uint32_t lo = ExactLerp<In, Axis + 1>(p, w);
    const uint32_t hi = ExactLerp<In, Axis + 1>(p + stride, w);
    return 256u * lo + (hi - lo) * static_cast<uint32_t>(w[Axis]);
  }
}

// One cell, every output channel, through the output tables. The output level
// is masked to a byte: for any world the builder makes it lies in 0..255
// already, and the mask keeps a damaged block from reading outside the table.
template <int In, int Out, bool Curve16>
TCM_ALWAYS_INLINE void ScalarInterpolate(const WorldTables &t,
                                         const uint8_t *inVal, const int32_t *w,
                                         uint8_t *outVal) {
  const uint8_t *cell = t.grid + CellOffset<In>(inVal);
  for (int j = 0; j < Out; ++j) {
    uint32_t level;
    if constexpr (Curve16) {
      level = (ExactLerp<In, 0>(cell + j, w) + (1u << 23)) >> 24;
    } else {
      level =
          static_cast<uint32_t>((RoundedLerp<In, 0>(cell + j, w) + 128) >> 8);
    }
    outVal[j] = t.outTables[j][level & 0xFF];
  }
}

}  // namespace kernel_body

#endif  // TCM_SPECIFIED_KERNEL_BODY_H
