// tcmatch curves --plot, run as a user runs it: the PNG shows each of the
// five curves of the tone-curve set that the same command wrote, where the
// set's own bytes put them, each in its own colour, with a legend.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using namespace tcmatch_test;

// The size the plot is documented to have.
constexpr int kPlotWidth = 880, kPlotHeight = 620;

struct Rgb {
  int r = 0, g = 0, b = 0;
  int sum() const { return r + g + b; }
};

int Distance(const Rgb &a, const Rgb &b) {
  return std::max(
      {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct Plot {
  Raw raw;
  Rgb at(int x, int y) const {
    const uint8_t *p =
        raw.samples.data() + 3 * (size_t(y) * size_t(raw.width) + size_t(x));
    return {p[0], p[1], p[2]};
  }
  // The frame of the plot area: the first and last rows and columns that
  // hold a run of at least 300 pixels of one dark grey.
  int left = -1, right = -1, top = -1, bottom = -1;

  bool darkRun(int x0, int y0, int dx, int dy, int count) const {
    const Rgb first = at(x0, y0);
    if (first.r != first.g || first.g != first.b || first.r > 128) return false;
    for (int i = 1; i < count; ++i)
      if (Distance(at(x0 + i * dx, y0 + i * dy), first) != 0) return false;
    return true;
  }

  void FindFrame() {
    constexpr int kRun = 300;
    for (int y = 0; y < raw.height; ++y)
      for (int x = 0; x + kRun <= raw.width; ++x)
        if (darkRun(x, y, 1, 0, kRun)) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    for (int x = 0; x < raw.width; ++x)
      for (int y = 0; y + kRun <= raw.height; ++y)
        if (darkRun(x, y, 0, 1, kRun)) {
          if (left < 0) left = x;
          right = x;
          break;
        }
  }

  // Pixel positions of a point: 0 to 255 across and up the inside of the
  // frame.
  int X(double input) const {
    return left + 1 + int((right - left - 1) * input / 255.0);
  }
  int Y(double output) const {
    return top + 1 + int((bottom - top - 1) * (1.0 - output / 255.0));
  }

  // The darkest pixel of column x within `reach` rows of y.
  Rgb DarkestNear(int x, int y, int reach) const {
    Rgb best{255, 255, 255};
    for (int yy = std::max(0, y - reach);
         yy <= std::min(raw.height - 1, y + reach); ++yy)
      if (at(x, yy).sum() < best.sum()) best = at(x, yy);
    return best;
  }

  // Whether a horizontal run of at least `length` pixels of colour `c` lies
  // right of the plot area.
  bool SampleRightOfPlot(const Rgb &c, int length) const {
    for (int y = 0; y < raw.height; ++y) {
      int run = 0;
      for (int x = right + 1; x < raw.width; ++x) {
        run = Distance(at(x, y), c) <= 12 ? run + 1 : 0;
        if (run >= length) return true;
      }
    }
    return false;
  }
};

TEST(CurvesPlot, ShowsEachCurveOfTheSetWithItsLegendColour) {
  TempDir dir;
  const std::string set = dir / "curves.bin";
  const std::string png = dir / "curves.png";
  const auto run = Tool(
      {"curves", "100", "220", "50", "150", "300", set, "--plot", png}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> curves = ReadBytes(set);
  ASSERT_EQ(curves.size(), 1280u);

  Plot plot{MagickRaw(png, "rgb", dir)};
  ASSERT_EQ(plot.raw.width, kPlotWidth);
  ASSERT_EQ(plot.raw.height, kPlotHeight);
  plot.FindFrame();
  ASSERT_GE(plot.left, 0);
  ASSERT_GE(plot.top, 0);
  // A square plot area, most of the picture's height.
  EXPECT_NEAR(plot.right - plot.left, plot.bottom - plot.top, 2);
  EXPECT_GT(plot.bottom - plot.top, kPlotHeight / 2);

  // With these exponents the five curves lie at least 18 pixels apart at
  // these inputs (checked against the set's bytes below), so the darkest
  // pixel near each point is that curve's own.
  const int inputs[] = {96, 160, 208};
  std::array<Rgb, 5> colour;
  for (int c = 0; c < 5; ++c) {
    for (int v : inputs) {
      for (int other = 0; other < c; ++other)
        ASSERT_GE(std::abs(curves[size_t(256 * c + v)] -
                           curves[size_t(256 * other + v)]),
                  10)
            << "curves " << c << " and " << other << " meet at " << v;
      const Rgb found = plot.DarkestNear(
          plot.X(v + 0.5), plot.Y(curves[size_t(256 * c + v)]), 3);
      EXPECT_LT(found.sum(), 450)
          << "no curve " << c << " at input " << v << ", output "
          << int(curves[size_t(256 * c + v)]);
      if (v == inputs[0])
        colour[size_t(c)] = found;
      else
        EXPECT_LE(Distance(found, colour[size_t(c)]), 40)
            << "curve " << c << " changes colour at input " << v;
    }
    for (int other = 0; other < c; ++other)
      EXPECT_GT(Distance(colour[size_t(c)], colour[size_t(other)]), 60)
          << "curves " << c << " and " << other << " share a colour";
    EXPECT_TRUE(plot.SampleRightOfPlot(colour[size_t(c)], 20))
        << "no legend sample in the colour of curve " << c;
  }

  // Where no curve passes, the plot is background (white or a light grid).
  EXPECT_GT(plot.DarkestNear(plot.X(128.5), plot.Y(240), 3).sum(), 600);
  EXPECT_GT(plot.DarkestNear(plot.X(32.5), plot.Y(200), 3).sum(), 600);
}

// A plot that cannot be written fails the command with one line and leaves
// no picture behind.
TEST(CurvesPlot, UnwritablePlotFails) {
  TempDir dir;
  const std::string png = dir / "no-such-folder/curves.png";
  const auto run = Tool({"curves", "100", "100", "100", "100", "100",
                         dir / "curves.bin", "--plot", png},
                        dir);
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find("curves.png"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists(png));
}

}  // namespace
