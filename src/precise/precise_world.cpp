// Building precise colour worlds: every grid node is a source pixel value
// taken through the source side to PCS XYZ, through the connection (the
// absolute colorimetric white scaling, black point compensation) and
// through the destination side to a destination pixel value. Everything a
// creation uses is its own: creations may run side by side.
#include "precise/precise_world.h"

#include <cmath>
#include <cstring>

#include "api/memory.h"
#include "core/kernel_codes.h"
#include "core/precise_block16.h"
#include "core/world_block.h"
#include "precise/precise_block16.h"
#include "precise/precise_body.h"
#include "precise/precise_grey_axis.h"
#include "precise/precise_matrix.h"
#include "precise/precise_side.h"
#include "profile/icc_format.h"
#include "profile/profile_rules.h"

namespace {

// The two sides of one creation; released by releaseSides.
struct Sides {
  PreciseSide *source = nullptr;
  PreciseSide *destination = nullptr;
};

void releaseSides(Sides *s) {
  FreePreciseSide(s->destination);
  FreePreciseSide(s->source);
}

// PCS XYZ of the source to PCS XYZ of the destination: xyz' = scale xyz +
// offset, per component.
struct Connection {
  double scale[3] = {1.0, 1.0, 1.0};
  double offset[3] = {0.0, 0.0, 0.0};
};

// Absolute colorimetric: the source's media white scaled to D50, D50 to the
// destination's media white. False when a white point is unusable.
bool absoluteScaling(const PreciseSide *source, const PreciseSide *destination,
                     Connection *c) {
  double sourceWhite[3], destinationWhite[3];
  PreciseMediaWhite(source, sourceWhite);
  PreciseMediaWhite(destination, destinationWhite);
  if (CheckMediaWhite(sourceWhite) != RuleReason::kAccepted ||
      CheckMediaWhite(destinationWhite) != RuleReason::kAccepted)
    return false;
  for (int k = 0; k < 3; ++k)
    c->scale[k] = sourceWhite[k] / destinationWhite[k];
  return true;
}

// Black point compensation: the linear scaling per component that takes the
// source black point to the destination's and keeps D50,
//   a = (out - D50) / (in - D50), b = -D50 (out - in) / (in - D50).
// Equal black points, or a source black point on D50 in some component
// (nothing to scale from), leave the connection as it is.
void blackPointCompensation(const PreciseSide *source,
                            const PreciseSide *destination, int32_t intent,
                            Connection *c) {
  double in[3], out[3];
  PreciseBlackPoint(source, intent, in);
  PreciseBlackPoint(destination, intent, out);
  if (in[0] == out[0] && in[1] == out[1] && in[2] == out[2]) return;
  double scale[3], offset[3];
  for (int k = 0; k < 3; ++k) {
    const double t = in[k] - kD50[k];
    if (t == 0.0 || !std::isfinite(t) || !std::isfinite(out[k])) return;
    scale[k] = (out[k] - kD50[k]) / t;
    offset[k] = -kD50[k] * (out[k] - in[k]) / t;
  }
  for (int k = 0; k < 3; ++k) {
    c->scale[k] = scale[k];
    c->offset[k] = offset[k];
  }
}

// Where the nodes lie along each input axis: the device value (0..1) each
// node samples and the pixel coordinate (0..255) it stands at. Node n of a
// three-input axis holds the pixel value 255 n / (N - 1). A four-input axis
// follows the source's table (PreciseNodeDevices): its device values rise
// with the ink, so node n, at pixel value 255 (1 - d), takes the device value
// d of the source's node N - 1 - n. A three-input axis of a matrix/TRC
// source may be shaped by its curve instead (shapedNodes).
struct GridNodes {
  double device[4][kPreciseGridPoints3];
  double pixel[4][kPreciseGridPoints3];
};

// A matrix/TRC source's curve whose linear light at mid-grey exceeds this
// (gentler than a gamma of 2: ProPhoto's 1.8, Rec. 2020's, a linear
// encoding) puts the grid's nodes even in linear light to the power
// 1 / kShaperGamma, as if the source were encoded so; steeper ones (sRGB's,
// Adobe RGB's 2.2) keep even device steps, which measured as good or better
// for them. A gamma of 2.2 measured better than 2 or 3 on ProPhoto Linear
// into the RGB printer (worst 4.6 against 5.0 and 4.2, p99 0.77 against
// 0.72 and 0.95; even device steps 13.6 and 1.04).
constexpr double kShapedMidGrey = 0.25;
constexpr double kShaperGamma = 2.2;
// Halvings of 0..1 for a shaped node.
constexpr int kShapeBisections = 60;

// The device values of a three-input axis shaped by the source's curve of
// `channel`: node n where the linear value reaches (n / (N - 1))^2.2. False
// (nodes even) when the source is not matrix/TRC, its curve is steep
// enough, or the nodes would not rise.
bool shapedNodes(const PreciseSide *source, int channel, int32_t points,
                 double *device) {
  double mid;
  if (!PreciseShaperValue(source, channel, 0.5, &mid) ||
      !(mid > kShapedMidGrey))
    return false;
  device[0] = 0.0;
  device[points - 1] = 1.0;
  for (int32_t n = 1; n < points - 1; ++n) {
    const double u = n / static_cast<double>(points - 1);
    double below = 0.0, above = 1.0;
    for (int i = 0; i < kShapeBisections; ++i) {
      const double x = 0.5 * (below + above);
      double linear;
      PreciseShaperValue(source, channel, x, &linear);
      if (linear >= std::pow(u, kShaperGamma))
        above = x;
      else
        below = x;
    }
    device[n] = above;
  }
  for (int32_t n = 0; n + 1 < points; ++n)
    if (!(device[n + 1] > device[n])) return false;
  return true;
}

void placeNodes(const PreciseSide *source, int inChannels, GridNodes *g) {
  const int32_t points = PreciseGridPoints(inChannels);
  for (int a = 0; a < inChannels; ++a) {
    double rising[kPreciseGridPoints3];
    if (inChannels == 4) {
      PreciseNodeDevices(source, a, points, rising);
    } else if (!shapedNodes(source, a, points, rising)) {
      for (int32_t n = 0; n < points; ++n)
        rising[n] = n / static_cast<double>(points - 1);
    }
    for (int32_t n = 0; n < points; ++n) {
      const double d = inChannels == 4 ? rising[points - 1 - n] : rising[n];
      g->device[a][n] = d;
      g->pixel[a][n] = 255.0 * (inChannels == 4 ? 1.0 - d : d);
    }
  }
}

// A pixel value (0..1) to a node value: in 1/128, rounded half up.
uint16_t nodeOf(double pixel) {
  return static_cast<uint16_t>(pixel * kPreciseNodeMax + 0.5);
}

void fillTables(int inChannels, int outChannels, const uint8_t *inToneCurves,
                const uint8_t *outToneCurves, ColorWorld *world) {
  const int32_t points = PreciseGridPoints(inChannels);
  for (int32_t t = 0; t < 256; ++t)
    world->weightTable[t] = PreciseWeightOf(t, points);
  for (int c = 0; c < inChannels; ++c) {
    for (int v = 0; v < 256; ++v) {
      world->inTables[c][v] = inToneCurves ? ToneCurveValue(inToneCurves, c, v)
                                           : static_cast<uint8_t>(v);
    }
  }
  for (int c = 0; c < outChannels; ++c) {
    for (int u = 0; u < 256; ++u) {
      world->outTables[c][u] = outToneCurves
                                   ? ToneCurveValue(outToneCurves, c, u)
                                   : static_cast<uint8_t>(u);
    }
  }
}

// The cell word (PreciseCellTables) of pixel coordinate t along an axis
// whose nodes stand at `pixel`: the last cell whose lower node is at or below
// t, and the upper node's weight, (t - lower) / (upper - lower) in 1/1024,
// rounded half up. On even nodes this is PreciseCellOf and PreciseWeightOf.
uint32_t cellWord(int32_t t, const double *pixel, int32_t points,
                  int32_t stride) {
  int32_t cell = 0;
  while (cell < points - 2 && t >= pixel[cell + 1]) ++cell;
  // Nodes closer than a double can tell apart make a cell of no width.
  const double span = pixel[cell + 1] - pixel[cell];
  const double w = span > 0.0 ? (t - pixel[cell]) / span : 0.0;
  double weight = std::floor(w * kPreciseFullWeight + 0.5);
  if (!(weight >= 0.0)) weight = 0.0;
  if (weight > kPreciseFullWeight) weight = kPreciseFullWeight;
  return static_cast<uint32_t>(cell * stride) << kPreciseWeightBits |
         static_cast<uint32_t>(weight);
}

// A three-input world's axis cells (PreciseAxisCells): the cell word of
// every pixel coordinate along each axis, in nodes.
void fillAxisCells(const GridNodes &g, int32_t points,
                   PreciseAxisCells *cells) {
  for (int a = 0; a < 3; ++a)
    for (int32_t t = 0; t < 256; ++t)
      cells->entry[a][t] = cellWord(t, g.pixel[a], points, 1);
}

void fillCellTables(const ColorWorld *world, const GridNodes &g,
                    PreciseCellTables *cells) {
  const int in = world->inChannels;
  for (int k = 0; k < in; ++k) {
    const int32_t stride = PreciseStride(in, world->outChannels, k);
    for (int r = 0; r < 256; ++r)
      cells->entry[k][r] = cellWord(world->inTables[k][r], g.pixel[k],
                                    world->gridPoints, stride);
  }
}

// The destination pixel value (0..1, unrounded) of each output channel for
// the source device values `device`.
void exactPixel(const Sides &s, const Connection &c, const double *device,
                int outChannels, double *pixel) {
  double xyz[3];
  PreciseDeviceToXYZ(s.source, device, xyz);
  for (int k = 0; k < 3; ++k) xyz[k] = c.scale[k] * xyz[k] + c.offset[k];
  double out[4] = {0.0, 0.0, 0.0, 0.0};
  PreciseXYZToDevice(s.destination, xyz, out);
  for (int j = 0; j < outChannels; ++j) {
    double d = out[j];
    if (!(d >= 0.0)) d = 0.0;
    if (d > 1.0) d = 1.0;
    pixel[j] = outChannels == 4 ? 1.0 - d : d;
  }
}

// An off-diagonal term of the composed matrix at most this fraction of its
// largest diagonal term counts as 0. Matrices that cancel in exact
// arithmetic leave terms of a few 1e-16 in double (the cofactor inverse and
// the product each round); colorants that differ in one s15Fixed16 step
// (1/65536) leave about 1e-5. Under the bound a term moves a channel's
// linear value by at most 3e-12 of full scale, below 0.002 of a pixel level
// even through a pure gamma 2.2 inverse at black.
constexpr double kOffDiagonalBound = 1e-12;

// For three to three between matrix/TRC sides, the linear map between
// their linear RGB values: destination matrix x connection x source matrix,
// and the destination matrix x connection offset.
bool linearMap(const Sides &s, const Connection &c, int inChannels,
               int outChannels, PreciseLinearMap *map) {
  if (inChannels != 3 || outChannels != 3) return false;
  double source[9], destination[9];
  if (!PreciseMatrixShaper(s.source, source) ||
      !PreciseMatrixShaper(s.destination, destination))
    return false;
  double *m = map->matrix;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k)
      m[3 * r + k] = destination[3 * r] * c.scale[0] * source[k] +
                     destination[3 * r + 1] * c.scale[1] * source[3 + k] +
                     destination[3 * r + 2] * c.scale[2] * source[6 + k];
    map->offset[r] = destination[3 * r] * c.offset[0] +
                     destination[3 * r + 1] * c.offset[1] +
                     destination[3 * r + 2] * c.offset[2];
  }
  return true;
}

