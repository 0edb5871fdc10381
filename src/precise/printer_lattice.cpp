// The precise world's printer lattice: its grid interpolated with the
// kernels' own tetrahedral sums (precise_body.h); a
// curves-matrix-curves world's from its tables (precise_matrix.h), a
// per-channel world's from its lattice values.
#include "precise/printer_lattice.h"

#include "core/kernel_codes.h"
#include "core/precise_block.h"
#include "precise/precise_body.h"
#include "precise/precise_matrix.h"

namespace {

constexpr int kLatticePoints = 17;
// The sums are in 1/131072 of a level; the block takes 1/16, rounded half
// up.
constexpr int kSumShift = 13;

bool isPerChannel(uint32_t code) {
  return code == kMatchPixel3To3PreciseChannels ||
         code == kMatchPixel3To3PreciseCopy;
}

}  // namespace

bool PreciseHasPrinterLattice(const ColorWorld *world) {
  if (IsPreciseMatrixCode(world->pixelKernel) ||
      isPerChannel(world->pixelKernel))
    return true;
  return world->gridPoints == kPreciseGridPoints3 && world->inChannels == 3 &&
         world->outChannels == 3;
}

uint16_t PreciseLatticeValue(const ColorWorld *world, int a, int b, int c,
                             int k) {
  if (IsPreciseMatrixCode(world->pixelKernel))
    return PreciseMatrixLatticeValue(*WorldMatrixTables(world), a, b, c, k);
  if (isPerChannel(world->pixelKernel)) {
    const int lattice[3] = {a, b, c};
    return WorldChannelTables(world)->lattice[k][lattice[k]];
  }
  const int lattice[3] = {a, b, c};
  const uint8_t *cell = WorldGrid(world);
  const PreciseAxisCells &cells = *WorldAxisCells(world);
  int32_t w[3];
  for (int axis = 0; axis < 3; ++axis) {
    const int32_t t =
        lattice[axis] < kLatticePoints - 1 ? 16 * lattice[axis] : 255;
    const uint32_t word = cells.entry[axis][t];
    cell += static_cast<int32_t>(word >> kPreciseWeightBits) *
            PreciseStride(3, 3, axis);
    w[axis] = static_cast<int32_t>(word & kPreciseWeightMask);
  }
  const precise_body::Tetra tetra =
      precise_body::TetraOf<3, 3>(w[0], w[1], w[2]);
  const int32_t sum =
      precise_body::TetraSum(cell + 2 * k, tetra, precise_body::kCorner<3, 3>);
  return static_cast<uint16_t>((sum + (1 << (kSumShift - 1))) >> kSumShift);
}
