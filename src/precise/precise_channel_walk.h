// The walk of a per-channel precise world, at 8 and at 16 bits: each output
// sample is its channel's table entry for the same channel's input sample,
// run after run; with Copy (every table the identity) the samples as they
// are (nothing at all in place). In place a pixel is read before its result
// is written.
#ifndef TCM_PRECISE_PRECISE_CHANNEL_WALK_H
#define TCM_PRECISE_PRECISE_CHANNEL_WALK_H

#include <cstdint>

#include "core/buffer_walk.h"

// `Sample` is uint8_t or uint16_t, `tables` a table set with `entry[3][n]`
// of that type (PreciseChannelTables or PreciseChannelTables16; null with
// Copy), `io` an interleaved or planar buffer of those samples.
template <bool Copy, typename Sample, typename Tables, typename Io>
void PreciseChannelRuns(const Tables *tables, Io io,
                        const buffer_walk::Walk &walk) {
  for (int64_t run = 0; run < walk.runs; ++run) {
    if (run > 0) SkipPadding(io, walk.inPad, walk.outPad);
    if constexpr (Copy) {
      CopyPixels(io, walk.pixelsPerRun);
    } else {
      for (int64_t i = 0; i < walk.pixelsPerRun; ++i) {
        Sample v[4];
        ReadPixel(io, v);
        for (int c = 0; c < 3; ++c) v[c] = tables->entry[c][v[c]];
        WritePixel(io, v);
      }
    }
  }
}

#endif  // TCM_PRECISE_PRECISE_CHANNEL_WALK_H