// Whether a world is per channel: three to three between matrix/TRC sides
// whose linear map is diagonal. The connection offset adds a constant per
// linear channel.
bool isPerChannel(const Sides &s, const Connection &c, int inChannels,
                  int outChannels) {
  PreciseLinearMap map;
  if (!linearMap(s, c, inChannels, outChannels, &map)) return false;
  const double *m = map.matrix;
  double diagonal = 0.0;
  for (int r = 0; r < 3; ++r)
    diagonal = std::fmax(diagonal, std::fabs(m[4 * r]));
  if (!(diagonal > 0.0) || !std::isfinite(diagonal)) return false;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      if (r != k && !(std::fabs(m[3 * r + k]) <= kOffDiagonalBound * diagonal))
        return false;
  return true;
}

// A per-channel world's levels: for channel c and grid coordinate t, the
// transform at the grey device value t / 255 (channel c of it depends on
// input c alone) rounded to a node value and that to a pixel value as the
// grid's kernels round at a node (half up both times); and its printer
// lattice, the transform at the lattice's coordinates in 1/16 of a level,
// rounded half up.
constexpr int32_t kPixelValues = 256;
constexpr double kLatticeScale = 16.0 * 255.0;
void channelLevels(const Sides &s, const Connection &c,
                   uint8_t (*level)[kPixelValues],
                   uint16_t (*lattice)[kPreciseLatticePoints]) {
  for (int32_t t = 0; t < kPixelValues; ++t) {
    const double v = t / 255.0;
    const double device[3] = {v, v, v};
    double pixel[3];
    exactPixel(s, c, device, 3, pixel);
    for (int j = 0; j < 3; ++j)
      level[j][t] = static_cast<uint8_t>(
          PreciseLevel3(nodeOf(pixel[j]) * kPreciseFullWeight));
    const int32_t m = t < 255 ? t / 16 : kPreciseLatticePoints - 1;
    if (t == 255 || (t % 16 == 0 && m < kPreciseLatticePoints - 1))
      for (int j = 0; j < 3; ++j)
        lattice[j][m] =
            static_cast<uint16_t>(std::floor(pixel[j] * kLatticeScale + 0.5));
  }
}

