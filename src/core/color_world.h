// The colour world block: a moveable memory block, locked for each use.
//
//   offset  field
//   0       gridOffset   (always kGridOffset)
//   4       gridBytes    (kGridBytes3 or kGridBytes4)
//   8       gridPoints   (33 for three inputs, 17 for four)
//   12      inChannels, 16 outChannels
//   20      weightTable  256 x int32: weight (0..256, in 1/256) of the upper
//                        node of the cell holding 8-bit grid coordinate t
//   1044    inTables     4 x 256 bytes
//   2068    outTables    4 x 256 bytes
//   3092    pixelKernel  kernel code (core/kernel_codes.h)
//   3096    planeKernel  kernel code
//   3100    grid         4 bytes per node
//
// Three inputs: node (i, j, k) at grid + i*16384 + j*256 + k*4 (33 x 64 x 64
// slots, so a cell address is masks and shifts of the coordinate bytes).
// Four inputs: node (i, j, k, l) at grid + i*19652 + j*1156 + k*68 + l*4.
//
// Worlds on the 16-bit input path (kernel codes ...Curve16) carry their own
// input shaping after the grid, at kGridOffset + gridBytes (Curve16Tables).
#ifndef TCM_CORE_COLOR_WORLD_H
#define TCM_CORE_COLOR_WORLD_H

#include <cstddef>
#include <cstdint>

constexpr int32_t kGridOffset = 3100;
constexpr int32_t kGridPoints3 = 33;
constexpr int32_t kGridPoints4 = 17;
constexpr int32_t kGridBytes3 = 33 * 64 * 64 * 4;       // 540672
constexpr int32_t kGridBytes4 = 17 * 17 * 17 * 17 * 4;  // 334084

// Node strides in bytes.
constexpr int32_t kStride3[3] = {16384, 256, 4};
constexpr int32_t kStride4[4] = {19652, 1156, 68, 4};

struct ColorWorld {
  int32_t gridOffset;
  int32_t gridBytes;
  int32_t gridPoints;
  int32_t inChannels;
  int32_t outChannels;
  int32_t weightTable[256];
  uint8_t inTables[4][256];
  uint8_t outTables[4][256];
  uint32_t pixelKernel;
  uint32_t planeKernel;
};

static_assert(offsetof(ColorWorld, weightTable) == 20, "block layout");
static_assert(offsetof(ColorWorld, inTables) == 1044, "block layout");
static_assert(offsetof(ColorWorld, outTables) == 2068, "block layout");
static_assert(offsetof(ColorWorld, pixelKernel) == 3092, "block layout");
static_assert(offsetof(ColorWorld, planeKernel) == 3096, "block layout");
static_assert(sizeof(ColorWorld) == kGridOffset, "block layout");

// Input shaping of the 16-bit path, reduced to the 256 values an input byte
// can take: with v = inCurves16[k][257 r] (0..65535) for channel k and input
// byte r, inVal16[k][r] = v and weight16[k][r] = weightTable16[v] (0..256).
struct Curve16Tables {
  int32_t inVal16[3][256];
  int32_t weight16[3][256];
};

inline const uint8_t *WorldGrid(const ColorWorld *world) {
  return reinterpret_cast<const uint8_t *>(world) + world->gridOffset;
}

inline const Curve16Tables *WorldCurve16(const ColorWorld *world) {
  return reinterpret_cast<const Curve16Tables *>(
      reinterpret_cast<const uint8_t *>(world) + world->gridOffset +
      world->gridBytes);
}

#endif  // TCM_CORE_COLOR_WORLD_H
