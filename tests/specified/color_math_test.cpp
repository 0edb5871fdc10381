// Creation-time colour arithmetic: Lab conversions and their branch points,
// the 3x3 inversion, grid index tables and the byte-table interpolators.
#include "specified/color_math.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "profile/profile_rules.h"
#include "support/simd_levels.h"

namespace {

const double kD50[3] = {0.9642, 1.0, 0.8249};

TEST(XYZToLab, WhiteAndBlackAreExact) {
  // An unusual white point: Lab is relative to whatever white is given.
  const double white[3] = {0.9505, 1.0, 1.089};
  double lab[3];
  XYZToLab(white, lab, white);
  EXPECT_EQ(lab[0], 100.0);
  EXPECT_EQ(lab[1], 0.0);
  EXPECT_EQ(lab[2], 0.0);
  const double black[3] = {0, 0, 0};
  XYZToLab(black, lab, white);
  EXPECT_EQ(lab[0], 0.0);
  EXPECT_EQ(lab[1], 0.0);
  EXPECT_EQ(lab[2], 0.0);
}

TEST(XYZToLab, AgreesWithLittleCmsAboveTheLinearSegment) {
  // Above the linear segment both use the cube root; Little CMS is a
  // reference for the signs and the factors of a* and b*.
  const double colours[][3] = {{0.4361, 0.2225, 0.0139},
                               {0.3851, 0.7169, 0.0971},
                               {0.1431, 0.0606, 0.7141},
                               {0.5, 0.4, 0.3},
                               {0.2, 0.3, 0.6}};
  for (const auto &xyz : colours) {
    double lab[3];
    XYZToLab(xyz, lab, kD50);
    cmsCIEXYZ in = {xyz[0], xyz[1], xyz[2]};
    cmsCIEXYZ wp = {kD50[0], kD50[1], kD50[2]};
    cmsCIELab ref;
    cmsXYZ2Lab(&wp, &ref, &in);
    EXPECT_NEAR(lab[0], ref.L, 1e-9);
    EXPECT_NEAR(lab[1], ref.a, 1e-9);
    EXPECT_NEAR(lab[2], ref.b, 1e-9);
  }
}

TEST(XYZToLab, RatioAtTheThresholdTakesTheLinearBranch) {
  const double white[3] = {1, 1, 1};
  const double at[3] = {0.008856, 0.008856, 0.008856};
  double lab[3];
  XYZToLab(at, lab, white);
  EXPECT_EQ(lab[0], 903.3 * 0.008856);
  const double above = std::nextafter(0.008856, 1.0);
  const double xyzAbove[3] = {above, above, above};
  XYZToLab(xyzAbove, lab, white);
  EXPECT_EQ(lab[0], 116.0 * std::pow(above, 0.3333333333333333) - 16.0);
  // The two branches do not meet exactly: L* drops by about 4e-5.
  EXPECT_LT(lab[0], 903.3 * 0.008856);
}

TEST(LabToXYZ, WhiteAndBlackAreExact) {
  double xyz[3];
  const double white[3] = {100, 0, 0};
  LabToXYZ(white, xyz, kD50);
  EXPECT_EQ(xyz[0], kD50[0]);
  EXPECT_EQ(xyz[1], kD50[1]);
  EXPECT_EQ(xyz[2], kD50[2]);
  const double black[3] = {0, 0, 0};
  LabToXYZ(black, xyz, kD50);
  EXPECT_EQ(xyz[0], 0.0);
  EXPECT_EQ(xyz[1], 0.0);
  EXPECT_EQ(xyz[2], 0.0);
}

TEST(LabToXYZ, LightnessThresholdTakesTheLinearBranch) {
  const double wp[3] = {1, 1, 1};
  const double threshold = 7.9996247999999985;
  double xyz[3];
  const double at[3] = {threshold, 0, 0};
  LabToXYZ(at, xyz, wp);
  EXPECT_EQ(xyz[1], threshold / 903.3);
  const double fy = (std::nextafter(threshold, 9.0) + 16.0) / 116.0;
  const double above[3] = {std::nextafter(threshold, 9.0), 0, 0};
  LabToXYZ(above, xyz, wp);
  EXPECT_EQ(xyz[1], fy * fy * fy);
}

TEST(LabToXYZ, InvertsXYZToLabOnBothBranches) {
  // The inverse's f threshold is the forward linear segment's end, so a round
  // trip never crosses branches, also for very dark colours.
  const double labs[][3] = {{50, 20, -30},   {90, -60, 70},  {8.5, 3, -2},
                            {7.9, 0.5, 0.5}, {2, -10, 12},   {0.5, 0, 0},
                            {30, 60, 40},    {99, 0.1, -0.1}};
  for (const auto &lab : labs) {
    double xyz[3], back[3];
    LabToXYZ(lab, xyz, kD50);
    XYZToLab(xyz, back, kD50);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(back[c], lab[c], 1e-9) << lab[0] << " " << lab[1];
  }
}

void multiply(const double *a, const double *b, double *out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      out[3 * r + c] = 0;
      for (int k = 0; k < 3; ++k) out[3 * r + c] += a[3 * r + k] * b[3 * k + c];
    }
}

