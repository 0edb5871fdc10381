/*
 * Lists the SIMD levels with code of their own and switches the library to a test's level for its
 * duration.
 */
#include "support/simd_levels.h"

#include "api/simd_level.h"

std::vector<int> OwnSimdLevels(int (*servingLevel)(int)) {
  std::vector<int> levels;
  for (int level = 0; level < kSimdLevelCount; ++level)
    if (servingLevel(level) == level) levels.push_back(level);
  return levels;
}

void RestoreSimdLevel() { SelectSimdLevelForTesting(ProcessorSimdLevel()); }

void SimdLevelTest::SetUp() {
  if (!SelectSimdLevelForTesting(GetParam()))
    GTEST_SKIP() << SimdLevelName(GetParam())
                 << " is not available on this processor";
}

// GoogleTest calls this after a skipped SetUp too, so the processor's level returns either way.
void SimdLevelTest::TearDown() { RestoreSimdLevel(); }

std::string SimdLevelParamName(const ::testing::TestParamInfo<int> &info) {
  return SimdLevelName(info.param);
}
