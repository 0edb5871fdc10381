// Lookup-table tags: lut16Type ("mft2") and lut8Type ("mft1"), read once
// CheckLutTag (profile/profile_rules) has found them whole, into a specified
// world's 8-bit description: curves resampled to 256 bytes, the colour table
// cut to its high bytes. The same layout read at full precision for precise
// worlds is precise/precise_lut_reader.cpp.
//
// Layout (offsets from the start of the tag's data, big-endian):
//   0  type signature        4  reserved
//   8  input channels        9  output channels     10  grid points per axis
//   12 3 x 3 s15Fixed16 matrix (not used: the transform is curves and table)
// lut16: 48 input entries, 50 output entries, 52 input tables (uint16), then
//        the colour table (uint16) and the output tables (uint16).
// lut8:  48 input tables (256 bytes each), then the colour table (bytes) and
//        the output tables (256 bytes each).
#include "specified/lut_reader.h"

#include <cstring>

#include "profile/byte_order.h"
#include "profile/profile_rules.h"

namespace {

constexpr uint32_t kCurveTableBytes = 256;

constexpr double kLut16Max = 65535.0;
constexpr double kByteMax = 255.0;

}  // namespace

void ResampleCurve16(int16_t entries, int16_t channels, const uint8_t *tables16,
                     uint8_t *curves) {
  const int n = entries;
  if (n < 2) return;
  for (int c = 0; c < channels; ++c) {
    const uint8_t *e =
        tables16 + 2 * static_cast<size_t>(c) * static_cast<size_t>(n);
    uint8_t *table = curves + kCurveTableBytes * static_cast<size_t>(c);
    if (n == 2) {
      // A straight line through zero: only the difference of the two entries
      // counts. A descending pair would go negative; it stays at 0.
      const double slope = (ReadBE16(e + 2) - ReadBE16(e)) / kLut16Max;
      for (int k = 0; k < 256; ++k) {
        const double v = k * slope;
        table[k] = v > 0.0 ? static_cast<uint8_t>(v) : 0;
      }
      continue;
    }
    const double step = kByteMax / (n - 1);
    for (int k = 0; k < 256; ++k) {
      int idx = static_cast<int>(k / step);
      if (idx >= n - 1) idx = n - 2;
      const double lo = ReadBE16(e + 2 * idx) * kByteMax / kLut16Max;
      const double hi = ReadBE16(e + 2 * (idx + 1)) * kByteMax / kLut16Max;
      double r = (hi - lo) * (k - idx * step) / step + lo;
      if (r > kByteMax) r = kByteMax;
      if (r < 0.0) r = 0.0;
      table[k] = static_cast<uint8_t>(r + 0.5);
    }
  }
}

int ReadLutTag(uint8_t *tag, uint32_t tagSize, uint16_t *inChannels,
               uint8_t *inCurves, uint16_t *outChannels, uint8_t *outCurves,
               uint16_t *gridSize, int32_t *clutOffset) {
  LutLayout layout;
  const RuleReason reason = CheckLutTag(tag, tagSize, &layout);
  if (reason != RuleReason::kAccepted)
    return LutTagFallsBack(reason) ? -1 : kLutTooManyChannels;

  const uint32_t in = layout.inChannels;
  const uint32_t out = layout.outChannels;
  *inChannels = static_cast<uint16_t>(in);
  *outChannels = static_cast<uint16_t>(out);
  *gridSize = static_cast<uint16_t>(layout.gridPoints);
  *clutOffset = static_cast<int32_t>(layout.clutStart);

  if (layout.lut16) {
    ResampleCurve16(static_cast<int16_t>(layout.inEntries),
                    static_cast<int16_t>(in), tag + layout.inTablesStart,
                    inCurves);
    // One byte per entry, in place: each 16-bit entry v becomes v >> 8.
    uint8_t *clut = tag + layout.clutStart;
    for (uint64_t i = 0; i < layout.clutCount; ++i) clut[i] = clut[2 * i];
    ResampleCurve16(static_cast<int16_t>(layout.outEntries),
                    static_cast<int16_t>(out), tag + layout.outTablesStart,
                    outCurves);
  } else {
    std::memcpy(inCurves, tag + layout.inTablesStart, kCurveTableBytes * in);
    std::memcpy(outCurves, tag + layout.outTablesStart, kCurveTableBytes * out);
  }
  return 0;
}
