// Grid sampling: every node's device coordinates go through the source
// transform into the 8-bit Lab connection encoding, then through the
// destination transform into device values. The curves at the two outer ends
// (source input curves, destination output curves) are not applied here; the
// kernels apply them through inTables and outTables.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/color_world.h"
#include "specified/color_math.h"
#include "specified/grid_builder.h"

namespace {

constexpr int kMaxChannels = 4;
constexpr double kLabLScale = 2.55;
constexpr double kLabABOffset = 128.0;
constexpr double kByteMax = 255.0;

// Node coordinate spacing: 33 nodes per axis 8 apart, 17 nodes 16 apart, the
// last node of either at 255.
constexpr int kNodeStep3 = 8;
constexpr int kNodeStep4 = 16;

int nodeCoordinate(int n, int step) {
  const int v = n * step;
  return v < 255 ? v : 255;
}

// One side's colour table: grid index per input byte and strides in entries.
struct TableSide {
  GridIndexEntry lut[256];
  int32_t stepVec[kMaxChannels];
};

void prepareTable(const SideDescription &side, TableSide *table) {
  BuildGridIndex(side.gridSize, table->lut);
  for (int c = 0; c < side.inChannels; ++c) {
    int32_t step = side.outChannels;
    for (int e = 0; e < side.inChannels - 1 - c; ++e) step *= side.gridSize;
    table->stepVec[c] = step;
  }
}

void rowSums(const double *m, double *whitePoint) {
  for (int r = 0; r < 3; ++r)
    whitePoint[r] = m[3 * r] + m[3 * r + 1] + m[3 * r + 2];
}

// Interpolates a side's colour table at the input bytes `in`.
void interpolate(const SideDescription &side, const TableSide &table,
                 const uint8_t *in, uint8_t *out) {
  uint32_t index[kMaxChannels];
  uint32_t fracVec[kMaxChannels];
  for (int c = 0; c < side.inChannels; ++c) {
    index[c] = table.lut[in[c]].index;
    fracVec[c] = table.lut[in[c]].frac;
  }
  if (side.inChannels == 3)
    InterpTrilinear(index, fracVec, table.stepVec, side.clut, side.outChannels,
                    out);
  else
    InterpQuadrilinear(index, fracVec, table.stepVec, side.clut,
                       side.outChannels, out);
}

struct Sampler {
  const SideDescription *a2b;
  const SideDescription *b2a;
  const double *b2aXYZ2RGB;
  TableSide a2bTable;
  TableSide b2aTable;
  double a2bWhitePoint[3];
  double b2aWhitePoint[3];
  double unit[256];  // v / 255.0 for each byte v, for a matrix/TRC source
};

// Device coordinates `rgbB` to the connection encoding `labB`.
void sourceStage(const Sampler &s, const uint8_t *rgbB, uint8_t *labB) {
  const SideDescription &a2b = *s.a2b;
  if (a2b.clut) {
    interpolate(a2b, s.a2bTable, rgbB, labB);
    for (int c = 0; c < a2b.outChannels; ++c)
      labB[c] = a2b.outCurves[256 * c + labB[c]];
    return;
  }
  double rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = s.unit[rgbB[c]];
  const double *m = a2b.rgb2xyz;
  double xyz[3];
  for (int r = 0; r < 3; ++r)
    xyz[r] = m[3 * r] * rgb[0] + m[3 * r + 1] * rgb[1] + m[3 * r + 2] * rgb[2];
  double lab[3];
  XYZToLab(xyz, lab, s.a2bWhitePoint);
  EncodeLab8(lab, labB);
}

// Connection encoding `labB` to destination values in `rgbB`.
void destinationStage(const Sampler &s, uint8_t *labB, uint8_t *rgbB) {
  const SideDescription &b2a = *s.b2a;
  if (b2a.clut) {
    for (int c = 0; c < b2a.inChannels; ++c)
      labB[c] = b2a.inCurves[256 * c + labB[c]];
    interpolate(b2a, s.b2aTable, labB, rgbB);
    return;
  }
  const double lab[3] = {labB[0] / kLabLScale, labB[1] - kLabABOffset,
                         labB[2] - kLabABOffset};
  double xyz[3];
  LabToXYZ(lab, xyz, s.b2aWhitePoint);
  const double *m = s.b2aXYZ2RGB;
  for (int c = 0; c < 3; ++c) {
    const double v =
        m[3 * c] * xyz[0] + m[3 * c + 1] * xyz[1] + m[3 * c + 2] * xyz[2];
    rgbB[c] = DeviceByte(v * kByteMax);
  }
}

void storeNode(const Sampler &s, const uint8_t *rgbB, uint8_t *node) {
  if (s.b2a->outChannels == 3) {
    for (int c = 0; c < 3; ++c) node[c] = rgbB[c];
  } else {
    // Four-channel device data are stored complemented.
    for (int c = 0; c < 4; ++c) node[c] = static_cast<uint8_t>(255 - rgbB[c]);
  }
}

// One row of nodes along the last input axis: `count` nodes whose
// coordinates differ only in the last channel (`last`[n]), the node n at
// `row` + n x `stride`. Every node's source stage runs first, then every
// node's destination stage: the nodes are independent, so this gives the
// same bytes as node after node, and the power functions of the source
// stages overlap instead of waiting on each destination stage.
void evaluateRow(const Sampler &s, const uint8_t *rgbB, int lastChannel,
                 const uint8_t *last, int count, uint8_t *row,
                 ptrdiff_t stride) {
  constexpr int kMaxRow = 33;
  uint8_t labB[kMaxRow][kMaxChannels] = {};
  for (int n = 0; n < count; ++n) {
    uint8_t in[kMaxChannels] = {rgbB[0], rgbB[1], rgbB[2], rgbB[3]};
    in[lastChannel] = last[n];
    sourceStage(s, in, labB[n]);
  }
  for (int n = 0; n < count; ++n) {
    uint8_t out[kMaxChannels] = {0, 0, 0, 0};
    destinationStage(s, labB[n], out);
    storeNode(s, out, row + n * stride);
  }
}

}  // namespace

