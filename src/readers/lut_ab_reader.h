// lutAtoBType ("mAB ") and lutBtoAType ("mBA ") tags: B, matrix, M, colour
// table and A elements, each at its own offset within the tag.
#ifndef TCM_READERS_LUT_AB_READER_H
#define TCM_READERS_LUT_AB_READER_H

#include <cstdint>

#include "readers/precise_pipeline.h"

// Offsets of the elements from the start of the tag, 0 for an absent one.
struct LutABLayout {
  bool aToB;  // "mAB "; false for "mBA "
  uint32_t inChannels;
  uint32_t outChannels;
  uint32_t bCurves;
  uint32_t matrix;
  uint32_t mCurves;
  uint32_t clut;
  uint32_t aCurves;
  uint32_t clutPoints[kClutMaxInputs];
  uint32_t clutPrecision;  // bytes per entry
};

// Checks the tag whole against its `size` bytes: every offset, every curve
// element, the colour table (grid points multiplied in 64 bits, times the
// outputs and the entry size, within the tag), and that the elements join
// (a matrix needs three channels on its side; without a table the two sides
// have as many channels).
TagLayoutProblem CheckLutABLayout(const uint8_t *tag, uint32_t size,
                                  LutABLayout *layout);

// Builds the chain in the format's order: A, table, M, matrix, B for mAB;
// B, matrix, M, table, A for mBA. False on a malformed tag (including a
// table of other than 3 or 4 inputs) or when memory ran out.
bool ReadPreciseLutAB(const uint8_t *tag, uint32_t size,
                      PrecisePipeline *pipeline);

#endif  // TCM_READERS_LUT_AB_READER_H