// Its tables: for channel c and raw byte r, the input table's grid
// coordinate, its level, then the output table.
void fillChannelTables(const uint8_t (*level)[kPixelValues],
                       const ColorWorld *world, PreciseChannelTables *tables) {
  for (int j = 0; j < 3; ++j)
    for (int r = 0; r < kPixelValues; ++r)
      tables->entry[j][r] =
          world->outTables[j][level[j][world->inTables[j][r]]];
}

bool isIdentity(const PreciseChannelTables &tables) {
  for (const auto &table : tables.entry)
    for (int r = 0; r < 256; ++r)
      if (table[r] != r) return false;
  return true;
}

// Whether the levels are the identity: a per-channel world without tone
// curves then copies.
bool levelsIdentity(const uint8_t (*level)[kPixelValues]) {
  for (int j = 0; j < 3; ++j)
    for (int t = 0; t < kPixelValues; ++t)
      if (level[j][t] != t) return false;
  return true;
}

// Its 16-bit tables: for every sample v, each channel's input curve read at
// 16 bits, the transform there (channel c depends on input c alone, so one
// evaluation serves the three), its value times 65535 rounded half up, and
// the output curve read at 16 bits.
constexpr int32_t kSampleValues = 65536;
void fillChannelTables16(const Sides &s, const Connection &c,
                         const ColorWorld *world,
                         PreciseChannelTables16 *tables) {
  for (int32_t v = 0; v < kSampleValues; ++v) {
    double device[3];
    for (int j = 0; j < 3; ++j)
      device[j] = PreciseCurve16(world->inTables[j], static_cast<uint32_t>(v)) /
                  static_cast<double>(kPrecise16Max);
    double pixel[3];
    exactPixel(s, c, device, 3, pixel);
    for (int j = 0; j < 3; ++j) {
      const uint32_t level =
          static_cast<uint32_t>(pixel[j] * kPrecise16Max + 0.5);
      tables->entry[j][v] =
          static_cast<uint16_t>(PreciseCurve16(world->outTables[j], level));
    }
  }
}