TEST(InvertMatrix3, IdentityIsItsOwnInverse) {
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_EQ(InvertMatrix3(m), 0);
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], id[i]);
}

TEST(InvertMatrix3, InvertsColorantMatrices) {
  const double matrices[][9] = {
      // sRGB and Adobe RGB colorants, D50, rows X, Y, Z.
      {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786, 0.0606169,
       0.0139322, 0.0971045, 0.7141733},
      {0.6097559, 0.2052401, 0.1492240, 0.3111242, 0.6256560, 0.0632197,
       0.0194811, 0.0608902, 0.7448387},
      // Not symmetric, with negative elements.
      {2, -1, 0.5, 0.25, 3, -2, 1, 1, 4}};
  for (const auto &src : matrices) {
    double inv[9];
    for (int i = 0; i < 9; ++i) inv[i] = src[i];
    ASSERT_EQ(InvertMatrix3(inv), 0);
    double product[9];
    multiply(src, inv, product);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(product[3 * r + c], r == c ? 1.0 : 0.0, 1e-12);
  }
}

TEST(InvertMatrix3, RefusesZeroAndNonFinitePivots) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const double matrices[][9] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      // Invertible, but the first pivot is 0 and nothing is swapped.
      {0, 1, 0, 1, 0, 0, 0, 0, 1},
      // The second pivot becomes 0 after the first elimination.
      {1, 2, 3, 2, 4, 6, 1, 0, 1},
      // Rank 2: the last pivot becomes 0.
      {1, 2, 3, 4, 5, 6, 7, 8, 9},
      {nan, 0, 0, 0, 1, 0, 0, 0, 1},
      {1, 0, 0, 0, inf, 0, 0, 0, 1},
  };
  for (const auto &src : matrices) {
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = src[i];
    EXPECT_EQ(InvertMatrix3(m), -1) << src[0] << " " << src[4];
  }
}

struct GridIndexRow {
  uint32_t n, v, index, frac;
};

TEST(BuildGridIndex, WorkedEntries) {
  const GridIndexRow rows[] = {
      {2, 0, 0, 0},        {2, 1, 0, 257},       {2, 128, 0, 32897},
      {2, 255, 0, 65536},  {17, 0, 0, 0},        {17, 16, 1, 257},
      {17, 240, 15, 3855}, {17, 255, 15, 65536}, {33, 8, 1, 257},
      {33, 248, 31, 7967}, {33, 255, 31, 65536}, {5, 64, 1, 257},
  };
  for (const GridIndexRow &r : rows) {
    GridIndexEntry table[256];
    BuildGridIndex(r.n, table);
    EXPECT_EQ(table[r.v].index, r.index) << "n " << r.n << " v " << r.v;
    EXPECT_EQ(table[r.v].frac, r.frac) << "n " << r.n << " v " << r.v;
  }
}

TEST(BuildGridIndex, EveryEntryIsTheInputPositionOnTheGrid) {
  for (uint32_t n = 2; n <= 255; ++n) {
    GridIndexEntry table[256];
    BuildGridIndex(n, table);
    for (uint32_t v = 0; v < 256; ++v) {
      ASSERT_LE(table[v].index, n - 2) << n << " " << v;
      ASSERT_LE(table[v].frac, 65536u) << n << " " << v;
      const double position =
          table[v].index + table[v].frac / 65536.0;  // in grid steps
      ASSERT_NEAR(position, v * (n - 1) / 255.0, 0.5 / 65536 + 1e-12)
          << n << " " << v;
    }
  }
}

struct LerpRow {
  uint32_t a, b, w, expected;
};

TEST(Lerp16, RoundsTheDistanceHalfUpEitherWay) {
  const LerpRow rows[] = {
      {0, 65280, 65536, 65280}, {65280, 0, 65536, 0},   {1234, 60000, 0, 1234},
      {60000, 1234, 0, 60000},  {0, 256, 32768, 128},   {256, 0, 32768, 128},
      {0, 1, 32768, 1},         {1, 0, 32768, 0},       {0, 3, 16384, 1},
      {3, 0, 16384, 2},         {100, 200, 49152, 175},
  };
  for (const LerpRow &r : rows)
    EXPECT_EQ(Lerp16(r.a, r.b, r.w), r.expected)
        << r.a << " " << r.b << " " << r.w;
}

