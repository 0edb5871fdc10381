// The printer's lookup-table block (IPB): the command header ESC 'Z' '3' 03 04
// 04, then three planes of 17 x 17 x 17 big-endian 16-bit values, one plane
// per output channel. Entry n = 289c + 17b + a of each plane is lattice point
// (a, b, c), input channel 0 fastest; lattice index m is the input value 16m,
// and 255 for m = 16, which is node (2a, 2b, 2c) of the world's 33-point grid.
// A node byte v is sent as v << 4 (0 .. 0x0FF0). A precise world's grid,
// whose nodes lie elsewhere, is sent interpolated at the lattice inputs in
// 1/16 of a level, on the same scale. The grid alone is sent: the world's
// input and output tables stay on the host side.
#include <cstdint>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "match/precise_body.h"
#include "profile/byte_order.h"
#include "world/color_world.h"
#include "world/kernel_codes.h"
#include "world/precise_world.h"

namespace {

constexpr int32_t kIpbSize = SDKCM_IPB_BYTES;
constexpr uint8_t kEscZ3Header[6] = {0x1B, 0x5A, 0x33, 0x03, 0x04, 0x04};
constexpr int kLatticePoints = 17;
constexpr int kPlaneEntries = kLatticePoints * kLatticePoints * kLatticePoints;
constexpr int kPlaneBytes = 2 * kPlaneEntries;  // 9826
constexpr int kPlane0Offset = sizeof kEscZ3Header;
constexpr int kValueShift = 4;
// Lattice point (a, b, c) is grid node (2a, 2b, 2c).
constexpr int kLatticeStride[3] = {2 * kStride3[0], 2 * kStride3[1],
                                   2 * kStride3[2]};

static_assert(kPlane0Offset + 3 * kPlaneBytes == kIpbSize, "IPB layout");

// A precise world's block carries its grid interpolated at the lattice
// inputs, as its kernels interpolate it, in 1/16 of a level (the sums are in
// 1/131072), rounded half up: the scale of the byte v << 4 above.
constexpr int kPreciseSumShift = 13;

// A three-to-three precise world's sums (match/precise_body.h, TetraSum:
// pixel values in 1/131072) for the grid coordinates `t`, one per output,
// as its kernels form them before rounding.
void preciseGridSums3(const ColorWorld *world, const uint8_t *t,
                      int32_t *sums) {
  const uint8_t *cell = WorldGrid(world);
  int32_t w[3];
  for (int k = 0; k < 3; ++k) {
    cell += PreciseCellOf(t[k], world->gridPoints) * PreciseStride(3, 3, k);
    w[k] = world->weightTable[t[k]];
  }
  const precise_body::Tetra tetra =
      precise_body::TetraOf<3, 3>(w[0], w[1], w[2]);
  for (int j = 0; j < 3; ++j)
    sums[j] = precise_body::TetraSum(cell + 2 * j, tetra,
                                     precise_body::kCorner<3, 3>);
}

bool isPrecise(const ColorWorld *world) {
  return IsPreciseKernelCode(world->pixelKernel);
}

bool exportable(const ColorWorld *world) {
  const int32_t points = isPrecise(world) ? kPreciseGridPoints3 : kGridPoints3;
  return world->gridPoints == points && world->inChannels == 3 &&
         world->outChannels == 3;
}

// The 16-bit value the block carries for lattice point (a, b, c), output k.
uint16_t latticeValue(const ColorWorld *world, int a, int b, int c, int k) {
  const uint8_t *grid = WorldGrid(world);
  if (isPrecise(world)) {
    const int lattice[3] = {a, b, c};
    uint8_t t[3];
    for (int axis = 0; axis < 3; ++axis)
      t[axis] = static_cast<uint8_t>(
          lattice[axis] < kLatticePoints - 1 ? 16 * lattice[axis] : 255);
    int32_t sums[3];
    preciseGridSums3(world, t, sums);
    return static_cast<uint16_t>((sums[k] + (1 << (kPreciseSumShift - 1))) >>
                                 kPreciseSumShift);
  }
  const uint8_t *node = grid + a * kLatticeStride[0] + b * kLatticeStride[1] +
                        c * kLatticeStride[2];
  return static_cast<uint16_t>(node[k] << kValueShift);
}

void fillIpb(const ColorWorld *world, uint8_t *buffer) {
  for (int i = 0; i < kPlane0Offset; ++i) buffer[i] = kEscZ3Header[i];
  uint8_t *plane[3] = {buffer + kPlane0Offset,
                       buffer + kPlane0Offset + kPlaneBytes,
                       buffer + kPlane0Offset + 2 * kPlaneBytes};
  for (int c = 0; c < kLatticePoints; ++c) {
    for (int b = 0; b < kLatticePoints; ++b) {
      for (int a = 0; a < kLatticePoints; ++a) {
        for (int k = 0; k < 3; ++k) {
          WriteBE16(plane[k], latticeValue(world, a, b, c, k));
          plane[k] += 2;
        }
      }
    }
  }
}

}  // namespace

extern "C" SDKCM_API int32_t SDKCM_CDECL
SDKCMConvertColorWorldToIPB(ColorWorldHandle handle, uint8_t *buffer) {
  const ColorWorld *world = static_cast<const ColorWorld *>(LockBlock(handle));
  if (!world) return 0;
  int32_t result = 0;
  if (exportable(world)) {
    result = kIpbSize;
    if (buffer) fillIpb(world, buffer);
  }
  UnlockBlock(handle);
  return result;
}
