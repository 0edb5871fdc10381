// Lookup-table tags (lut16Type "mft2" and lut8Type "mft1") read into the
// transform description of one profile side.
#ifndef TCM_SPECIFIED_LUT_READER_H
#define TCM_SPECIFIED_LUT_READER_H

#include <cstdint>

#include "TarvelColorMatch.h"

// Reads a loaded lookup-table tag: channel counts, the input and output curves
// as 256-entry byte tables (channel c at byte 256c; the buffers hold four
// channels), the grid points per axis, and the offset of the colour table,
// which is compacted in place to one byte per entry (the high byte of a 16-bit
// entry). CheckLutTag decides: returns 0; -1 when the tag is unreadable
// (another type, too short for what it declares, channel counts outside 1 to
// 15, fewer than 2 grid points, a lut16 entry count outside 2 to 4096);
// kLutTooManyChannels when it is whole but declares 5 to 15 channels on a side,
// more than the outputs hold. Unless it returns 0 the tag is left as it was and
// the outputs are not to be used.
constexpr int kLutTooManyChannels = 1;
int ReadLutTag(uint8_t *tag, uint32_t tagSize, uint16_t *inChannels,
               uint8_t *inCurves, uint16_t *outChannels, uint8_t *outCurves,
               uint16_t *gridSize, int32_t *clutOffset);

// Turns `channels` tables of `entries` big-endian uint16 values, stored one
// after another from `tables16`, into 256-entry byte tables at 256-byte steps
// in `curves`.
void ResampleCurve16(int16_t entries, int16_t channels, const uint8_t *tables16,
                     uint8_t *curves);

#endif  // TCM_SPECIFIED_LUT_READER_H