uint8_t DeviceByte(double value) {
  if (std::isnan(value)) return 0;
  if (value > kByteMax) return 255;
  if (value < 0.0) return 0;
  return static_cast<uint8_t>(value);
}

void EncodeLab8(const double *lab, uint8_t *labB) {
  const double encoded[3] = {kLabLScale * lab[0] + 0.5,
                             kLabABOffset + lab[1] + 0.5,
                             kLabABOffset + lab[2] + 0.5};
  // Truncating then clamping to 0..255 is the same as clamping first.
  for (int c = 0; c < 3; ++c) labB[c] = DeviceByte(encoded[c]);
}

void SampleGrid(const SideDescription &a2b, const SideDescription &b2a,
                const double *b2aXYZ2RGB, uint8_t *grid) {
  Sampler s;
  s.a2b = &a2b;
  s.b2a = &b2a;
  s.b2aXYZ2RGB = b2aXYZ2RGB;
  if (!a2b.clut) rowSums(a2b.rgb2xyz, s.a2bWhitePoint);
  for (int v = 0; v < 256; ++v) s.unit[v] = v / kByteMax;
  if (!b2a.clut) rowSums(b2a.rgb2xyz, s.b2aWhitePoint);
  if (a2b.clut) prepareTable(a2b, &s.a2bTable);
  if (b2a.clut) prepareTable(b2a, &s.b2aTable);

  uint8_t rgbB[kMaxChannels] = {0, 0, 0, 0};
  if (a2b.inChannels == 3) {
    uint8_t last[kGridPoints3];
    for (int k = 0; k < kGridPoints3; ++k)
      last[k] = static_cast<uint8_t>(nodeCoordinate(k, kNodeStep3));
    for (int i = 0; i < kGridPoints3; ++i) {
      for (int j = 0; j < kGridPoints3; ++j) {
        rgbB[0] = static_cast<uint8_t>(nodeCoordinate(i, kNodeStep3));
        rgbB[1] = static_cast<uint8_t>(nodeCoordinate(j, kNodeStep3));
        evaluateRow(s, rgbB, 2, last, kGridPoints3,
                    grid + i * kStride3[0] + j * kStride3[1], kStride3[2]);
      }
    }
    return;
  }
  // Four inputs: node index n holds device value 255 - min(16n, 255).
  uint8_t last[kGridPoints4];
  for (int l = 0; l < kGridPoints4; ++l)
    last[l] = static_cast<uint8_t>(255 - nodeCoordinate(l, kNodeStep4));
  for (int i = 0; i < kGridPoints4; ++i) {
    for (int j = 0; j < kGridPoints4; ++j) {
      for (int k = 0; k < kGridPoints4; ++k) {
        rgbB[0] = static_cast<uint8_t>(255 - nodeCoordinate(i, kNodeStep4));
        rgbB[1] = static_cast<uint8_t>(255 - nodeCoordinate(j, kNodeStep4));
        rgbB[2] = static_cast<uint8_t>(255 - nodeCoordinate(k, kNodeStep4));
        evaluateRow(s, rgbB, 3, last, kGridPoints4,
                    grid + i * kStride4[0] + j * kStride4[1] + k * kStride4[2],
                    kStride4[3]);
      }
    }
  }
}
