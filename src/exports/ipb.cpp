// The printer's lookup-table block (IPB): the command header ESC 'Z' '3' 03 04
// 04, then three planes of 17 x 17 x 17 big-endian 16-bit values, one plane
// per output channel. Entry n = 289c + 17b + a of each plane is lattice point
// (a, b, c), input channel 0 fastest; lattice index m is the input value 16m,
// and 255 for m = 16. Each kind of world gives its lattice values in 1/16 of
// a level (specified/printer_lattice.h, precise/printer_lattice.h). The grid
// alone is sent: the world's input and output tables stay on the host side.
#include <cstdint>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "core/color_world.h"
#include "core/kernel_codes.h"
#include "precise/printer_lattice.h"
#include "profile/byte_order.h"
#include "specified/printer_lattice.h"

namespace {

constexpr int32_t kIpbSize = SDKCM_IPB_BYTES;
constexpr uint8_t kEscZ3Header[6] = {0x1B, 0x5A, 0x33, 0x03, 0x04, 0x04};
constexpr int kLatticePoints = 17;
constexpr int kPlaneEntries = kLatticePoints * kLatticePoints * kLatticePoints;
constexpr int kPlaneBytes = 2 * kPlaneEntries;  // 9826
constexpr int kPlane0Offset = sizeof kEscZ3Header;

static_assert(kPlane0Offset + 3 * kPlaneBytes == kIpbSize, "IPB layout");

bool isPrecise(const ColorWorld *world) {
  return IsPreciseKernelCode(world->pixelKernel);
}

bool exportable(const ColorWorld *world) {
  return isPrecise(world) ? PreciseHasPrinterLattice(world)
                          : SpecifiedHasPrinterLattice(world);
}

void fillIpb(const ColorWorld *world, uint8_t *buffer) {
  for (int i = 0; i < kPlane0Offset; ++i) buffer[i] = kEscZ3Header[i];
  uint8_t *plane[3] = {buffer + kPlane0Offset,
                       buffer + kPlane0Offset + kPlaneBytes,
                       buffer + kPlane0Offset + 2 * kPlaneBytes};
  const bool precise = isPrecise(world);
  for (int c = 0; c < kLatticePoints; ++c) {
    for (int b = 0; b < kLatticePoints; ++b) {
      for (int a = 0; a < kLatticePoints; ++a) {
        for (int k = 0; k < 3; ++k) {
          WriteBE16(plane[k], precise
                                  ? PreciseLatticeValue(world, a, b, c, k)
                                  : SpecifiedLatticeValue(world, a, b, c, k));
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