void sampleGrid(const Sides &s, const Connection &c, const GridNodes &g,
                int inChannels, int outChannels, uint8_t *grid) {
  const int32_t points = PreciseGridPoints(inChannels);
  int32_t nodes = 1;
  for (int a = 0; a < inChannels; ++a) nodes *= points;
  for (int32_t n = 0; n < nodes; ++n) {
    // Node number n in base `points`, input channel 0 the highest digit.
    double device[4];
    int32_t rest = n;
    for (int a = inChannels - 1; a >= 0; --a) {
      device[a] = g.device[a][rest % points];
      rest /= points;
    }
    double pixel[4];
    exactPixel(s, c, device, outChannels, pixel);
    uint8_t *node =
        grid + static_cast<size_t>(n) *
                   static_cast<size_t>(PreciseNodeBytes(outChannels));
    for (int j = 0; j < outChannels; ++j) {
      const uint16_t v = nodeOf(pixel[j]);
      std::memcpy(node + 2 * j, &v, sizeof v);
    }
  }
}

// The tetrahedral sum (precise_body.h) of output j at the grid coordinate
// t on every axis, from the axis cells: what the kernels interpolate for a
// grey pixel whose input tables give t. On the grid's diagonal (the same
// nodes on every axis) two nodes weigh in.
template <int Out>
int32_t greySumOf(const uint8_t *grid, const PreciseAxisCells &cells, int32_t t,
                  int j) {
  const uint8_t *cell = grid;
  int32_t w[3];
  for (int a = 0; a < 3; ++a) {
    const uint32_t word = cells.entry[a][t];
    cell += static_cast<int32_t>(word >> kPreciseWeightBits) *
            PreciseStride(3, Out, a);
    w[a] = static_cast<int32_t>(word & kPreciseWeightMask);
  }
  const precise_body::Tetra tetra =
      precise_body::TetraOf<3, Out>(w[0], w[1], w[2]);
  return precise_body::TetraSum(cell + 2 * j, tetra,
                                precise_body::kCorner<3, Out>);
}

