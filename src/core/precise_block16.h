// The part of a precise world's block that 16-bit matching reads
// (SDKCMMatchPixelMap16, SDKCMMatchPlaneMap16), after the parts of
// core/precise_block.h that 8-bit matching reads:
//
//   grid world   PreciseAxes16 at PreciseGrid16Offset(world), behind the
//                grey axis (and a three-input world's axis cells): where the
//                nodes lie along each input axis, for the cell and weight of
//                any 16-bit coordinate
//   per-channel  PreciseChannelTables16 behind PreciseChannelTables, in a
//   world        world that looks up (one that copies copies at 16 bits too)
//   curves,      PreciseMatrixTables16 at PreciseMatrix16Offset, behind
//   matrix,      PreciseMatrixTables, and its pool of knots: each input
//   curves       curve at every 16-bit value, each output curve's inverse at
//                knots spaced evenly in the logarithm of the linear value
//
// A 16-bit sample v (0..65535) stands at the pixel coordinate v / 257 of the
// 8-bit scale. The input tone curves are read between their entries
// (PreciseCurve16), which gives the grid coordinate u, again 0..65535 for
// the pixel coordinate u / 257. The axis of input channel k takes u to its
// cell and the weight of the cell's upper node, in 1/16384
// (PreciseCell16Of, or PreciseEvenCell16Of where the nodes are even). The
// kernels interpolate the nodes with these weights, exactly, and round the
// destination value times 257 half up (precise/precise_body16.h); the
// output tone curves are read between their entries the same way.
#ifndef TCM_CORE_PRECISE_BLOCK16_H
#define TCM_CORE_PRECISE_BLOCK16_H

#include <cstddef>
#include <cstdint>

#include "core/precise_block.h"

// A 16-bit value is 257 times the 8-bit value it stands for.
constexpr uint32_t kPrecise16PerLevel = 257;
constexpr uint32_t kPrecise16Max = 65535;
// Weights of the 16-bit kernels: 0..16384, in 1/16384 of a cell. Node values
// (0..32640) and these factors are within the signed 16-bit lanes of SSE's
// multiply-add, and a three-input sum stays below 2^29.
constexpr int32_t kPrecise16FullWeight = 16384;
constexpr int kPrecise16WeightBits = 14;
// Node positions in 1/65536 of a 16-bit coordinate step.
constexpr int kPrecise16PositionBits = 16;
// Coordinates per bucket of PreciseAxis16 (256).
constexpr int kPrecise16BucketBits = 8;

// One cell of an axis: `next`, the first coordinate of the following cell
// (65536 for the last cell); `origin`, where the cell's lower node lies, in
// 1/65536; `offset`, the cell's byte offset along the axis (as in
// PreciseCellTables); `gain` and `shift`, the weight of coordinate u,
//   ((u << 16) - origin) gain >> shift, rounded half up,
// which is (u - lower) / (upper - lower) in 1/16384 to within 2^-16 of
// rounding (gain is 2^(shift + 14) / span, rounded up, span the cell's
// width in 1/65536; a cell of no width has gain 0).
struct PreciseCell16 {
  uint32_t next;
  uint32_t origin;
  uint32_t gain;
  uint32_t shift;
  int32_t offset;
};

// The cells of the coordinates 256 h .. 256 h + 255: `lower`, the cell of
// the first; `upper`, the cell of those at or past `boundary` (the lower
// cell's next); `more`, 1 where the bucket reaches past the upper cell's
// next as well (nodes closer than a bucket), whose coordinates are found
// by stepping through the cells.
struct PreciseBucket16 {
  uint32_t boundary;
  uint8_t lower;
  uint8_t upper;
  uint8_t more;
  uint8_t unused;
};

struct PreciseAxis16 {
  PreciseBucket16 bucket[1 << (16 - kPrecise16BucketBits)];
  PreciseCell16 cell[kPreciseGridPoints3 - 1];
};

// `evenNodes` is 1 where the nodes of every axis divide the range evenly,
// node n at 65535 n / (N - 1) (every three-input world; four-input worlds
// whose source places none of its own): then the kernels take each cell
// and weight from one multiplication (PreciseEvenCell16Of), which the
// cells' rule gives too but near a rounding tie.
struct PreciseAxes16 {
  uint32_t evenNodes;
  uint32_t unused;
  PreciseAxis16 axis[4];
};

