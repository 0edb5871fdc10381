// The specified world's printer lattice: every other node of its grid.
#include "specified/printer_lattice.h"

namespace {

constexpr int kValueShift = 4;
// Lattice point (a, b, c) is grid node (2a, 2b, 2c).
constexpr int kLatticeStride[3] = {2 * kStride3[0], 2 * kStride3[1],
                                   2 * kStride3[2]};

}  // namespace

bool SpecifiedHasPrinterLattice(const ColorWorld *world) {
  return world->gridPoints == kGridPoints3 && world->inChannels == 3 &&
         world->outChannels == 3;
}

uint16_t SpecifiedLatticeValue(const ColorWorld *world, int a, int b, int c,
                               int k) {
  const uint8_t *node = WorldGrid(world) + a * kLatticeStride[0] +
                        b * kLatticeStride[1] + c * kLatticeStride[2];
  return static_cast<uint16_t>(node[k] << kValueShift);
}
