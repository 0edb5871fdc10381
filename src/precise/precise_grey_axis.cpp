// A monotone grey axis: a shortest path over the candidate pixels of each
// level, the cost of a pixel its colour difference from the exact result,
// a step allowed where L* does not fall.
#include "precise/precise_grey_axis.h"

#include <cmath>
#include <cstring>

#include "api/memory.h"
#include "precise/precise_lab.h"
#include "precise/precise_side.h"

namespace {

// L* a step to a different pixel of the chosen axis must gain: well above
// the differences between evaluations of one profile in float or double.
constexpr double kRise = 1e-3;
// Where a step of the grid's own axis to a different pixel gains less than
// this, L* falls (seen in float it may): the axis is chosen anew. A step
// that gains more, however little, is kept: the grey levels of a gamma-2.6
// profile to itself rise by less than kRise at the first level and must
// stay the identity.
constexpr double kFall = 1e-5;
// Candidates per channel: the level nearest the exact value and the one on
// either side for three channels (3^3), the exact value's floor and ceiling
// for four (2^4); and the grid's own pixel.
constexpr int kMaxCandidates = 3 * 3 * 3 + 1;

struct Candidate {
  uint8_t level[4];
  double lightness;
  double difference;  // CIE 1976, from the exact result
  double cost;        // of the best path that ends here; < 0: none
  int32_t previous;   // that path's candidate at the level before
};

struct View {
  const PreciseSide *side;
  int channels;
  void labOf(const double *pixel, double *lab) const {
    double device[4], xyz[3];
    for (int c = 0; c < channels; ++c)
      device[c] = channels == 4 ? 1.0 - pixel[c] / 255.0 : pixel[c] / 255.0;
    PreciseDeviceToXYZ(side, device, xyz);
    PreciseXYZToLab(xyz, lab);
  }
  void labOf(const uint8_t *level, double *lab) const {
    double pixel[4];
    for (int c = 0; c < channels; ++c) pixel[c] = level[c];
    labOf(pixel, lab);
  }
};

bool samePixel(const uint8_t *a, const uint8_t *b, int channels) {
  return std::memcmp(a, b, static_cast<size_t>(channels)) == 0;
}

bool stepAllowed(const Candidate &from, const Candidate &to, int channels,
                 double rise) {
  return samePixel(from.level, to.level, channels) ||
         to.lightness >= from.lightness + rise;
}

// The candidates of one level, the grid's pixel last unless already listed.
int listCandidates(const double *exact, const uint8_t *grid, int channels,
                   Candidate *out) {
  const int span = channels == 3 ? 3 : 2;
  int lo[4];
  for (int c = 0; c < channels; ++c)
    lo[c] = channels == 3 ? static_cast<int>(std::floor(exact[c] + 0.5)) - 1
                          : static_cast<int>(std::floor(exact[c]));
  int count = 0;
  int total = 1;
  for (int c = 0; c < channels; ++c) total *= span;
  for (int n = 0; n < total; ++n) {
    Candidate k{};
    bool inside = true;
    int rest = n;
    for (int c = channels - 1; c >= 0; --c) {
      const int v = lo[c] + rest % span;
      rest /= span;
      if (v < 0 || v > 255) inside = false;
      k.level[c] = static_cast<uint8_t>(v);
    }
    if (inside) out[count++] = k;
  }
  bool listed = false;
  for (int i = 0; i < count && !listed; ++i)
    listed = samePixel(out[i].level, grid, channels);
  if (!listed) {
    out[count] = Candidate{};
    std::memcpy(out[count].level, grid, static_cast<size_t>(channels));
    ++count;
  }
  return count;
}

double distance(const double *a, const double *b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

bool gridFalls(const View &view, const uint8_t (*grid)[4]) {
  Candidate previous{}, current{};
  for (int t = 0; t < kGreyAxisLevels; ++t) {
    double lab[3];
    view.labOf(grid[t], lab);
    std::memcpy(current.level, grid[t], 4);
    current.lightness = lab[0];
    if (t > 0 && !stepAllowed(previous, current, view.channels, kFall))
      return true;
    previous = current;
  }
  return false;
}

// Fills `chosen` from the cheapest path; false when no path keeps L* from
// falling.
bool shortestPath(const View &view, const double (*exact)[4],
                  const uint8_t (*grid)[4], Candidate (*table)[kMaxCandidates],
                  uint8_t (*chosen)[4]) {
  int counts[kGreyAxisLevels];
  for (int t = 0; t < kGreyAxisLevels; ++t) {
    Candidate *row = table[t];
    counts[t] = listCandidates(exact[t], grid[t], view.channels, row);
    double exactLab[3];
    view.labOf(exact[t], exactLab);
    for (int i = 0; i < counts[t]; ++i) {
      double lab[3];
      view.labOf(row[i].level, lab);
      row[i].lightness = lab[0];
      row[i].difference = distance(lab, exactLab);
      row[i].cost = -1.0;
      row[i].previous = -1;
      if (t == 0) {
        row[i].cost = row[i].difference;
        continue;
      }
      const Candidate *before = table[t - 1];
      for (int j = 0; j < counts[t - 1]; ++j) {
        if (before[j].cost < 0.0 ||
            !stepAllowed(before[j], row[i], view.channels, kRise))
          continue;
        const double cost = before[j].cost + row[i].difference;
        if (row[i].cost < 0.0 || cost < row[i].cost) {
          row[i].cost = cost;
          row[i].previous = j;
        }
      }
    }
  }
  const int last = kGreyAxisLevels - 1;
  int best = -1;
  for (int i = 0; i < counts[last]; ++i)
    if (table[last][i].cost >= 0.0 &&
        (best < 0 || table[last][i].cost < table[last][best].cost))
      best = i;
  if (best < 0) return false;
  for (int t = last; t >= 0; --t) {
    std::memcpy(chosen[t], table[t][best].level, 4);
    best = table[t][best].previous;
  }
  return true;
}

}  // namespace

bool MonotoneGreyLevels(ProfileHandle *destinationProfile, int outChannels,
                        const double (*exact)[4], const uint8_t (*grid)[4],
                        uint8_t (*chosen)[4]) {
  PreciseSide *side = ReadPreciseColorimetricSide(destinationProfile);
  if (!side) return false;
  const View view{side, outChannels};
  bool found = false;
  if (PreciseDeviceChannels(side) == outChannels && gridFalls(view, grid)) {
    auto *table = static_cast<Candidate(*)[kMaxCandidates]>(
        AllocScratch(sizeof(Candidate) * kMaxCandidates * kGreyAxisLevels));
    if (table) {
      found = shortestPath(view, exact, grid, table, chosen);
      FreeScratch(table);
    }
  }
  FreePreciseSide(side);
  return found;
}
