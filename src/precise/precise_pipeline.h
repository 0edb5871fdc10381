// The transform of one lookup-table tag at full precision: a short chain of
// stages (curve sets, a matrix with offsets, a colour table of 16-bit
// entries), evaluated in double on values normalised to 0..1.
#ifndef TCM_PRECISE_PRECISE_PIPELINE_H
#define TCM_PRECISE_PRECISE_PIPELINE_H

#include <cstdint>

#include "precise/precise_curve.h"

// Channels on either side of a stage, as the lookup-table formats allow.
constexpr int kPipelineMaxChannels = 15;
// lut16Type: matrix, input curves, table, output curves; lutAtoBType and
// lutBtoAType: five elements.
constexpr int kPipelineMaxStages = 5;
// Inputs of a colour table: a device's three or four channels, or the PCS.
constexpr int kClutMinInputs = 3;
constexpr int kClutMaxInputs = 4;

enum PreciseStageKind : uint8_t {
  kStageCurves,
  kStageMatrix,
  kStageClut,
};

struct PreciseClut {
  uint32_t gridPoints[kClutMaxInputs];  // per input, 2 or more
  uint32_t stride[kClutMaxInputs];      // in entries; the last input is 1 x out
  uint16_t *table;  // scratch block; out values per node, 0..65535 for 0..1
  // Three inputs interpolated trilinearly rather than tetrahedrally.
  bool trilinear;
};

struct PreciseStage {
  PreciseStageKind kind;
  uint8_t inChannels;
  uint8_t outChannels;
  PreciseCurve *curves;  // scratch block of inChannels curves (kStageCurves)
  double matrix[12];     // 3 x 3 row-major, then the 3 offsets (kStageMatrix)
  PreciseClut clut;      // kStageClut
};

struct PrecisePipeline {
  int stageCount;
  PreciseStage stages[kPipelineMaxStages];
};

// Appends a stage; false when the chain is full or the channel counts do not
// join. The pipeline owns the stage's blocks from then on (also on failure).
bool AppendCurveStage(PrecisePipeline *pipeline, int channels,
                      PreciseCurve *curves);
bool AppendMatrixStage(PrecisePipeline *pipeline, const double *matrix,
                       const double *offsets);
bool AppendClutStage(PrecisePipeline *pipeline, int inChannels, int outChannels,
                     const PreciseClut &clut);
void FreePrecisePipeline(PrecisePipeline *pipeline);

// Makes every colour table of three inputs interpolate trilinearly.
void UseTrilinearInterpolation(PrecisePipeline *pipeline);

int PipelineInChannels(const PrecisePipeline &pipeline);
int PipelineOutChannels(const PrecisePipeline &pipeline);

// in: PipelineInChannels values, out: PipelineOutChannels values.
void EvalPrecisePipeline(const PrecisePipeline &pipeline, const double *in,
                         double *out);

// Tetrahedral (or, when the table says so, trilinear) interpolation of a
// colour table of three inputs; four are the first input interpolated
// linearly between two results of the other three, as Little CMS
// interpolates. Inputs are clamped to 0..1.
void EvalPreciseClut(const PreciseClut &clut, int inChannels, int outChannels,
                     const double *in, double *out);

#endif  // TCM_PRECISE_PRECISE_PIPELINE_H
