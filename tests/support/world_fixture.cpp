/*
 * Builds colour world blocks by hand and works out the size and place of their parts, so that
 * kernels can be tested without profiles. The constructor allocates a block and fills it with the
 * identity; Randomize then replaces tables and nodes but keeps the geometry, the weight table and
 * the kernel codes. Both reach the nodes through forEachNode and NodeAt, which read the geometry
 * from the block itself, so those fields must be written first. Pointers into the block are for
 * use between Lock and Unlock.
 */
#include "support/world_fixture.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "core/kernel_codes.h"
#include "core/precise_block.h"
#include "core/precise_block16.h"

const WorldShape kWorldShapes[5] = {{3, 3, false, "3to3"},
                                    {3, 3, true, "3to3Curve16"},
                                    {3, 4, false, "3to4"},
                                    {4, 3, false, "4to3"},
                                    {4, 4, false, "4to4"}};

// Weights run to 256. With three inputs a cell is 8 wide, so t = 100 gives 4 * 32 = 128; the last
// cell, 248 to 255, is only 7 wide and is stretched so that 255 reaches the full 256, while 250
// gives 512 / 7 = 73. With four inputs the widths are 16 and 15.
int32_t WeightForCoordinate(int t, int inChannels) {
  if (inChannels == 3) return t < 248 ? (t & 7) * 32 : ((t & 7) * 256) / 7;
  return t < 240 ? (t & 15) * 16 : ((t & 15) * 256) / 15;
}

// The same cells at 16 bits: 2056 = 8 * 257 wide, the last one from 63736 = 248 * 257 and 1799
// wide. The factors are 65536 / width, and the shift brings the product down to 256ths: x = 2556
// lies 500 into its cell, giving 15937 >> 8 = 62.
int32_t Weight16ForValue(int32_t x) {
  int32_t w;
  if (x < 63736)
    w = static_cast<int32_t>((x % 2056) * 31.875486381322958) >> 8;
  else
    w = static_cast<int32_t>((x - 63736) * 36.42912729294052) >> 8;
  return std::min(w, 256);
}

uint8_t *NodeAt(ColorWorld *world, int i, int j, int k, int l) {
  uint8_t *grid = reinterpret_cast<uint8_t *>(world) + world->gridOffset;
  if (world->inChannels == 3)
    return grid + i * kStride3[0] + j * kStride3[1] + k * kStride3[2];
  return grid + i * kStride4[0] + j * kStride4[1] + k * kStride4[2] +
         l * kStride4[3];
}

bool IsPerChannelCode(uint32_t code) {
  return code == kMatchPixel3To3PreciseChannels ||
         code == kMatchPixel3To3PreciseCopy ||
         code == kMatchPlane3To3PreciseChannels ||
         code == kMatchPlane3To3PreciseCopy;
}

size_t WorldBlockSize(const ColorWorld *w) {
  size_t size = size_t(w->gridOffset) + size_t(w->gridBytes);
  if (w->pixelKernel == kMatchPixel3To3Curve16) size += sizeof(Curve16Tables);
  // Precise worlds without a grid: their tables alone.
  if (IsPerChannelCode(w->pixelKernel))
    return size + sizeof(PreciseChannelTables);
  if (IsPreciseMatrixCode(w->pixelKernel))
    return size + sizeof(PreciseMatrixTables);
  // Only precise worlds with a grid get here; those without one have returned above with their
  // tables alone.
  if (IsPreciseKernelCode(w->pixelKernel))
    size += sizeof(PreciseCellTables) + sizeof(PreciseGreyAxis) +
            (w->inChannels == 3 ? sizeof(PreciseAxisCells) : 0);
  return size;
}

// The lookup code is tested before IsPerChannelCode, which is true for it too and would report no
// 16-bit part.
std::pair<size_t, size_t> WorldBlock16Part(const ColorWorld *w) {
  if (!IsPreciseKernelCode(w->pixelKernel)) return {0, 0};
  // A per-channel world that looks up: its 16-bit tables; one that copies,
  // and a curves-matrix-curves world, have no 16-bit part.
  if (w->pixelKernel == kMatchPixel3To3PreciseChannels)
    return {kGridOffset + sizeof(PreciseChannelTables),
            sizeof(PreciseChannelTables16)};
  if (IsPerChannelCode(w->pixelKernel) || IsPreciseMatrixCode(w->pixelKernel))
    return {0, 0};
  return {PreciseGrid16Offset(w), sizeof(PreciseAxes16)};
}

namespace {

// Must agree with Curve16, which looks for the tables straight after the grid.
size_t blockBytes(const WorldShape &shape) {
  const int32_t gridBytes = shape.inChannels == 3 ? kGridBytes3 : kGridBytes4;
  return static_cast<size_t>(kGridOffset + gridBytes) +
         (shape.curve16 ? sizeof(Curve16Tables) : 0);
}

// Calls f(node, coordinates) for every node of the world's grid.
template <typename F>
void forEachNode(ColorWorld *world, F f) {
  const int points = world->gridPoints;
  const int step = world->inChannels == 3 ? 8 : 16;
  // Three inputs have no fourth axis, so the inner loop runs once with l = 0.
  const int lCount = world->inChannels == 3 ? 1 : points;
  for (int i = 0; i < points; ++i)
    for (int j = 0; j < points; ++j)
      for (int k = 0; k < points; ++k)
        for (int l = 0; l < lCount; ++l) {
          // The cap matters for the last node, whose 8 * 32 or 16 * 16 = 256 would wrap to 0 in a
          // byte.
          const int coords[4] = {
              std::min(step * i, 255), std::min(step * j, 255),
              std::min(step * k, 255), std::min(step * l, 255)};
          f(NodeAt(world, i, j, k, l), coords);
        }
}

}  // namespace