// A per-channel world's 16-bit tables, in the block of one that looks up
// (not of one that copies, which copies at 16 bits too): entry[c][v] is
// output channel c for input sample v of channel c, tone curves folded in
// (each channel's transform evaluated at every 16-bit value).
struct PreciseChannelTables16 {
  uint16_t entry[3][65536];
};

// A curves-matrix-curves world's 16-bit tables (the PreciseMatrix codes).
// The linear values are held as block floating point, exact to well below a
// 16-bit step at every magnitude:
//
// - Input channel c: pool word inKnots[c] + u is the source curve's value at
//   the 16-bit coordinate u (u / 65535, after the input tone curve), as a
//   mantissa below 2^29 in magnitude in units of 2^-inFraction[c][s], s the
//   bit length of u (each of the 17 lengths has its own unit, so that the
//   dark end keeps its relative precision).
// - Output j's offset (the connection's) is a mantissa too, offset[j] in
//   units of 2^-offsetFraction, and the composed matrix is in units of
//   2^-matrixFraction (at most 32), each entry below 2^29 in magnitude.
// - A pixel's three mantissas and the offsets go to the finest unit that the
//   largest of them fits, X (the least of their fractions): each is shifted
//   right by its fraction less X (at most 31), rounding down. Output j's
//   linear sum is the sum over c of matrix[j][c] times them plus its offset
//   times 2^matrixFraction: exact in 64 bits, a linear value in units of
//   2^-(X + matrixFraction).
// - Output j: knot 0 of pool words outKnots[j].. is the destination curve's
//   inverse at 0; knot 1 + (e - outLow[j]) 2^kPreciseMatrixOutBits + i at
//   the linear value 2^e (1 + i / 2^kPreciseMatrixOutBits), for the octaves
//   outLow[j] <= e < outTop[j]; the last at 2^outTop[j], where the inverse
//   reaches 1. Each holds the inverse in 1/65536 of a 16-bit step (0 ..
//   65535 << 16). A sum at or below 0 reads knot 0; one in an octave reads
//   its knot and the next and interpolates linearly at its place between
//   them, in 1/2^kPreciseMatrixPositionBits (the bits below the octave's
//   top bit and the knot's bits); one below 2^outLow[j] between knots 0 and
//   1 at sum / 2^outLow[j]; one at or above 2^outTop[j] gives the last knot.
//   The interpolated value rounded half up is the 16-bit result, which the
//   output tone curve reads as PreciseCurve16 says.
// - Channels whose curves are the same share their knots.
constexpr int kPreciseMatrixOutBits = 9;
constexpr int kPreciseMatrixPositionBits = 16;
// Bit lengths of a 16-bit sample: 0 (for 0) to 16.
constexpr int kPrecise16Lengths = 17;
struct PreciseMatrixTables16 {
  uint32_t inKnots[3];
  int32_t inFraction[3][kPrecise16Lengths];
  int32_t matrix[3][3];
  int32_t matrixFraction;
  int32_t offset[3];
  int32_t offsetFraction;
  uint32_t outKnots[3];
  int32_t outLow[3];
  int32_t outTop[3];
  // Words of the pool that follows.
  uint32_t poolWords;
};

// Where a curves-matrix-curves world's 16-bit tables lie: behind its 8-bit
// ones, at the next multiple of 8 bytes.
constexpr size_t kPreciseMatrix16Offset =
    (size_t{kGridOffset} + sizeof(PreciseMatrixTables) + 7) / 8 * 8;

// The block size of a curves-matrix-curves world with `poolWords` words of
// knots.
inline size_t PreciseMatrixBlockBytes(size_t poolWords) {
  return kPreciseMatrix16Offset + sizeof(PreciseMatrixTables16) + 4 * poolWords;
}

inline const PreciseMatrixTables16 *WorldMatrixTables16(
    const ColorWorld *world) {
  return reinterpret_cast<const PreciseMatrixTables16 *>(
      reinterpret_cast<const uint8_t *>(world) + kPreciseMatrix16Offset);
}

// The pool of knots behind the tables: input knots as int32_t, output knots
// as uint32_t.
inline const int32_t *MatrixInputPool16(const PreciseMatrixTables16 &t) {
  return reinterpret_cast<const int32_t *>(&t + 1);
}
inline const uint32_t *MatrixOutputPool16(const PreciseMatrixTables16 &t) {
  return reinterpret_cast<const uint32_t *>(&t + 1);
}

