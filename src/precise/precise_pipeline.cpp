// Lookup-table stages at full precision.
#include "precise/precise_pipeline.h"

#include "api/memory.h"

namespace {

// Builds a chain of curve, matrix and lookup-table stages and evaluates it on one pixel in
// doubles. The append functions check that each stage fits the one before it. A curve or table
// stage takes over its storage, which is freed with the pipeline or at once if the append fails.
// Evaluation hands each stage's output to the next. A table stage turns coordinates into grid
// cells, then blends the entries at their corners. Entries are 16-bit, so interpolated values are
// divided by this constant to bring them to 0..1.
constexpr double kClutEntryMax = 65535.0;

// Where x falls along an axis of n points: the lower node's offset in
// entries, the step to the upper one (0 at the top, where no upper node
// exists) and the fraction.
struct AxisCell {
  uint32_t base;
  uint32_t step;
  double frac;
};

// With 17 points and stride 3, x = 0.3 falls at position 4.8: base 12, step 3, fraction 0.8. At x
// = 1 the node is the last one and the step is 0, so the upper corner is the lower one again and
// no read passes the table's end. points must be at least 1, as points - 1 is unsigned.
AxisCell axisCell(double x, uint32_t points, uint32_t stride) {
  x = Clamp01(x);
  const double position = x * (points - 1);
  uint32_t node = static_cast<uint32_t>(position);
  if (node > points - 1) node = points - 1;
  AxisCell cell;
  cell.base = node * stride;
  cell.step = node < points - 1 ? stride : 0;
  cell.frac = position - node;
  return cell;
}

// Tetrahedral interpolation of the three axes x, y, z of a table at
// `origin`: of the six tetrahedra of the cell, the one holding the point.
void tetrahedral(const uint16_t *table, uint32_t origin, const AxisCell &x,
                 const AxisCell &y, const AxisCell &z, int outChannels,
                 double *out) {
  const double rx = x.frac, ry = y.frac, rz = z.frac;
  const uint32_t c000 = origin + x.base + y.base + z.base;
  const uint32_t X = x.step, Y = y.step, Z = z.step;
  // The path from the cell's low corner to its high corner: one axis step at
  // a time, the axis with the largest fraction first.
  uint32_t first, second;
  double f1, f2, f3;
  // Equal fractions may take either matching branch: the corner in which the paths differ then has
  // weight 0. Fractions x 0.5, y 0.25, z 0.75 reach the third branch, path Z, Z + X, X + Y + Z.
  if (rx >= ry && ry >= rz) {
    first = X, second = X + Y, f1 = rx, f2 = ry, f3 = rz;
  } else if (rx >= rz && rz >= ry) {
    first = X, second = X + Z, f1 = rx, f2 = rz, f3 = ry;
  } else if (rz >= rx && rx >= ry) {
    first = Z, second = Z + X, f1 = rz, f2 = rx, f3 = ry;
  } else if (ry >= rx && rx >= rz) {
    first = Y, second = Y + X, f1 = ry, f2 = rx, f3 = rz;
  } else if (ry >= rz && rz >= rx) {
    first = Y, second = Y + Z, f1 = ry, f2 = rz, f3 = rx;
  } else {
    first = Z, second = Z + Y, f1 = rz, f2 = ry, f3 = rx;
  }
  const uint32_t last = X + Y + Z;
  for (int o = 0; o < outChannels; ++o) {
    const double v0 = table[c000 + uint32_t(o)];
    const double v1 = table[c000 + first + uint32_t(o)];
    const double v2 = table[c000 + second + uint32_t(o)];
    const double v3 = table[c000 + last + uint32_t(o)];
    // The same as weights 1 - f1, f1 - f2, f2 - f3 and f3 on the four corners; fractions 0.75, 0.5
    // and 0.25 weigh each by 0.25.
    out[o] =
        (v0 + (v1 - v0) * f1 + (v2 - v1) * f2 + (v3 - v2) * f3) / kClutEntryMax;
  }
}

void trilinear(const uint16_t *table, const AxisCell &x, const AxisCell &y,
               const AxisCell &z, int outChannels, double *out) {
  const uint32_t c000 = x.base + y.base + z.base;
  const uint32_t X = x.step, Y = y.step, Z = z.step;
  for (int o = 0; o < outChannels; ++o) {
    auto at = [&](uint32_t offset) {
      return double(table[c000 + offset + uint32_t(o)]);
    };
    // Reduces eight corners to four along x, then two along y, then one along z. In d00 to d11 the
    // first digit is the y side, the second the z side.
    const double d00 = at(0) + (at(X) - at(0)) * x.frac;
    const double d01 = at(Z) + (at(X + Z) - at(Z)) * x.frac;
    const double d10 = at(Y) + (at(X + Y) - at(Y)) * x.frac;
    const double d11 = at(Y + Z) + (at(X + Y + Z) - at(Y + Z)) * x.frac;
    const double d0 = d00 + (d10 - d00) * y.frac;
    const double d1 = d01 + (d11 - d01) * y.frac;
    out[o] = (d0 + (d1 - d0) * z.frac) / kClutEntryMax;
  }
}

// Copies the stage in, pointers included. On false the pipeline is unchanged and the stage's
// storage is still the caller's to free.
bool appendStage(PrecisePipeline *pipeline, const PreciseStage &stage) {
  if (pipeline->stageCount >= kPipelineMaxStages) return false;
  if (pipeline->stageCount > 0 &&
      pipeline->stages[pipeline->stageCount - 1].outChannels !=
          stage.inChannels)
    return false;
  pipeline->stages[pipeline->stageCount++] = stage;
  return true;
}

void freeStage(PreciseStage *stage) {
  if (stage->kind == kStageCurves && stage->curves) {
    // Each curve's own storage goes before the array that holds the curves.
    for (int c = 0; c < stage->inChannels; ++c)
      FreePreciseCurve(&stage->curves[c]);
    FreeScratch(stage->curves);
  }
  if (stage->kind == kStageClut) FreeScratch(stage->clut.table);
  *stage = PreciseStage{};
}

}  // namespace