// A byte colour table whose output o at node p is a linear function of the
// node numbers, so that the interpolation at any point is known.
struct LinearTable {
  int in, out, grid;
  std::vector<double> slope;  // per input axis
  double outStep;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> strides;

  LinearTable(int inCount, int outCount, int gridSize,
              std::vector<double> axisSlope, double step)
      : in(inCount),
        out(outCount),
        grid(gridSize),
        slope(std::move(axisSlope)),
        outStep(step) {
    for (int c = 0; c < in; ++c) {
      int32_t s = out;
      for (int e = 0; e < in - 1 - c; ++e) s *= grid;
      strides.push_back(s);
    }
    size_t nodes = 1;
    for (int c = 0; c < in; ++c) nodes *= size_t(grid);
    for (size_t n = 0; n < nodes; ++n) {
      std::vector<int> p(static_cast<size_t>(in));
      size_t rest = n;
      for (int c = in - 1; c >= 0; --c) {
        p[size_t(c)] = int(rest % size_t(grid));
        rest /= size_t(grid);
      }
      for (int o = 0; o < out; ++o) bytes.push_back(uint8_t(value(p, o)));
    }
  }
  template <typename Position>
  double value(const Position &p, int o) const {
    double v = o * outStep;
    for (int c = 0; c < in; ++c) v += slope[size_t(c)] * p[size_t(c)];
    return v;
  }
  void interpolate(const uint32_t *index, const uint32_t *frac,
                   uint8_t *result) const {
    if (in == 3)
      InterpTrilinear(index, frac, strides.data(), bytes.data(), out, result);
    else
      InterpQuadrilinear(index, frac, strides.data(), bytes.data(), out,
                         result);
  }
};

// The interpolator tests run at every SIMD level that has interpolators of
// its own, over the same expectations.
using InterpTrilinearAtLevel = SimdLevelTest;
using InterpQuadrilinearAtLevel = SimdLevelTest;
using InterpolationAtLevel = SimdLevelTest;
using InterpolatorsAtLevel = SimdLevelTest;

TEST_P(InterpTrilinearAtLevel, CornersAndSingleAxesAreExact) {
  const LinearTable t(3, 3, 3, {40, 20, 10}, 50);
  struct Row {
    uint32_t index[3], frac[3];
    double position[3];
  };
  const Row rows[] = {
      {{1, 0, 1}, {0, 0, 0}, {1, 0, 1}},
      {{0, 1, 0}, {65536, 65536, 65536}, {1, 2, 1}},
      // One axis at a time, halfway: catches swapped axes and strides.
      {{0, 0, 0}, {32768, 0, 0}, {0.5, 0, 0}},
      {{0, 0, 0}, {0, 32768, 0}, {0, 0.5, 0}},
      {{0, 0, 0}, {0, 0, 32768}, {0, 0, 0.5}},
      {{1, 1, 1}, {16384, 49152, 65536}, {1.25, 1.75, 2}},
  };
  for (const Row &r : rows) {
    uint8_t out[3];
    t.interpolate(r.index, r.frac, out);
    for (int o = 0; o < 3; ++o)
      EXPECT_EQ(out[o], t.value(r.position, o)) << r.position[0] << " o " << o;
  }
}

TEST_P(InterpQuadrilinearAtLevel, CornersAndSingleAxesAreExact) {
  const LinearTable t(4, 3, 2, {64, 32, 16, 8}, 60);
  struct Row {
    uint32_t index[4], frac[4];
    double position[4];
  };
  const Row rows[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, {65536, 65536, 65536, 65536}, {1, 1, 1, 1}},
      {{0, 0, 0, 0}, {65536, 0, 65536, 0}, {1, 0, 1, 0}},
      {{0, 0, 0, 0}, {32768, 0, 0, 0}, {0.5, 0, 0, 0}},
      {{0, 0, 0, 0}, {0, 32768, 0, 0}, {0, 0.5, 0, 0}},
      {{0, 0, 0, 0}, {0, 0, 32768, 0}, {0, 0, 0.5, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 32768}, {0, 0, 0, 0.5}},
      {{0, 0, 0, 0}, {16384, 49152, 32768, 65536}, {0.25, 0.75, 0.5, 1}},
  };
  for (const Row &r : rows) {
    uint8_t out[3];
    t.interpolate(r.index, r.frac, out);
    for (int o = 0; o < 3; ++o)
      EXPECT_EQ(out[o], t.value(r.position, o)) << r.position[0] << " o " << o;
  }
}

