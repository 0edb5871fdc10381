// BlockBytes lives apart from the fixture because it reports through
// GoogleTest, which the benchmark and the golden digests that share the
// fixture do not link.
#include <gtest/gtest.h>

#include "support/world_fixture.h"

std::vector<uint8_t> BlockBytes(MemHandle handle) {
  const auto *w = static_cast<const ColorWorld *>(LockBlock(handle));
  EXPECT_NE(w, nullptr);
  if (!w) return {};
  const auto *p = reinterpret_cast<const uint8_t *>(w);
  std::vector<uint8_t> bytes(p, p + WorldBlockSize(w));
  UnlockBlock(handle);
  return bytes;
}
