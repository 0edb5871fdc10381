// BlockBytes lives apart from the fixture because it reports through
// GoogleTest, which the benchmark that shares the fixture does not link.
#include <gtest/gtest.h>

#include "core/kernel_codes.h"
#include "core/precise_block.h"
#include "support/world_fixture.h"

bool IsPerChannelCode(uint32_t code) {
  return code == kMatchPixel3To3PreciseChannels ||
         code == kMatchPixel3To3PreciseCopy ||
         code == kMatchPlane3To3PreciseChannels ||
         code == kMatchPlane3To3PreciseCopy;
}

std::vector<uint8_t> BlockBytes(MemHandle handle) {
  const auto *w = static_cast<const ColorWorld *>(LockBlock(handle));
  EXPECT_NE(w, nullptr);
  if (!w) return {};
  size_t size = size_t(w->gridOffset) + size_t(w->gridBytes);
  if (w->pixelKernel == kMatchPixel3To3Curve16) size += sizeof(Curve16Tables);
  if (IsPreciseKernelCode(w->pixelKernel))
    size += sizeof(PreciseCellTables) + sizeof(PreciseGreyAxis);
  // A per-channel precise world's tables, behind the grey axis.
  if (IsPerChannelCode(w->pixelKernel)) size += sizeof(PreciseChannelTables);
  const auto *p = reinterpret_cast<const uint8_t *>(w);
  std::vector<uint8_t> bytes(p, p + size);
  UnlockBlock(handle);
  return bytes;
}