// Takes ownership of `curves` whether or not it succeeds, so the caller must not free it after a
// false return.
bool AppendCurveStage(PrecisePipeline *pipeline, int channels,
                      PreciseCurve *curves) {
  PreciseStage stage{};
  stage.kind = kStageCurves;
  stage.inChannels = static_cast<uint8_t>(channels);
  stage.outChannels = static_cast<uint8_t>(channels);
  stage.curves = curves;
  if (appendStage(pipeline, stage)) return true;
  freeStage(&stage);
  return false;
}

bool AppendMatrixStage(PrecisePipeline *pipeline, const double *matrix,
                       const double *offsets) {
  PreciseStage stage{};
  stage.kind = kStageMatrix;
  stage.inChannels = 3;
  stage.outChannels = 3;
  // Coefficients row by row in 0..8, offsets in 9..11, null offsets as zeros. The values are
  // copied, so a failed append has nothing to free.
  for (int k = 0; k < 9; ++k) stage.matrix[k] = matrix[k];
  for (int k = 0; k < 3; ++k) stage.matrix[9 + k] = offsets ? offsets[k] : 0.0;
  return appendStage(pipeline, stage);
}

bool AppendClutStage(PrecisePipeline *pipeline, int inChannels, int outChannels,
                     const PreciseClut &clut) {
  PreciseStage stage{};
  stage.kind = kStageClut;
  stage.inChannels = static_cast<uint8_t>(inChannels);
  stage.outChannels = static_cast<uint8_t>(outChannels);
  stage.clut = clut;
  // The input count is tested first, so a table of unsupported size never enters the pipeline.
  // Either failure frees the table, which belongs to the stage from the call on.
  if (inChannels >= kClutMinInputs && inChannels <= kClutMaxInputs &&
      appendStage(pipeline, stage))
    return true;
  freeStage(&stage);
  return false;
}

