// The 16-bit axes of precise worlds (core/precise_block16.h,
// precise/precise_block16.cpp): for every 16-bit coordinate, the cell that
// holds it and the upper node's weight, against the node positions in
// double, on even axes of both grid sizes and on uneven ones (cells narrower
// than a bucket, of no width, wider than a quarter of the range); the even
// axes' one multiplication against the same; and the 16-bit axes of real
// worlds against their 8-bit cell tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "core/color_world.h"
#include "core/precise_block.h"
#include "core/precise_block16.h"
#include "precise/precise_block16.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"

namespace {

// A world header of the given shape, for FillPreciseAxes16.
ColorWorld headerOf(int in, int out) {
  ColorWorld w;
  std::memset(&w, 0, sizeof w);
  w.inChannels = in;
  w.outChannels = out;
  w.gridPoints = PreciseGridPoints(in);
  return w;
}

struct AxisCase {
  const char *name;
  int in;
  // Node pixel coordinates (0..255) of the axis; empty for even steps.
  std::vector<double> pixel;
};

std::vector<double> evenPixels(int points) {
  std::vector<double> p;
  for (int n = 0; n < points; ++n) p.push_back(255.0 * n / (points - 1));
  return p;
}

std::vector<AxisCase> axisCases() {
  std::vector<AxisCase> cases = {{"even33", 3, evenPixels(33)},
                                 {"even17", 4, evenPixels(17)}};
  // A table-following axis like a five-point table's behind bent curves.
  std::vector<double> bent;
  for (int n = 0; n < 17; ++n) {
    const double d = n / 16.0;
    bent.push_back(255.0 * std::pow(d, 1.7));
  }
  cases.push_back({"bent17", 4, bent});
  // Nodes closer than a bucket (256 coordinates, 1 pixel level), two that
  // coincide, and one cell over a third of the range.
  std::vector<double> close = {0.0, 0.3, 0.31, 0.9, 1.0, 1.0, 1.4, 2.0, 90.0};
  for (int n = 1; n <= 8; ++n) close.push_back(90.0 + 165.0 * n / 8);
  cases.push_back({"close17", 4, close});
  // Random rising positions.
  std::mt19937 rng(5);
  std::vector<double> random = {0.0};
  for (int n = 1; n < 16; ++n) random.push_back(double(rng() % 25500) / 100);
  std::sort(random.begin(), random.end());
  random.push_back(255.0);
  cases.push_back({"random17", 4, random});
  return cases;
}

class Axis16 : public ::testing::TestWithParam<AxisCase> {};

// The cell is the last whose lower node is at or below the coordinate (not
// past the last cell); the weight (u - lower) / (upper - lower) in 1/16384
// rounded half up, to within 2^-16 of rounding; the offset the cell's.
TEST_P(Axis16, EveryCoordinateFindsItsCellAndWeight) {
  const AxisCase &c = GetParam();
  ColorWorld w = headerOf(c.in, 3);
  const int points = w.gridPoints;
  ASSERT_EQ(int(c.pixel.size()), points);
  double pixel[4][kPreciseGridPoints3] = {};
  for (int k = 0; k < c.in; ++k)
    std::copy(c.pixel.begin(), c.pixel.end(), pixel[k]);
  PreciseAxes16 axes;
  std::memset(&axes, 0xA5, sizeof axes);
  FillPreciseAxes16(&w, pixel, &axes);
  const bool even = std::string(c.name).rfind("even", 0) == 0;
  EXPECT_EQ(axes.evenNodes, even ? 1u : 0u);

  std::vector<double> position(static_cast<size_t>(points));
  for (int n = 0; n < points; ++n)
    position[size_t(n)] =
        n == points - 1
            ? 65535.0
            : std::floor(c.pixel[size_t(n)] * 257 * 65536 + 0.5) / 65536;
  for (int k = 0; k < c.in; ++k) {
    const int32_t stride = PreciseStride(c.in, 3, k);
    int wrongCells = 0, wrongWeights = 0, evenDiffers = 0;
    for (uint32_t u = 0; u < 65536; ++u) {
      int n = 0;
      while (n < points - 2 && u >= position[size_t(n) + 1]) ++n;
      const double p0 = position[size_t(n)], p1 = position[size_t(n) + 1];
      const double exact = p1 > p0 ? (u - p0) / (p1 - p0) * 16384 : 0.0;
      ptrdiff_t offset = -1;
      const int32_t weight = PreciseCell16Of(axes.axis[k], u, &offset);
      wrongCells += offset != ptrdiff_t(n) * stride;
      wrongWeights += !(std::fabs(weight - exact) <= 0.5 + 1.0 / 65536);
      if (even) {
        // The one multiplication is exact: the position in the grid,
        // cell 16384 + weight, is the exact one rounded (a weight of 16384
        // in one cell comes out as 0 in the next, which interpolates the
        // same nodes), the cells' but within 2^-16 of a tie.
        int32_t cell = -1;
        const int32_t w16 = points == 33 ? PreciseEvenCell16Of<33>(u, &cell)
                                         : PreciseEvenCell16Of<17>(u, &cell);
        const int64_t x = int64_t{cell} * 16384 + w16;
        EXPECT_EQ(x, int64_t{n} * 16384 + int64_t(std::floor(exact + 0.5)))
            << u;
        evenDiffers += x != int64_t{n} * 16384 + weight;
      }
    }
    EXPECT_EQ(wrongCells, 0) << "axis " << k;
    EXPECT_EQ(wrongWeights, 0) << "axis " << k;
    EXPECT_LE(evenDiffers, 4) << "axis " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Axes, Axis16, ::testing::ValuesIn(axisCases()),
                         [](const ::testing::TestParamInfo<AxisCase> &param) {
                           return std::string(param.param.name);
                         });

// A real world's 16-bit axes and 8-bit cell tables describe the same nodes:
// at u = 257 t (no tone curves) the cell is the 8-bit table's, and the
// weight in 1/16384 rounds to its weight in 1/1024.
TEST(Axis16Worlds, AgreeWithTheEightBitCellTables) {
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::pair<std::string, std::string> pairs[] = {
      {srgb, DemoProfile("rgb-printer.icc")},
      {FograProfile(), srgb},
      {DemoProfile("cmyk-printer.icc"), DemoProfile("cmyk-printer.icc")}};
  for (const auto &[source, destination] : pairs) {
    ScopedProfile src(source), dst(destination);
    ASSERT_TRUE(src.ok() && dst.ok());
    ColorWorldHandle world = SDKCMCreateColorWorldEx(
        0, src.ref(), nullptr, dst.ref(), nullptr, SDKCM_WORLD_PRECISE);
    ASSERT_NE(world, nullptr) << source;
    const auto *w = static_cast<const ColorWorld *>(LockBlock(world));
    const PreciseCellTables &cells = *WorldCellTables(w);
    const PreciseAxes16 &axes = *WorldAxes16(w);
    for (int k = 0; k < w->inChannels; ++k)
      for (uint32_t t = 0; t < 256; ++t) {
        const uint32_t e = cells.entry[k][t];
        ptrdiff_t offset = -1;
        const int32_t weight = PreciseCell16Of(axes.axis[k], 257 * t, &offset);
        // At a node either cell serves: weight 1024 of one is 0 of the next.
        const ptrdiff_t cell8 = ptrdiff_t(e >> kPreciseWeightBits);
        const int32_t weight8 = int32_t(e & kPreciseWeightMask);
        const ptrdiff_t stride =
            PreciseStride(w->inChannels, w->outChannels, k);
        const bool sameCell = offset == cell8 ||
                              (offset == cell8 + stride && weight == 0 &&
                               weight8 == kPreciseFullWeight) ||
                              (offset + stride == cell8 &&
                               weight == kPrecise16FullWeight && weight8 == 0);
        EXPECT_TRUE(sameCell) << source << " axis " << k << " t " << t;
        EXPECT_LE(std::abs(offset == cell8 ? weight - 16 * weight8 : 0), 8)
            << source << " axis " << k << " t " << t;
      }
    UnlockBlock(world);
    SDKCMDisposeColorWorld(world);
  }
}

}  // namespace
