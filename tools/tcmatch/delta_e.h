// Colour differences between two sRGB images as a display shows them, for
// the soft proof: per pixel, in CIE76 (the Euclidean distance in CIELAB) or
// CIEDE2000, and their statistics.
#ifndef TCMATCH_DELTA_E_H
#define TCMATCH_DELTA_E_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace tcmatch {

enum class Metric { kDE76, kDE2000 };

// "ΔE76", "ΔE2000".
std::string MetricName(Metric metric);

struct Lab {
  double L, a, b;
};

// An 8-bit sRGB pixel in CIELAB relative to D50, by the standard formulas
// (IEC 61966-2-1's curve, the Rec. 709 primaries adapted to D50 by the
// Bradford transform), in double precision.
Lab SrgbToLab(const uint8_t *rgb);

// CIEDE2000 (Sharma, Wu and Dalal's formulation, kL = kC = kH = 1).
double DeltaE2000(const Lab &x, const Lab &y);
double DeltaE76(const Lab &x, const Lab &y);

// Per-pixel differences between two interleaved RGB images of the same
// geometry, rows shared out among the cores.
std::vector<float> PixelDifferences(const Image &a, const Image &b,
                                    Metric metric);

struct DeltaEStats {
  double mean = 0, p95 = 0, worst = 0;
  size_t pixels = 0;
};

// Mean, 95th percentile (nearest rank: the smallest value that at least 95 %
// of the pixels do not exceed) and maximum, of the pixels that `alpha` (when
// not empty) does not make fully transparent.
DeltaEStats Statistics(std::vector<float> values,
                       const std::vector<uint8_t> &alpha);

}  // namespace tcmatch

#endif
