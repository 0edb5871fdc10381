// The block of a precise colour world: the header of core/color_world.h,
// then a grid of 16-bit nodes sampled in the devices' own coordinates, and
// the tables its kernels read.
//
//   field        in a precise world
//   gridOffset   kGridOffset
//   gridBytes    PreciseGridBytes(inChannels, outChannels)
//   gridPoints   33 for three inputs, 17 for four
//   weightTable  weight (0..1024, in 1/1024, rounded) of the upper node of the
//                cell holding pixel coordinate t on even nodes (filled for
//                every precise grid world; where its nodes lie, the cell
//                tables and, for three inputs, PreciseAxisCells say)
//   inTables     the input tone-curve set: pixel value -> grid coordinate
//                (the identity without one)
//   outTables    the output tone-curve set: interpolated pixel value ->
//                pixel value written (the identity without one)
//   pixelKernel, planeKernel  precise kernel codes (core/kernel_codes.h)
//   grid         dense nodes, input channel 0 slowest: node (i, j, k[, l])
//                is number ((i N + j) N + k)[N + l] and lies at grid +
//                number x 2 x outChannels; it holds `outChannels` 16-bit
//                values in host order, destination pixel values in 1/128 of
//                an 8-bit level (0..32640). Three inputs: for the source
//                pixel values 255 i / (N - 1), ...: the nodes divide the
//                device range evenly; along a channel of a matrix/TRC
//                source whose curve rises more gently than a gamma of 2 at
//                mid-grey, at the device values whose linear light is
//                (i / (N - 1))^2.2 (even in the 2.2th root of linear
//                light). Four inputs: along each channel,
//                nodes where the source's input curve reaches its colour
//                table's nodes, even device steps between them
//                (PreciseNodeDevices), so that the table's pieces lie within
//                grid cells; even device steps for a source without such a
//                table. The cell tables hold where the nodes lie. The grid ends
//                with padding to a multiple of 8 bytes, at least 2, so that an
//                8-byte read of the last three-output node stays inside.
//   then         PreciseCellTables, at kGridOffset + gridBytes
//   then         PreciseGreyAxis, right after them
//   then         for three inputs, PreciseAxisCells, right after the axis
//   then         what 16-bit matching reads (core/precise_block16.h)
//
// A three-to-three world between two matrix/TRC sides whose composed matrix
// is diagonal is per channel: output channel c depends on input channel c
// alone. It has no grid (gridBytes and gridPoints 0): PreciseChannelTables
// lies at kGridOffset. Its kernels (the PreciseChannels and PreciseCopy
// codes) read one table per channel, raw pixel byte -> pixel value written,
// with the tone curves folded in; its printer block reads the table's
// lattice values. Where the grey axis of such a pair needs its own results,
// the world is a grid world instead, whose kernels take the axis.
//
// A three-to-three world between two matrix/TRC sides whose composed
// matrix is not diagonal matches as curves, a matrix and curves (the
// PreciseMatrix codes): no grid, no cell tables, no grey axis; gridBytes and
// gridPoints are 0 and PreciseMatrixTables lies at kGridOffset. Each output
// channel's linear value is the sum of one table entry per input channel,
// exact in 32 bits, and goes through an output table indexed
// logarithmically (PreciseMatrixIndex): a table entry holds the results on
// either side of the one rounding step its bucket may hold, so the result
// is the destination's curve inverse rounded from the exact linear sum.
//
// Pixel values are what the buffers hold: for four channels a value v
// stands for the device value 255 - v, on either side, so the complement
// lives in the grid.
#ifndef TCM_CORE_PRECISE_BLOCK_H
#define TCM_CORE_PRECISE_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "core/color_world.h"

// A node value is a pixel value times kPreciseNodeScale.
constexpr int32_t kPreciseNodeScale = 128;
constexpr int32_t kPreciseNodeMax = 255 * kPreciseNodeScale;  // 32640
constexpr int32_t kPreciseGridPoints3 = 33;
constexpr int32_t kPreciseGridPoints4 = 17;

// For input channel k and raw pixel byte r, one word: the byte offset,
// along axis k, of the cell that holds grid coordinate inTables[k][r],
// shifted left by kPreciseWeightBits, and that coordinate's weight in the
// low bits. A pixel's cell is the sum of its channels' offsets.
constexpr int32_t kPreciseFullWeight = 1024;
constexpr int kPreciseWeightBits = 11;
constexpr uint32_t kPreciseWeightMask = (1u << kPreciseWeightBits) - 1;
struct PreciseCellTables {
  uint32_t entry[4][256];
};

// The grey axis of a three-input world whose grid lets L* fall along
// R = G = B (precise/precise_grey_axis.h): when `active` is 1, a pixel of three
// equal bytes v is written out[v] (its first outChannels bytes, output tables
// applied) instead of its cell's interpolation. `active` 0 (every four-input
// world, and where the grid's grey axis keeps L* rising) leaves `out` zero.
struct PreciseGreyAxis {
  uint32_t active;
  uint8_t out[256][4];
};

// For each axis of a three-input grid world and each pixel coordinate t
// (the grid coordinate, before tone curves): the index of the cell that
// holds t, shifted left by kPreciseWeightBits, and its upper node's weight
// in the low bits (a cell word in nodes rather than bytes). The printer
// block and the grey axis read them.
struct PreciseAxisCells {
  uint32_t entry[3][256];
};

