// Inside of a PreciseSide, shared by the reader and the black point
// detection.
#ifndef TCM_PRECISE_PRECISE_SIDE_DATA_H
#define TCM_PRECISE_PRECISE_SIDE_DATA_H

#include <cstdint>

#include "precise/precise_curve.h"
#include "precise/precise_lab.h"
#include "precise/precise_pipeline.h"
#include "precise/precise_side.h"

constexpr int kRgbChannels = 3;

struct PreciseSide {
  bool source;
  int32_t intent;
  int deviceChannels;
  // Header fields, host order.
  uint32_t version;
  uint32_t deviceClass;
  uint32_t colorSpace;
  uint32_t connectionSpace;
  // The six colorant and curve tags are all present (whichever tag this side
  // reads), and which of the intent tags 0 to 2 of each direction are.
  bool hasMatrixTrcTags;
  bool hasAToB[3];
  bool hasBToA[3];

  // Either the matrix/TRC form ...
  bool matrixTrc;
  double matrix[9];   // device linear RGB to XYZ, columns the colorants
  double inverse[9];  // destination side
  PreciseCurve trc[kRgbChannels];
  // ... or a lookup-table tag's chain on normalised values.
  PrecisePipeline pipeline;
  bool pcsLab;
  // Normalised Lab of the chain per normalised Lab of the v4 encoding: 1, or
  // 65535/65280 for the v2 encoding of lut16Type.
  double pcsLabScale;
  bool deviceLab;
  double deviceLabScale;

  double mediaWhite[3];

  // For the black point, read with the side where the detection needs them
  // (for the side's own intent): the profile's AToB transform that the
  // detection evaluates and its perceptual BToA transform, each null when it
  // is this side (the flags say so) or when it is absent or damaged (the
  // detection then goes without it).
  PreciseSide *inputSide;
  PreciseSide *perceptualOutput;
  bool inputIsSelf;
  bool perceptualOutputIsSelf;
};

// The intent of the AToB transform the black point detection of `side`
// evaluates, -1 when it evaluates none.
int BlackPointInputIntent(const PreciseSide *side);
// Whether the detection evaluates the perceptual BToA transform.
bool BlackPointUsesPerceptualOutput(const PreciseSide *side);

#endif  // TCM_PRECISE_PRECISE_SIDE_DATA_H
