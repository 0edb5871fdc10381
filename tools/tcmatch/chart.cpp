/*
 * Paints the test chart from top to bottom with one row cursor, `y`. Each section draws from the
 * cursor and moves it on by its own height, and the gaps are rows that are skipped and keep the
 * white the buffer starts with. Colours are computed as doubles from 0 to 255 and become bytes
 * only when a pixel is stored. The image height is summed from the same constants, here 496 rows,
 * so a section that is added or resized must change that sum too, or its pixels land outside the
 * buffer.
 */
#include "chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tcmatch {

namespace {

constexpr int kWidth = 576;  // 16 wedge steps and 6 patch columns divide it
constexpr int kGap = 4;      // white between the sections
constexpr int kRampHeight = 40;
constexpr int kWedgeHeight = 32;
constexpr int kColourRampHeight = 24;
constexpr int kHueHeight = 120;
constexpr int kPatchRows = 4;
constexpr int kPatchColumns = 6;
constexpr int kPatchHeight = 36;
constexpr int kPatchBorder = 2;  // mid grey between patches

using Rgb = std::array<double, 3>;

// Approximate sRGB renderings of the 24 patches of the classic colour
// checker, row by row, as they are commonly published.
constexpr uint8_t kPatches[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},
    {133, 128, 177}, {103, 189, 170}, {214, 126, 44},  {80, 91, 166},
    {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},
    {187, 86, 149},  {8, 133, 161},   {243, 243, 242}, {200, 200, 200},
    {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};

// Clamps before rounding, so the result always fits a byte. Halves round up: 127.5 becomes 128.
uint8_t level(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// Does no bounds check; x and y must lie inside the image.
void put(Image &image, int x, int y, const Rgb &c) {
  uint8_t *p = image.row(y) + 3 * x;
  for (int k = 0; k < 3; ++k) p[k] = level(c[size_t(k)]);
}

void fill(Image &image, int y0, int height, const Rgb &c) {
  for (int y = y0; y < y0 + height; ++y)
    for (int x = 0; x < image.width; ++x) put(image, x, y, c);
}

// A fully saturated colour of hue `h` in degrees, values 0 to 255.
Rgb hue(double h) {
  // For hues from 0 up, fmod keeps the sector below 6. A hue of 90 gives sector 1.5, so f = 0.5
  // and the colour is {127.5, 255, 0}.
  const double sector = std::fmod(h, 360.0) / 60.0;
  const double f = sector - std::floor(sector);
  switch (static_cast<int>(sector)) {
    case 0:
      return {255, 255 * f, 0};
    case 1:
      return {255 * (1 - f), 255, 0};
    case 2:
      return {0, 255, 255 * f};
    case 3:
      return {0, 255 * (1 - f), 255};
    case 4:
      return {255 * f, 0, 255};
    default:
      return {255, 0, 255 * (1 - f)};
  }
}

// From white (t = 0) through `c` (t = 0.5) to black (t = 1).
Rgb throughColour(const Rgb &c, double t) {
  // Both formulas give `c` at t = 0.5, so the ramp has no step there. A channel at 0 is 127.5 at t
  // = 0.25, and a channel at 255 is 127.5 at t = 0.75.
  Rgb out;
  for (size_t k = 0; k < 3; ++k)
    out[k] = t < 0.5 ? 255 + (c[k] - 255) * (2 * t) : c[k] * (2 - 2 * t);
  return out;
}

}  // namespace

Image MakeTestChart() {
  const int height = kRampHeight + kWedgeHeight + 6 * kColourRampHeight +
                     kHueHeight + kPatchRows * kPatchHeight + 4 * kGap;
  Image image;
  image.width = kWidth;
  image.height = height;
  image.space = ColorSpace::RGB;
  image.channels = 3;
  image.rowBytes = size_t(kWidth) * 3;
  image.pixels.assign(image.rowBytes * size_t(height), 255);

  int y = 0;
  for (int r = 0; r < kRampHeight; ++r, ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double v = 255.0 * x / (kWidth - 1);
      put(image, x, y, {v, v, v});
    }
  y += kGap;

  const int steps = 16, stepWidth = kWidth / steps;
  for (int r = 0; r < kWedgeHeight; ++r, ++y)
    for (int x = 0; x < kWidth; ++x) {
      // The integer division makes the steps: each is 36 pixels wide and 17 levels above the last,
      // so x = 40 falls in step 1 with value 17.
      const double v = 255.0 * (x / stepWidth) / (steps - 1);
      put(image, x, y, {v, v, v});
    }
  y += kGap;

  const Rgb primaries[6] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                            {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
  for (const Rgb &c : primaries)
    for (int r = 0; r < kColourRampHeight; ++r, ++y)
      for (int x = 0; x < kWidth; ++x)
        put(image, x, y, throughColour(c, double(x) / (kWidth - 1)));
  y += kGap;

  for (int r = 0; r < kHueHeight; ++r, ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Rows from a light tint through the full colour to a dark shade.
      const double t = 0.15 + 0.7 * r / (kHueHeight - 1);
      // Divides by the full width, so the last column stops at 359.375 degrees and does not repeat
      // the red of the first.
      put(image, x, y, throughColour(hue(360.0 * x / kWidth), t));
    }
  y += kGap;

  // The grey goes down first and the patches are drawn over it. Each is inset on all sides,
  // leaving 92 x 32 pixels of colour in a 96 x 36 cell.
  fill(image, y, kPatchRows * kPatchHeight, {128, 128, 128});
  const int patchWidth = kWidth / kPatchColumns;
  for (int p = 0; p < kPatchRows * kPatchColumns; ++p) {
    // Patch 7, for example, falls in column 1 of row 1, at px = 96 and py = y + 36.
    const int px = (p % kPatchColumns) * patchWidth;
    const int py = y + (p / kPatchColumns) * kPatchHeight;
    const Rgb c = {double(kPatches[p][0]), double(kPatches[p][1]),
                   double(kPatches[p][2])};
    for (int yy = py + kPatchBorder; yy < py + kPatchHeight - kPatchBorder;
         ++yy)
      for (int xx = px + kPatchBorder; xx < px + patchWidth - kPatchBorder;
           ++xx)
        put(image, xx, yy, c);
  }
  return image;
}

}  // namespace tcmatch
