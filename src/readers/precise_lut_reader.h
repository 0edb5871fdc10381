// lut16Type ("mft2") and lut8Type ("mft1") tags at full precision: curves at
// their full length and 16 bits, the colour table's 16-bit entries.
#ifndef TCM_READERS_PRECISE_LUT_READER_H
#define TCM_READERS_PRECISE_LUT_READER_H

#include <cstdint>

#include "readers/precise_pipeline.h"

struct PreciseLutLayout {
  bool lut16;
  uint32_t inChannels;
  uint32_t outChannels;
  uint32_t gridPoints;
  uint32_t inEntries;   // per input curve (256 for lut8)
  uint32_t outEntries;  // per output curve
  uint32_t clutOffset;  // from the start of the tag
  uint32_t outCurvesOffset;
};

// Checks that the tag is a lut16 or lut8 whose declared curves and table lie
// within its `size` bytes, and describes it.
TagLayoutProblem CheckPreciseLutLayout(const uint8_t *tag, uint32_t size,
                                PreciseLutLayout *layout);

// Builds the tag's chain (its 3 x 3 matrix first when `applyMatrix` and the
// tag has three inputs, then input curves, table, output curves). False on a
// malformed tag or when memory ran out.
bool ReadPreciseLut(const uint8_t *tag, uint32_t size, bool applyMatrix,
                    PrecisePipeline *pipeline);

#endif  // TCM_READERS_PRECISE_LUT_READER_H
