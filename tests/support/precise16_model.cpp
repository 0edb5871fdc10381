/*
 * Works out in floating point what a colour world's grid should give for one 16-bit pixel, as a
 * reference for results computed elsewhere. placeOf sends the inputs through the input curves and
 * finds the cell and weight on each axis; resultsOf interpolates between the cell's nodes and
 * applies the output curves. ModelGrid16 rounds each weight one way and reports near ties, while
 * ModelGrid16Accepts allows either rounding there. The world is only read, and it must have three
 * or four inputs.
 */
#include "support/precise16_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/precise_block.h"
#include "core/precise_block16.h"

namespace {

constexpr double kFull = 16384.0;

// A node's value for output j: node number at the corner `index`.
double nodeValue(const ColorWorld *w, const int *index, int j) {
  size_t at = 0;
  for (int k = 0; k < w->inChannels; ++k)
    at += size_t(index[k]) *
          size_t(PreciseStride(w->inChannels, w->outChannels, k));
  uint16_t v;
  std::memcpy(&v, WorldGrid(w) + at + 2 * size_t(j), 2);
  return v;
}

// The tetrahedral interpolation over axes first..first + 2 from the corner
// `lower` (the other axes' indexes fixed there), in node units.
double tetra(const ColorWorld *w, const int *lower, const double *weight,
             int first, int j) {
  // Walks from the lower corner to the opposite one, largest weight first. Weights 0.5, 0.25 and
  // 0.125 give the four corners shares of 0.5, 0.25, 0.125 and 0.125, which add up to 1. Between
  // equal weights the corner's share is 0, so their order does not affect the value.
  int order[3] = {first, first + 1, first + 2};
  std::stable_sort(order, order + 3,
                   [&](int a, int b) { return weight[a] > weight[b]; });
  int corner[4];
  std::copy(lower, lower + w->inChannels, corner);
  double value = nodeValue(w, corner, j) * (1.0 - weight[order[0]]);
  for (int step = 0; step < 3; ++step) {
    ++corner[order[step]];
    const double next = step < 2 ? weight[order[step + 1]] : 0.0;
    value += nodeValue(w, corner, j) * (weight[order[step]] - next);
  }
  return value;
}

}  // namespace

double Model16NodePosition(const ColorWorld *world, int k, int n) {
  // The last node sits at exactly full scale, whatever the table holds for it.
  if (n >= world->gridPoints - 1) return 65535.0;
  return WorldAxes16(world)->axis[k].cell[n].origin / 65536.0;
}

// Interpolates a 256-byte table to 16 bits without rounding. For v = 300, i is 1 and r is 43, so
// entries 10 and 12 give 2570 + 86 = 2656. At 65535 the upper index is clamped to 255 and r is 0.
uint32_t Model16Curve(const uint8_t *table, uint32_t v) {
  const uint32_t i = v / 257, r = v % 257;
  const int lower = table[i], upper = table[std::min(i + 1, 255u)];
  return uint32_t(257 * lower + (upper - lower) * int(r));
}

namespace {

// Where a pixel falls: each axis's lower node, its exact weight in 1/16384.
struct Place {
  int lower[4];
  double exact[4];
};

Place placeOf(const ColorWorld *w, const uint16_t *v) {
  Place p;
  const int points = w->gridPoints;
  for (int k = 0; k < w->inChannels; ++k) {
    const double u = Model16Curve(w->inTables[k], v[k]);
    // The search stops at points - 2 so that node n + 1 exists. Full-scale input therefore lands
    // in the last cell with the whole weight of 16384.
    int n = 0;
    while (n < points - 2 && u >= Model16NodePosition(w, k, n + 1)) ++n;
    const double p0 = Model16NodePosition(w, k, n);
    const double p1 = Model16NodePosition(w, k, n + 1);
    p.lower[k] = n;
    // A cell of no width gets weight 0 instead of a division by zero.
    p.exact[k] = p1 > p0 ? (u - p0) / (p1 - p0) * kFull : 0.0;
  }
  return p;
}

bool nearTie(double exact) {
  return std::fabs(exact - std::floor(exact) - 0.5) < 1.0 / 16384;
}

// The results with weights q[k] (in 1/16384) at the place's cells.
void resultsOf(const ColorWorld *w, const Place &p, const double *q,
               uint16_t *out) {
  double weight[4];
  for (int k = 0; k < w->inChannels; ++k) weight[k] = q[k] / kFull;
  for (int j = 0; j < w->outChannels; ++j) {
    double value;  // in 1/128 of a level
    if (w->inChannels == 3) {
      value = tetra(w, p.lower, weight, 0, j);
    } else {
      // With four inputs, axis 0 is interpolated linearly between two tetrahedral results over
      // axes 1 to 3.
      const double low = tetra(w, p.lower, weight, 1, j);
      const int upper[4] = {p.lower[0] + 1, p.lower[1], p.lower[2], p.lower[3]};
      const double high = tetra(w, upper, weight, 1, j);
      value = low * (1.0 - weight[0]) + high * weight[0];
    }
    // Scales node units to 16 bits and rounds to nearest: 255 * kPreciseNodeScale becomes 65535.
    const uint32_t level =
        uint32_t(std::floor(value * 257.0 / kPreciseNodeScale + 0.5));
    out[j] = uint16_t(Model16Curve(w->outTables[j], level));
  }
}

}  // namespace

Model16 ModelGrid16(const ColorWorld *w, const uint16_t *v) {
  Model16 m{{0, 0, 0, 0}, false};
  const Place p = placeOf(w, v);
  double q[4];
  for (int k = 0; k < w->inChannels; ++k) {
    q[k] = std::floor(p.exact[k] + 0.5);
    m.nearTie = m.nearTie || nearTie(p.exact[k]);
  }
  resultsOf(w, p, q, m.out);
  return m;
}

bool ModelGrid16Accepts(const ColorWorld *w, const uint16_t *v,
                        const uint16_t *got) {
  const Place p = placeOf(w, v);
  // Every choice of rounding for the weights near a tie (bit k: axis k the
  // other way).
  for (int choice = 0; choice < 1 << w->inChannels; ++choice) {
    double q[4];
    bool possible = true;
    for (int k = 0; k < w->inChannels; ++k) {
      const bool other = (choice >> k) & 1;
      // Only an axis near a tie may go the other way, so choice 5 counts only if axes 0 and 2 both
      // are. Choice 0 is the plain rounding ModelGrid16 uses.
      if (other && !nearTie(p.exact[k])) possible = false;
      const double rounded = std::floor(p.exact[k] + 0.5);
      // A weight of 7.5 rounds to 8 and has 7 as its alternative; 7.49999 rounds to 7 and has 8.
      q[k] = !other                 ? rounded
             : rounded > p.exact[k] ? rounded - 1
                                    : rounded + 1;
    }
    if (!possible) continue;
    uint16_t out[4];
    resultsOf(w, p, q, out);
    // Compares only the world's own outputs, as the rest of out is never set.
    if (std::equal(out, out + w->outChannels, got)) return true;
  }
  return false;
}