TEST_P(InterpolationAtLevel, StaysWithinOneLevelOfTheExactValue) {
  // A grid of 5 over the same linear functions, at every quarter position and
  // at awkward weights: the rounding of each step must not accumulate beyond
  // one output level.
  const LinearTable t3(3, 3, 5, {13, 7, 5}, 40);
  const LinearTable t4(4, 3, 5, {11, 9, 7, 5}, 20);
  const uint32_t fracs[] = {0, 1, 16384, 21845, 32768, 43690, 65535, 65536};
  for (const LinearTable *t : {&t3, &t4}) {
    for (uint32_t base = 0; base < 4; ++base)
      for (uint32_t f0 : fracs)
        for (uint32_t f1 : fracs)
          for (uint32_t f2 : fracs) {
            const uint32_t index[4] = {base, 3 - base, base, 1};
            const uint32_t frac[4] = {f0, f1, f2, f1};
            double position[4];
            for (int c = 0; c < 4; ++c)
              position[c] = index[c] + frac[c] / 65536.0;
            uint8_t out[3];
            t->interpolate(index, frac, out);
            for (int o = 0; o < 3; ++o)
              ASSERT_NEAR(out[o], t->value(position, o), 1.0)
                  << t->in << " in, base " << base << " o " << o;
          }
  }
}

// The interpolators, whatever instruction set they use, against the plain
// order of Lerp16 steps (last axis first, each output on its own, rounded to
// a byte at the end) on tables of random bytes, which run up and down between
// neighbours, at random weights and at the weights 0, 1/2 and 1, for every
// output count.
uint32_t modelLerpChain(const uint8_t *q, const int32_t *s, const uint32_t *f,
                        int in, int axis) {
  if (axis == in - 1) return Lerp16(q[0] * 256u, q[s[axis]] * 256u, f[axis]);
  return Lerp16(modelLerpChain(q, s, f, in, axis + 1),
                modelLerpChain(q + s[axis], s, f, in, axis + 1), f[axis]);
}

TEST_P(InterpolatorsAtLevel, EqualThePlainLerpChainOnRandomTables) {
  std::mt19937 rng(2718);
  const uint32_t specialWeights[] = {0, 1, 32767, 32768, 65535, 65536};
  for (int in = 3; in <= 4; ++in) {
    for (int out = 1; out <= 4; ++out) {
      const int grid = in == 3 ? 9 : 5;
      std::vector<int32_t> strides(static_cast<size_t>(in));
      size_t entries = size_t(out);
      for (int c = in - 1; c >= 0; --c) {
        strides[size_t(c)] = int32_t(entries);
        entries *= size_t(grid);
      }
      std::vector<uint8_t> table(entries);
      for (uint8_t &b : table) b = uint8_t(rng());
      for (int trial = 0; trial < 20000; ++trial) {
        uint32_t index[4], frac[4];
        for (int c = 0; c < in; ++c) {
          index[c] = uint32_t(rng() % uint32_t(grid - 1));
          frac[c] = trial % 3 == 0 ? specialWeights[rng() % 6]
                                   : uint32_t(rng() % 65537);
        }
        uint8_t got[4] = {0, 0, 0, 0};
        if (in == 3)
          InterpTrilinear(index, frac, strides.data(), table.data(), out, got);
        else
          InterpQuadrilinear(index, frac, strides.data(), table.data(), out,
                             got);
        const uint8_t *base = table.data();
        for (int c = 0; c < in; ++c)
          base += index[c] * uint32_t(strides[size_t(c)]);
        for (int o = 0; o < out; ++o) {
          const uint32_t v =
              modelLerpChain(base + o, strides.data(), frac, in, 0);
          ASSERT_EQ(got[o], (v + 128) >> 8)
              << in << " inputs, " << out << " outputs, trial " << trial
              << ", output " << o;
        }
      }
    }
  }
}

const std::vector<int> kInterpolatorLevels =
    OwnSimdLevels(InterpolatorSimdLevel);
INSTANTIATE_TEST_SUITE_P(Levels, InterpTrilinearAtLevel,
                         ::testing::ValuesIn(kInterpolatorLevels),
                         SimdLevelParamName);
INSTANTIATE_TEST_SUITE_P(Levels, InterpQuadrilinearAtLevel,
                         ::testing::ValuesIn(kInterpolatorLevels),
                         SimdLevelParamName);
INSTANTIATE_TEST_SUITE_P(Levels, InterpolationAtLevel,
                         ::testing::ValuesIn(kInterpolatorLevels),
                         SimdLevelParamName);
INSTANTIATE_TEST_SUITE_P(Levels, InterpolatorsAtLevel,
                         ::testing::ValuesIn(kInterpolatorLevels),
                         SimdLevelParamName);

}  // namespace