int32_t greySum(const uint8_t *grid, const PreciseAxisCells &cells, int out,
                int32_t t, int j) {
  return out == 3 ? greySumOf<3>(grid, cells, t, j)
                  : greySumOf<4>(grid, cells, t, j);
}

// The grey axis of a three-input world whose input tables take grey pixels
// to one grid coordinate on every axis: the levels its kernels give there
// (greySum; a world without a grid, per channel or curves-matrix-curves,
// gives them as `perChannel`) against the exact ones, made monotone where
// they are not.
void setGreyAxis(const Sides &s, const Connection &c,
                 ProfileHandle *destinationProfile, const ColorWorld *world,
                 const uint8_t *grid, const PreciseAxisCells *cells,
                 const uint8_t (*perChannel)[kPixelValues],
                 PreciseGreyAxis *axis) {
  const int out = world->outChannels;
  if (world->inChannels != 3) return;
  for (int v = 0; v < 256; ++v)
    if (world->inTables[1][v] != world->inTables[0][v] ||
        world->inTables[2][v] != world->inTables[0][v])
      return;
  double exact[kGreyAxisLevels][4] = {};
  uint8_t levels[kGreyAxisLevels][4] = {};
  for (int32_t t = 0; t < kGreyAxisLevels; ++t) {
    const double device[3] = {t / 255.0, t / 255.0, t / 255.0};
    double pixel[4];
    exactPixel(s, c, device, out, pixel);
    for (int j = 0; j < out; ++j) {
      exact[t][j] = pixel[j] * 255.0;
      if (perChannel) {
        levels[t][j] = perChannel[j][t];
        continue;
      }
      levels[t][j] =
          static_cast<uint8_t>(PreciseLevel3(greySum(grid, *cells, out, t, j)));
    }
  }
  uint8_t chosen[kGreyAxisLevels][4];
  if (!MonotoneGreyLevels(destinationProfile, out, exact, levels, chosen))
    return;
  axis->active = 1;
  for (int v = 0; v < 256; ++v)
    for (int j = 0; j < out; ++j)
      axis->out[v][j] = world->outTables[j][chosen[world->inTables[0][v]][j]];
}

