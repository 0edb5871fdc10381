// The block of a precise colour world: the header of core/color_world.h,
// then a grid of 16-bit nodes sampled in the devices' own coordinates, and
// the tables its kernels read.
//
//   field        in a precise world
//   gridOffset   kGridOffset
//   gridBytes    PreciseGridBytes(inChannels, outChannels)
//   gridPoints   33 for three inputs, 17 for four
//   weightTable  weight (0..1024, in 1/1024, rounded) of the upper node of the
//                cell holding pixel coordinate t on even nodes (the printer
//                block and the grey axis of a three-input world read it);
//                the kernels read the cell tables, which follow the nodes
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
//                device range evenly. Four inputs: along each channel,
//                nodes where the source's input curve reaches its colour
//                table's nodes, even device steps between them
//                (PreciseNodeDevices), so that the table's pieces lie within
//                grid cells; even device steps for a source without such a
//                table. The cell tables hold where the nodes lie. The grid ends
//                with padding to a multiple of 8 bytes, at least 2, so that an
//                8-byte read of the last three-output node stays inside.
//   then         PreciseCellTables, at kGridOffset + gridBytes
//   then         PreciseGreyAxis, right after them
//   then         for a per-channel world only (below), PreciseChannelTables,
//                right after the grey axis
//   then         what 16-bit matching reads (core/precise_block16.h), behind
//                room for PreciseChannelTables in every precise world
//
// A three-to-three world between two matrix/TRC sides whose composed matrix
// is diagonal is per channel: output channel c depends on input channel c
// alone. Its kernels (the PreciseChannels and PreciseCopy codes) read one
// table per channel, raw pixel byte -> pixel value written, with the tone
// curves folded in; the grid is sampled all the same, for the printer block.
// Where the grey axis of such a pair needs its own results (the axis is
// active), the world keeps the grid's kernels and the tables stay zero.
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

// A per-channel world's tables: entry[c][r] is output channel c for raw
// input byte r of channel c.
struct PreciseChannelTables {
  uint8_t entry[3][256];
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

inline const PreciseChannelTables *WorldChannelTables(const ColorWorld *world) {
  return reinterpret_cast<const PreciseChannelTables *>(WorldGreyAxis(world) +
                                                        1);
}

#endif  // TCM_CORE_PRECISE_BLOCK_H