void FreePrecisePipeline(PrecisePipeline *pipeline) {
  for (int s = 0; s < pipeline->stageCount; ++s)
    freeStage(&pipeline->stages[s]);
  pipeline->stageCount = 0;
}

// Marks only the table stages present now; one appended later keeps its own setting. The flag
// matters only for tables of three inputs.
void UseTrilinearInterpolation(PrecisePipeline *pipeline) {
  for (int s = 0; s < pipeline->stageCount; ++s)
    if (pipeline->stages[s].kind == kStageClut)
      pipeline->stages[s].clut.trilinear = true;
}

int PipelineInChannels(const PrecisePipeline &pipeline) {
  return pipeline.stageCount ? pipeline.stages[0].inChannels : 0;
}

int PipelineOutChannels(const PrecisePipeline &pipeline) {
  return pipeline.stageCount
             ? pipeline.stages[pipeline.stageCount - 1].outChannels
             : 0;
}

void EvalPreciseClut(const PreciseClut &clut, int inChannels, int outChannels,
                     const double *in, double *out) {
  // 0 for three inputs, 1 for four: the last three channels are the interpolated cell.
  const int first = inChannels - 3;  // the axis interpolated linearly, if any
  const AxisCell x =
      axisCell(in[first], clut.gridPoints[first], clut.stride[first]);
  const AxisCell y = axisCell(in[first + 1], clut.gridPoints[first + 1],
                              clut.stride[first + 1]);
  const AxisCell z = axisCell(in[first + 2], clut.gridPoints[first + 2],
                              clut.stride[first + 2]);
  if (inChannels == 3 && clut.trilinear) {
    trilinear(clut.table, x, y, z, outChannels, out);
    return;
  }
  if (inChannels == 3) {
    tetrahedral(clut.table, 0, x, y, z, outChannels, out);
    return;
  }
  // Four inputs: a tetrahedral result in each of the two neighbouring grids of channel 0, then a
  // blend by its fraction. At the top of that axis the step is 0 and both results are equal.
  const AxisCell k = axisCell(in[0], clut.gridPoints[0], clut.stride[0]);
  double lower[kPipelineMaxChannels], upper[kPipelineMaxChannels];
  tetrahedral(clut.table, k.base, x, y, z, outChannels, lower);
  tetrahedral(clut.table, k.base + k.step, x, y, z, outChannels, upper);
  for (int o = 0; o < outChannels; ++o)
    out[o] = lower[o] + (upper[o] - lower[o]) * k.frac;
}

// The input is copied first and `out` written last, so both may be the same array. An empty
// pipeline writes nothing.
void EvalPrecisePipeline(const PrecisePipeline &pipeline, const double *in,
                         double *out) {
  double a[kPipelineMaxChannels], b[kPipelineMaxChannels];
  const int inChannels = PipelineInChannels(pipeline);
  for (int c = 0; c < inChannels; ++c) a[c] = in[c];
  double *cur = a, *next = b;
  for (int s = 0; s < pipeline.stageCount; ++s) {
    const PreciseStage &stage = pipeline.stages[s];
    switch (stage.kind) {
      case kStageCurves:
        for (int c = 0; c < stage.inChannels; ++c)
          next[c] = PreciseCurveValue(stage.curves[c], cur[c]);
        break;
      case kStageMatrix: {
        const double *m = stage.matrix;
        // Each row reads all three inputs, so the results need a separate buffer. They are not
        // clamped here.
        for (int r = 0; r < 3; ++r)
          next[r] = m[3 * r] * cur[0] + m[3 * r + 1] * cur[1] +
                    m[3 * r + 2] * cur[2] + m[9 + r];
        break;
      }
      case kStageClut:
        EvalPreciseClut(stage.clut, stage.inChannels, stage.outChannels, cur,
                        next);
        break;
    }
    // The result becomes the next stage's input, and after the last stage `cur` holds the final
    // values.
    double *t = cur;
    cur = next;
    next = t;
  }
  for (int c = 0; c < PipelineOutChannels(pipeline); ++c) out[c] = cur[c];
}