SyntheticWorld::SyntheticWorld(const WorldShape &shape)
    : shape_(shape), handle_(AllocMoveable(blockBytes(shape))) {
  ColorWorld *w = Lock();
  // Bytes no field covers (grid slots outside the nodes) get a pattern that
  // would show up in any result that read them.
  std::memset(w, 0xA5, blockBytes(shape));
  const bool three = shape.inChannels == 3;
  w->gridOffset = kGridOffset;
  w->gridBytes = three ? kGridBytes3 : kGridBytes4;
  w->gridPoints = three ? kGridPoints3 : kGridPoints4;
  w->inChannels = shape.inChannels;
  w->outChannels = shape.outChannels;
  for (int t = 0; t < 256; ++t)
    w->weightTable[t] = WeightForCoordinate(t, shape.inChannels);
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) {
      w->inTables[c][v] = static_cast<uint8_t>(v);
      w->outTables[c][v] = static_cast<uint8_t>(v);
    }
  forEachNode(w, [&](uint8_t *node, const int *coords) {
    // All four bytes of a node are written whatever outChannels is; those past the inputs repeat
    // channel 0.
    for (int j = 0; j < 4; ++j)
      node[j] =
          static_cast<uint8_t>(j < shape.inChannels ? coords[j] : coords[0]);
  });
  ChooseKernels(shape.inChannels, shape.outChannels, shape.curve16,
                &w->pixelKernel, &w->planeKernel);
  if (shape.curve16) {
    Curve16Tables *c16 = Curve16(w);
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 256; ++r) {
        // 257 * r spreads 0..255 over the whole range, as 257 * 255 = 65535.
        c16->inVal16[k][r] = 257 * r;
        c16->weight16[k][r] = Weight16ForValue(257 * r);
      }
  }
  Unlock();
}

SyntheticWorld::~SyntheticWorld() { FreeBlock(handle_); }

// The same seed gives the same block: the bytes come straight from the generator, without a
// library distribution, so the order of the draws is part of the result.
void SyntheticWorld::Randomize(uint32_t seed) {
  std::mt19937 rng(seed);
  auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
  ColorWorld *w = Lock();
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) {
      w->inTables[c][v] = byte();
      w->outTables[c][v] = byte();
    }
  forEachNode(w, [&](uint8_t *node, const int *) {
    for (int j = 0; j < 4; ++j) node[j] = byte();
  });
  if (shape_.curve16) {
    Curve16Tables *c16 = Curve16(w);
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 256; ++r) {
        // Values at both ends of the range are where the cells change width.
        int32_t v = static_cast<int32_t>(rng() % 65536);
        // Lands in 63736..65535, exactly the narrower last cell.
        if (r % 17 == 0) v = 65535 - static_cast<int32_t>(rng() % 1800);
        // Comes second, so entry 0, which meets both conditions, ends up with 0, 1 or 2.
        if (r % 23 == 0) v = static_cast<int32_t>(rng() % 3);
        c16->inVal16[k][r] = v;
        c16->weight16[k][r] = Weight16ForValue(v);
      }
  }
  Unlock();
}

ColorWorld *SyntheticWorld::Lock() {
  return static_cast<ColorWorld *>(LockBlock(handle_));
}

void SyntheticWorld::Unlock() { UnlockBlock(handle_); }

// Only a shape with curve16 has room for these tables, and gridOffset and gridBytes must already
// be set.
Curve16Tables *SyntheticWorld::Curve16(ColorWorld *world) {
  return reinterpret_cast<Curve16Tables *>(reinterpret_cast<uint8_t *>(world) +
                                           world->gridOffset +
                                           world->gridBytes);
}

// Counts node values that differ, at most 3 * 4913. A plane takes 17 * 17 * 17 * 2 = 9826 bytes,
// each value high byte first.
size_t IdentityBlockMismatches(const std::vector<uint8_t> &block) {
  constexpr int kLattice = 17;
  constexpr size_t kHeaderBytes = 6;
  constexpr size_t kPlaneBytes = 9826;
  size_t wrong = 0;
  for (int k = 0; k < 3; ++k) {
    for (int n = 0; n < kLattice * kLattice * kLattice; ++n) {
      // The first axis runs fastest: n = 40 is node (6, 2, 0), where plane 0 must hold 96 << 4 =
      // 1536 and plane 1 32 << 4 = 512.
      const int lattice[3] = {n % kLattice, (n / kLattice) % kLattice,
                              n / (kLattice * kLattice)};
      const int value = std::min(16 * lattice[k], 255) << 4;
      const size_t at = kHeaderBytes + size_t(k) * kPlaneBytes + 2 * size_t(n);
      // A block that is too short ends the count at once but adds one, so it cannot pass as the
      // identity.
      if (at + 1 >= block.size()) return ++wrong;
      wrong += ((block[at] << 8) | block[at + 1]) != value;
    }
  }
  return wrong;
}

std::vector<uint8_t> AllRgbPixels() {
  std::vector<uint8_t> p(size_t{3} << 24);
  // The index is the pixel, low byte first: i = 0x010203 gives 3, 2, 1. The whole takes 48 MiB.
  for (size_t i = 0; i < (size_t{1} << 24); ++i) {
    p[3 * i] = uint8_t(i);
    p[3 * i + 1] = uint8_t(i >> 8);
    p[3 * i + 2] = uint8_t(i >> 16);
  }
  return p;
}