// A per-channel world (no grid: its tables and its printer lattice), or
// null where its grey axis would need levels of its own (the grid's kernels
// then take them) or memory ran out.
MemHandle buildChannelWorld(const Sides &s, const Connection &c,
                            ProfileHandle *destinationProfile,
                            const uint8_t *inToneCurves,
                            const uint8_t *outToneCurves) {
  uint8_t levels[3][kPixelValues];
  uint16_t lattice[3][kPreciseLatticePoints];
  channelLevels(s, c, levels, lattice);
  // A world that copies has no use for 16-bit tables.
  const bool lookups = inToneCurves || outToneCurves || !levelsIdentity(levels);
  MemHandle handle = nullptr;
  ColorWorld *world =
      NewWorldBlock(PreciseChannelBlockBytes(lookups), 0, 0, 3, 3, &handle);
  if (!world) return nullptr;
  fillTables(3, 3, inToneCurves, outToneCurves, world);
  PreciseChannelTables *tables = reinterpret_cast<PreciseChannelTables *>(
      reinterpret_cast<uint8_t *>(world) + kGridOffset);
  std::memcpy(tables->lattice, lattice, sizeof lattice);
  PreciseGreyAxis axis{};
  setGreyAxis(s, c, destinationProfile, world, nullptr, nullptr, levels, &axis);
  if (axis.active) {
    UnlockBlock(handle);
    FreeBlock(handle);
    return nullptr;
  }
  fillChannelTables(levels, world, tables);
  const bool copy = isIdentity(*tables);
  ChoosePreciseChannelKernels(copy, &world->pixelKernel, &world->planeKernel);
  if (!copy)
    fillChannelTables16(s, c, world,
                        reinterpret_cast<PreciseChannelTables16 *>(tables + 1));
  UnlockBlock(handle);
  return handle;
}

// A curves-matrix-curves world between matrix/TRC sides, with its 16-bit
// tables, or null where the form cannot hold the pair
// (FillPreciseMatrixTables) or its grey axis would let L* fall (the grid's
// kernels then take the axis's levels) or memory ran out.
MemHandle buildMatrixWorld(const Sides &s, const Connection &c,
                           const PreciseLinearMap &map,
                           ProfileHandle *destinationProfile,
                           const uint8_t *inToneCurves,
                           const uint8_t *outToneCurves) {
  PreciseMatrix16Layout layout;
  PlanPreciseMatrixTables16(s.source, s.destination, &layout);
  MemHandle handle = nullptr;
  ColorWorld *world = NewWorldBlock(PreciseMatrixBlockBytes(layout.poolWords),
                                    0, 0, 3, 3, &handle);
  if (!world) return nullptr;
  fillTables(3, 3, inToneCurves, outToneCurves, world);
  PreciseMatrixTables *tables = reinterpret_cast<PreciseMatrixTables *>(
      reinterpret_cast<uint8_t *>(world) + kGridOffset);
  uint8_t levels[3][kPixelValues];
  PreciseGreyAxis axis{};
  bool ok =
      FillPreciseMatrixTables(s.source, s.destination, map, world->inTables,
                              world->outTables, tables, levels);
  if (ok)
    setGreyAxis(s, c, destinationProfile, world, nullptr, nullptr, levels,
                &axis);
  if (ok && !axis.active)
    ok = FillPreciseMatrixTables16(
        s.source, s.destination, map, layout,
        reinterpret_cast<PreciseMatrixTables16 *>(
            reinterpret_cast<uint8_t *>(world) + kPreciseMatrix16Offset));
  if (!ok || axis.active) {
    UnlockBlock(handle);
    FreeBlock(handle);
    return nullptr;
  }
  ChoosePreciseMatrixKernels(&world->pixelKernel, &world->planeKernel);
  UnlockBlock(handle);
  return handle;
}

}  // namespace

