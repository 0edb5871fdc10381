// The SIMD levels a parameterised test runs a routine family under.
#ifndef TCM_TESTS_SUPPORT_SIMD_LEVELS_H
#define TCM_TESTS_SUPPORT_SIMD_LEVELS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The levels that have code of their own in a family, as `servingLevel`
// (KernelSimdLevel, InterpolatorSimdLevel) says. A level the processor lacks
// is in the list too; the test skips it when SelectSimdLevelForTesting
// refuses it.
std::vector<int> OwnSimdLevels(int (*servingLevel)(int));

// Back to the level the library takes by itself, after a test selected one.
void RestoreSimdLevel();

// A test run at the SIMD level of its parameter, skipped where the processor
// lacks it.
class SimdLevelTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// "scalar", "sse2", ...: the parameter's name in the test's name.
std::string SimdLevelParamName(const ::testing::TestParamInfo<int> &info);

#endif  // TCM_TESTS_SUPPORT_SIMD_LEVELS_H