// A per-channel world's tables: entry[c][r] is output channel c for raw
// input byte r of channel c; lattice[c][m], output channel c for the grid
// coordinate 16 m of input c (255 for m = 16) in 1/16 of a level, before the
// tone curves (the printer block's).
constexpr int kPreciseLatticePoints = 17;
struct PreciseChannelTables {
  uint8_t entry[3][256];
  uint16_t lattice[3][kPreciseLatticePoints];
};

// A curves-matrix-curves world's tables. Linear values are in
// 1/kPreciseLinearOne (1.0 = 2^23). in[c][r][j]: the part of output channel
// j's linear value that raw byte r of input channel c gives (input tone
// curve, source curve, composed matrix, rounded once; channel 0's entries
// carry the connection's offset; lane 3 is 0). The sum, clamped to
// 0..kPreciseLinearMax, is exact in a float: its bits shifted right by
// indexShift, less indexBase and at least 0, are the bucket
// (PreciseMatrixIndex), bits & lowMask the position within it. out[j][bucket]
// holds the result below the bucket's step (bits 0-7), above it (8-15) and
// the step's position within the bucket (16-31; 0xFFFF where there is
// none): output tone
// curves applied. For the printer block: lattice[c][m][j], the same sums for
// grid coordinate 16 m (255 for m = 16) without tone curves, and knots[j][i]
// the linear values at which the destination's curve reaches device value
// 0, then each level's half step (i - 1/2 for i = 1..255), then 255.
constexpr int32_t kPreciseLinearOne = 1 << 23;
constexpr int32_t kPreciseLinearMax = (1 << 24) - 1;
// Mantissa bits of a bucket index: at most this many (2^9 buckets an octave).
constexpr int kPreciseMatrixMaxBits = 9;
// Buckets: 0 for a sum of 0, then 24 octaves of 2^bits.
constexpr int32_t kPreciseMatrixEntries = 1 + (24 << kPreciseMatrixMaxBits);
constexpr int kPreciseKnots = 257;
struct PreciseMatrixTables {
  int32_t in[3][256][4];
  int32_t lattice[3][kPreciseLatticePoints][4];
  int32_t knots[3][kPreciseKnots];
  uint32_t indexShift;
  int32_t indexBase;
  uint32_t lowMask;
  uint32_t reserved;
  uint32_t out[3][kPreciseMatrixEntries];
};

constexpr int32_t PreciseGridPoints(int inChannels) {
  return inChannels == 3 ? kPreciseGridPoints3 : kPreciseGridPoints4;
}

constexpr int32_t PreciseNodeBytes(int outChannels) { return 2 * outChannels; }

// Byte stride between neighbouring nodes along input axis `axis`.
constexpr int32_t PreciseStride(int inChannels, int outChannels, int axis) {
  int32_t stride = PreciseNodeBytes(outChannels);
  for (int a = inChannels - 1; a > axis; --a)
    stride *= PreciseGridPoints(inChannels);
  return stride;
}

constexpr int32_t PreciseGridBytes(int inChannels, int outChannels) {
  int32_t nodes = 1;
  for (int a = 0; a < inChannels; ++a) nodes *= PreciseGridPoints(inChannels);
  const int32_t bytes = nodes * PreciseNodeBytes(outChannels) + 2;
  return (bytes + 7) / 8 * 8;
}

// The cell along an axis that holds pixel coordinate t (0..255), and the
// weight (0..1024, in 1/1024, rounded) of its upper node: t lies at
// t (N - 1) / 255 in node steps; 255 lies in the last cell at weight 1024.
inline int32_t PreciseCellOf(int32_t t, int32_t points) {
  const int32_t cell = t * (points - 1) / 255;
  return cell < points - 2 ? cell : points - 2;
}
inline int32_t PreciseWeightOf(int32_t t, int32_t points) {
  const int32_t rest = t * (points - 1) - 255 * PreciseCellOf(t, points);
  return (rest * kPreciseFullWeight + 127) / 255;
}

// A three-input sum (node values times weights in 1/1024: a pixel value in
// 1/131072) as the pixel value the kernels write, rounded half up. At a node
// (full weight) this is the node value in 1/128, rounded half up.
inline uint32_t PreciseLevel3(int32_t sum) {
  return static_cast<uint32_t>(sum + (1 << 16)) >> 17;
}

inline const PreciseCellTables *WorldCellTables(const ColorWorld *world) {
  return reinterpret_cast<const PreciseCellTables *>(
      reinterpret_cast<const uint8_t *>(world) + world->gridOffset +
      world->gridBytes);
}

inline const PreciseGreyAxis *WorldGreyAxis(const ColorWorld *world) {
  return reinterpret_cast<const PreciseGreyAxis *>(WorldCellTables(world) + 1);
}

inline const PreciseAxisCells *WorldAxisCells(const ColorWorld *world) {
  return reinterpret_cast<const PreciseAxisCells *>(WorldGreyAxis(world) + 1);
}

inline const PreciseChannelTables *WorldChannelTables(const ColorWorld *world) {
  return reinterpret_cast<const PreciseChannelTables *>(
      reinterpret_cast<const uint8_t *>(world) + kGridOffset);
}

inline const PreciseMatrixTables *WorldMatrixTables(const ColorWorld *world) {
  return reinterpret_cast<const PreciseMatrixTables *>(
      reinterpret_cast<const uint8_t *>(world) + kGridOffset);
}

#endif  // TCM_CORE_PRECISE_BLOCK_H
