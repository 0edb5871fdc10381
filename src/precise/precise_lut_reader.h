// lut16Type ("mft2") and lut8Type ("mft1") tags at full precision: curves at
// their full length and 16 bits, the colour table's 16-bit entries. The
// profile rules' CheckLutTag decides what is read.
#ifndef TCM_PRECISE_PRECISE_LUT_READER_H
#define TCM_PRECISE_PRECISE_LUT_READER_H

#include <cstdint>

#include "precise/precise_pipeline.h"

// Builds the tag's chain (its 3 x 3 matrix first when `applyMatrix` and the
// tag has three inputs, then input curves, table, output curves). False on a
// tag CheckLutTag does not accept, a table of other than 3 or 4 inputs, or
// when memory ran out.
bool ReadPreciseLut(const uint8_t *tag, uint32_t size, bool applyMatrix,
                    PrecisePipeline *pipeline);

#endif  // TCM_PRECISE_PRECISE_LUT_READER_H