MemHandle BuildPreciseWorld(int32_t intent, ProfileHandle *sourceProfile,
                            const uint8_t *inToneCurves,
                            ProfileHandle *destinationProfile,
                            const uint8_t *outToneCurves, uint32_t flags) {
  if (intent < 0 || intent >= kIntentCount) return nullptr;
  if (!sourceProfile || !destinationProfile) return nullptr;
  // The readers take a tag they cannot get for an absent one (the black
  // point detection and the grey axis go without it); a failure of memory
  // anywhere fails the creation instead.
  const unsigned long failures = MemThreadFailedAllocations();
  Sides s;
  // The source side is settled before the destination profile is read.
  s.source = ReadPreciseSide(sourceProfile, intent, true);
  if (s.source)
    s.destination = ReadPreciseSide(destinationProfile, intent, false);
  if (!s.source || !s.destination) {
    releaseSides(&s);
    return nullptr;
  }
  const int in = PreciseDeviceChannels(s.source);
  const int out = PreciseDeviceChannels(s.destination);
  Connection c;
  bool ok = (in == 3 || in == 4) && (out == 3 || out == 4);
  if (ok && intent == kAbsoluteColorimetric)
    ok = absoluteScaling(s.source, s.destination, &c);
  else if (ok && ((flags & SDKCM_WORLD_BLACK_POINT_COMPENSATION) ||
                  PreciseImpliesBlackPointCompensation(s.destination, intent)))
    blackPointCompensation(s.source, s.destination, intent, &c);
  if (!ok) {
    releaseSides(&s);
    return nullptr;
  }

  const bool perChannel = isPerChannel(s, c, in, out);
  PreciseLinearMap map;
  if (!perChannel && linearMap(s, c, in, out, &map)) {
    MemHandle matrix = buildMatrixWorld(s, c, map, destinationProfile,
                                        inToneCurves, outToneCurves);
    if (matrix) {
      releaseSides(&s);
      if (MemThreadFailedAllocations() == failures) return matrix;
      FreeBlock(matrix);
      return nullptr;
    }
  }
  if (perChannel) {
    MemHandle channels = buildChannelWorld(s, c, destinationProfile,
                                           inToneCurves, outToneCurves);
    if (channels) {
      releaseSides(&s);
      if (MemThreadFailedAllocations() == failures) return channels;
      FreeBlock(channels);
      return nullptr;
    }
  }
  const int32_t gridBytes = PreciseGridBytes(in, out);
  const size_t blockBytes = PreciseGridBlockBytes(in, gridBytes);
  MemHandle handle = nullptr;
  ColorWorld *world = NewWorldBlock(blockBytes, gridBytes,
                                    PreciseGridPoints(in), in, out, &handle);
  if (!world) {
    releaseSides(&s);
    return nullptr;
  }
  uint8_t *block = reinterpret_cast<uint8_t *>(world);
  GridNodes nodes;
  placeNodes(s.source, in, &nodes);
  fillTables(in, out, inToneCurves, outToneCurves, world);
  fillCellTables(
      world, nodes,
      reinterpret_cast<PreciseCellTables *>(block + kGridOffset + gridBytes));
  FillPreciseAxes16(
      world, nodes.pixel,
      reinterpret_cast<PreciseAxes16 *>(block + PreciseGrid16Offset(world)));
  ChoosePreciseKernels(in, out, &world->pixelKernel, &world->planeKernel);
  sampleGrid(s, c, nodes, in, out, block + kGridOffset);
  PreciseGreyAxis *axis = reinterpret_cast<PreciseGreyAxis *>(
      block + kGridOffset + gridBytes + sizeof(PreciseCellTables));
  if (in == 3) {
    PreciseAxisCells *cells = reinterpret_cast<PreciseAxisCells *>(axis + 1);
    fillAxisCells(nodes, world->gridPoints, cells);
    setGreyAxis(s, c, destinationProfile, world, block + kGridOffset, cells,
                nullptr, axis);
  }
  UnlockBlock(handle);
  releaseSides(&s);
  if (MemThreadFailedAllocations() != failures) {
    FreeBlock(handle);
    return nullptr;
  }
  return handle;
}