// Where a grid world's 16-bit axes lie: behind its 8-bit parts.
inline size_t PreciseGrid16Offset(const ColorWorld *world) {
  return static_cast<size_t>(world->gridOffset) +
         static_cast<size_t>(world->gridBytes) + sizeof(PreciseCellTables) +
         sizeof(PreciseGreyAxis) +
         (world->inChannels == 3 ? sizeof(PreciseAxisCells) : 0);
}

// The block size of a precise grid world with `inChannels` inputs.
inline size_t PreciseGridBlockBytes(int inChannels, int32_t gridBytes) {
  return static_cast<size_t>(kGridOffset + gridBytes) +
         sizeof(PreciseCellTables) + sizeof(PreciseGreyAxis) +
         (inChannels == 3 ? sizeof(PreciseAxisCells) : 0) +
         sizeof(PreciseAxes16);
}

// The block size of a per-channel world, with 16-bit tables when it looks up.
inline size_t PreciseChannelBlockBytes(bool lookups) {
  return static_cast<size_t>(kGridOffset) + sizeof(PreciseChannelTables) +
         (lookups ? sizeof(PreciseChannelTables16) : 0);
}

inline const PreciseAxes16 *WorldAxes16(const ColorWorld *world) {
  return reinterpret_cast<const PreciseAxes16 *>(
      reinterpret_cast<const uint8_t *>(world) + PreciseGrid16Offset(world));
}

inline const PreciseChannelTables16 *WorldChannelTables16(
    const ColorWorld *world) {
  return reinterpret_cast<const PreciseChannelTables16 *>(
      WorldChannelTables(world) + 1);
}

// A 16-bit value v through an 8-bit table (256 entries, 0..255) read between
// its entries: for v = 257 i + r, 257 t[i] + (t[i + 1] - t[i]) r, which is
// 0..65535 again (and 257 t[i] for v = 257 i).
inline uint32_t PreciseCurve16(const uint8_t *table, uint32_t v) {
  const uint32_t i = v / kPrecise16PerLevel;
  const int32_t r = static_cast<int32_t>(v - i * kPrecise16PerLevel);
  const int32_t lower = table[i];
  const int32_t upper = table[i < 255 ? i + 1 : i];
  return static_cast<uint32_t>(
      static_cast<int32_t>(kPrecise16PerLevel) * lower + (upper - lower) * r);
}

// The cell of coordinate u (0..65535) along `axis`: its byte offset in
// *offset and the upper node's weight (0..16384) as the result.
inline int32_t PreciseCell16Of(const PreciseAxis16 &axis, uint32_t u,
                               ptrdiff_t *offset) {
  const PreciseBucket16 &b = axis.bucket[u >> kPrecise16BucketBits];
  uint32_t n = u >= b.boundary ? b.upper : b.lower;
  if (b.more)
    while (u >= axis.cell[n].next) ++n;
  const PreciseCell16 &c = axis.cell[n];
  *offset = c.offset;
  const uint64_t product =
      uint64_t{(u << kPrecise16PositionBits) - c.origin} * c.gain;
  return static_cast<int32_t>((product + (uint64_t{1} << c.shift >> 1)) >>
                              c.shift);
}

// The same along an axis of `Points` even nodes: the position in the grid,
// X = u (Points - 1) 16384 / 65535 rounded half up (exactly: the
// multiplier is that factor times 2^40 rounded up, which moves X by less
// than 2^-24, where X is never within 1/131070 of a tie), the cell X / 16384
// but the last cell for u = 65535, the weight the rest. The cell's index in
// *cell. (Just below a node X may round to the node: weight 0 in the next
// cell, which interpolates the same nodes as 16384 in the lower one.)
template <int32_t Points>
inline int32_t PreciseEvenCell16Of(uint32_t u, int32_t *cell) {
  constexpr int kScaleBits = 40;
  constexpr uint64_t kFactor =
      (uint64_t{Points - 1} << (kScaleBits + kPrecise16WeightBits)) /
          kPrecise16Max +
      1;
  const uint64_t x =
      (uint64_t{u} * kFactor + (uint64_t{1} << (kScaleBits - 1))) >> kScaleBits;
  const int32_t n = static_cast<int32_t>(x >> kPrecise16WeightBits);
  *cell = n < Points - 2 ? n : Points - 2;
  return static_cast<int32_t>(x) - (*cell << kPrecise16WeightBits);
}

#endif  // TCM_CORE_PRECISE_BLOCK16_H
