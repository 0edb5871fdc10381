// Lookup-table tags: lut16Type ("mft2") and lut8Type ("mft1").
//
// Layout (offsets from the start of the tag's data, big-endian):
//   0  type signature        4  reserved
//   8  input channels        9  output channels     10  grid points per axis
//   12 3 x 3 s15Fixed16 matrix (not used: the transform is curves and table)
// lut16: 48 input entries, 50 output entries, 52 input tables (uint16), then
//        the colour table (uint16) and the output tables (uint16).
// lut8:  48 input tables (256 bytes each), then the colour table (bytes) and
//        the output tables (256 bytes each).
#include "readers/lut_reader.h"

#include <cstring>

#include "profile/byte_order.h"

namespace {

constexpr uint32_t kLut16Type = Sig("mft2");
constexpr uint32_t kLut8Type = Sig("mft1");

constexpr uint32_t kTypeOffset = 0;
constexpr uint32_t kInChannelsOffset = 8;
constexpr uint32_t kOutChannelsOffset = 9;
constexpr uint32_t kGridPointsOffset = 10;
constexpr uint32_t kLut16InEntriesOffset = 48;
constexpr uint32_t kLut16OutEntriesOffset = 50;
constexpr uint32_t kLut16TablesOffset = 52;
constexpr uint32_t kLut8TablesOffset = 48;

constexpr uint32_t kLut8TableEntries = 256;
constexpr uint32_t kCurveTableBytes = 256;

// The caller's curve buffers hold four channels of 256 bytes.
constexpr uint32_t kMaxChannels = 4;
constexpr uint32_t kMinGridPoints = 2;
// lut16 entry counts the format allows.
constexpr uint32_t kMinLut16Entries = 2;
constexpr uint32_t kMaxLut16Entries = 4096;

constexpr double kLut16Max = 65535.0;
constexpr double kByteMax = 255.0;

// Channel counts the format allows.
constexpr uint32_t kMaxFormatChannels = 15;

bool channelCountValid(uint32_t channels) {
  return channels >= 1 && channels <= kMaxFormatChannels;
}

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
  if (tagSize < kLut8TablesOffset) return -1;
  const uint32_t type = ReadBE32(tag + kTypeOffset);
  if (type != kLut16Type && type != kLut8Type) return -1;
  const bool lut16 = type == kLut16Type;
  if (lut16 && tagSize < kLut16TablesOffset) return -1;

  const uint32_t in = tag[kInChannelsOffset];
  const uint32_t out = tag[kOutChannelsOffset];
  const uint32_t grid = tag[kGridPointsOffset];
  if (!channelCountValid(in) || !channelCountValid(out) ||
      grid < kMinGridPoints)
    return -1;

  uint32_t inEntries = kLut8TableEntries;
  uint32_t outEntries = kLut8TableEntries;
  if (lut16) {
    inEntries = ReadBE16(tag + kLut16InEntriesOffset);
    outEntries = ReadBE16(tag + kLut16OutEntriesOffset);
    if (inEntries < kMinLut16Entries || inEntries > kMaxLut16Entries ||
        outEntries < kMinLut16Entries || outEntries > kMaxLut16Entries)
      return -1;
  }

  // Everything the tag declares must lie inside it. The colour table's count
  // stops growing once it passes the tag's size (up to 15 inputs of 255 grid
  // points would not fit 64 bits); every other term is small.
  const uint64_t entryBytes = lut16 ? 2 : 1;
  uint64_t clutCount = out;
  for (uint32_t i = 0; i < in && clutCount <= tagSize; ++i) clutCount *= grid;
  const uint64_t clutStart = (lut16 ? kLut16TablesOffset : kLut8TablesOffset) +
                             entryBytes * in * inEntries;
  const uint64_t outTablesStart = clutStart + entryBytes * clutCount;
  const uint64_t tagEnd = outTablesStart + entryBytes * out * outEntries;
  if (clutCount > tagSize || tagEnd > tagSize) return -1;
  // A whole, well-formed table with more channels than a colour world holds.
  if (in > kMaxChannels || out > kMaxChannels) return kLutTooManyChannels;

  *inChannels = static_cast<uint16_t>(in);
  *outChannels = static_cast<uint16_t>(out);
  *gridSize = static_cast<uint16_t>(grid);
  *clutOffset = static_cast<int32_t>(clutStart);

  if (lut16) {
    ResampleCurve16(static_cast<int16_t>(inEntries), static_cast<int16_t>(in),
                    tag + kLut16TablesOffset, inCurves);
    // One byte per entry, in place: each 16-bit entry v becomes v >> 8.
    uint8_t *clut = tag + clutStart;
    for (uint64_t i = 0; i < clutCount; ++i) clut[i] = clut[2 * i];
    ResampleCurve16(static_cast<int16_t>(outEntries), static_cast<int16_t>(out),
                    tag + outTablesStart, outCurves);
  } else {
    std::memcpy(inCurves, tag + kLut8TablesOffset, kCurveTableBytes * in);
    std::memcpy(outCurves, tag + outTablesStart, kCurveTableBytes * out);
  }
  return 0;
}
