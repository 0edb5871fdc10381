// The 16-bit axes of a precise world: its node positions as 16-bit
// coordinates in 1/65536, each cell's search bound and weight gain.
#include "precise/precise_block16.h"

#include <cmath>
#include <iterator>

namespace {

constexpr double kPositionScale = 65536.0;  // 1 << kPrecise16PositionBits
constexpr uint32_t kLastPosition = kPrecise16Max << kPrecise16PositionBits;

// A node at pixel coordinate p (0..255) as a 16-bit coordinate in 1/65536,
// rounded half up, within 0 .. 65535 << 16.
uint32_t positionOf(double pixel) {
  const double v =
      std::floor(pixel * kPrecise16PerLevel * kPositionScale + 0.5);
  if (!(v > 0.0)) return 0;
  return v < kLastPosition ? static_cast<uint32_t>(v) : kLastPosition;
}

int bitWidth(uint32_t v) {
  int bits = 0;
  for (; v; v >>= 1) ++bits;
  return bits;
}

// The weight of a cell `span` wide (in 1/65536): gain 2^(shift + 14) / span
// rounded up, with shift 16 + the span's bit width, so that the gain is
// below 2^31 + 1 and ((u << 16) - origin) gain, at most span gain, stays
// below 2^63. Rounding the gain up puts a weight at most
// span / 2^shift < 2^-16 above its exact value.
void setGain(uint32_t span, PreciseCell16 *cell) {
  if (span == 0) {
    cell->gain = 0;
    cell->shift = 0;
    return;
  }
  const uint32_t shift = 16 + static_cast<uint32_t>(bitWidth(span));
  const uint64_t numerator = uint64_t{1} << (shift + kPrecise16WeightBits);
  cell->gain = static_cast<uint32_t>((numerator + span - 1) / span);
  cell->shift = shift;
}

}  // namespace

void FillPreciseAxes16(const ColorWorld *world,
                       const double (*pixel)[kPreciseGridPoints3],
                       PreciseAxes16 *axes) {
  const int32_t points = world->gridPoints;
  bool even = true;
  for (int k = 0; k < world->inChannels; ++k) {
    PreciseAxis16 &axis = axes->axis[k];
    const int32_t stride =
        PreciseStride(world->inChannels, world->outChannels, k);
    // The ends lie at 0 and 65535 exactly, so that every coordinate has a
    // cell and a weight in 0..16384.
    uint32_t origin = 0;
    for (int32_t n = 0; n + 1 < points; ++n) {
      PreciseCell16 &cell = axis.cell[n];
      uint32_t upper =
          n + 2 < points ? positionOf(pixel[k][n + 1]) : kLastPosition;
      if (upper < origin) upper = origin;
      cell.origin = origin;
      cell.offset = n * stride;
      // The first coordinate at or past the upper node, ceil(upper / 65536);
      // the last cell holds every coordinate to the end.
      cell.next = n + 2 < points
                      ? (upper + (1u << kPrecise16PositionBits) - 1) >>
                            kPrecise16PositionBits
                      : 1u << 16;
      setGain(upper - origin, &cell);
      even = even && upper == uint64_t{kLastPosition} *
                                  static_cast<uint32_t>(n + 1) /
                                  static_cast<uint32_t>(points - 1);
      origin = upper;
    }
    // The cell of a coordinate, searched from cell `from`.
    const auto cellOf = [&axis](uint32_t u, uint32_t from) {
      while (u >= axis.cell[from].next) ++from;
      return from;
    };
    for (uint32_t h = 0; h < std::size(axis.bucket); ++h) {
      PreciseBucket16 &b = axis.bucket[h];
      const uint32_t first = h << kPrecise16BucketBits;
      const uint32_t last = first + (1u << kPrecise16BucketBits) - 1;
      const uint32_t lower = cellOf(first, h ? axis.bucket[h - 1].lower : 0);
      b.lower = static_cast<uint8_t>(lower);
      b.boundary = axis.cell[lower].next;
      const uint32_t upper =
          b.boundary <= last ? cellOf(b.boundary, lower) : lower;
      b.upper = static_cast<uint8_t>(upper);
      b.more = b.boundary <= last && axis.cell[upper].next <= last ? 1 : 0;
    }
  }
  axes->evenNodes = even ? 1 : 0;
}
