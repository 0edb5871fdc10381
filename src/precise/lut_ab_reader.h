// lutAtoBType ("mAB ") and lutBtoAType ("mBA ") tags at full precision: B,
// matrix, M, colour table and A elements, each at its own offset within the
// tag. The profile rules' CheckLutABTag decides what is read.
#ifndef TCM_PRECISE_LUT_AB_READER_H
#define TCM_PRECISE_LUT_AB_READER_H

#include <cstdint>

#include "precise/precise_pipeline.h"

// Builds the chain in the format's order: A, table, M, matrix, B for mAB;
// B, matrix, M, table, A for mBA. False on a tag CheckLutABTag refuses, a
// table of other than 3 or 4 inputs, or when memory ran out.
bool ReadPreciseLutAB(const uint8_t *tag, uint32_t size,
                      PrecisePipeline *pipeline);

#endif  // TCM_PRECISE_LUT_AB_READER_H
