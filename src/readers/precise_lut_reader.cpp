// lut16Type and lut8Type at full precision.
//
// Layout (offsets from the start of the tag's data, big-endian):
//   0  type signature        4  reserved
//   8  input channels        9  output channels     10  grid points per axis
//   12 3 x 3 s15Fixed16 matrix, row-major
// lut16: 48 input entries, 50 output entries, 52 input tables (uint16), then
//        the colour table (uint16) and the output tables (uint16).
// lut8:  48 input tables (256 bytes each), then the colour table (bytes) and
//        the output tables (256 bytes each).
#include "readers/precise_lut_reader.h"

#include "api/memory.h"
#include "profile/byte_order.h"

namespace {

// Turns a lut16 or lut8 tag into a chain of stages held at 16 bits or better.
// CheckPreciseLutLayout first proves that all the declared curves and table entries fit in the tag
// and records where they start; ReadPreciseLut then reads by those offsets with no further bounds
// checks. Stages are appended in the order they apply: matrix if wanted, input curves, colour
// table, output curves. Both tag types share one path, differing in entry size, entry counts and
// where the tables start.
constexpr uint32_t kLut16Type = Sig("mft2");
constexpr uint32_t kLut8Type = Sig("mft1");

constexpr uint32_t kInChannelsOffset = 8;
constexpr uint32_t kOutChannelsOffset = 9;
constexpr uint32_t kGridPointsOffset = 10;
constexpr uint32_t kMatrixOffset = 12;
constexpr uint32_t kLut16InEntriesOffset = 48;
constexpr uint32_t kLut16OutEntriesOffset = 50;
constexpr uint32_t kLut16TablesOffset = 52;
constexpr uint32_t kLut8TablesOffset = 48;

constexpr uint32_t kLut8Entries = 256;
constexpr uint32_t kMinGridPoints = 2;
constexpr uint32_t kMinLut16Entries = 2;
constexpr uint32_t kMaxLut16Entries = 4096;
constexpr uint32_t kMaxFormatChannels = 15;
constexpr double kFixed16Unit = 65536.0;
// A lut8 entry v stands for v / 255, which is v x 257 / 65535.
constexpr uint16_t kByteTo16 = 257;

// Zero is refused too, so later products and allocations never have an empty side.
bool channelCountValid(uint32_t channels) {
  return channels >= 1 && channels <= kMaxFormatChannels;
}

// Nodes of a table of `points` per axis over `axes` axes, or 0 when that
// exceeds `limit` (so no product can overflow).
uint64_t nodeCount(uint32_t points, uint32_t axes, uint64_t limit) {
  uint64_t nodes = 1;
  for (uint32_t a = 0; a < axes; ++a) {
    // The test follows each multiplication: nodes is at most a 32-bit size beforehand and points
    // at most 255, so the product stays below 2^40.
    nodes *= points;
    if (nodes > limit) return 0;
  }
  return nodes;
}

bool isIdentity(const double *m) {
  // Exact comparison works because s15Fixed16 holds 0 and 1 exactly: 65536 / 65536 is 1.0.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (m[3 * r + c] != (r == c ? 1.0 : 0.0)) return false;
  return true;
}

// `channels` curves of `entries` entries each, one after another from `at`.
PreciseCurve *readCurveSet(const uint8_t *at, uint32_t channels,
                           uint32_t entries, bool lut16) {
  PreciseCurve *curves = static_cast<PreciseCurve *>(
      AllocScratch(sizeof(PreciseCurve) * channels));
  if (!curves) return nullptr;
  // Every curve starts out empty before any of them is filled.
  for (uint32_t c = 0; c < channels; ++c) curves[c] = PreciseCurve{};
  for (uint32_t c = 0; c < channels; ++c) {
    const bool ok =
        lut16 ? PreciseCurveFromTable16(at + 2 * size_t{c} * entries, entries,
                                        &curves[c])
              : PreciseCurveFromTable8(at + size_t{c} * entries, &curves[c]);
    if (!ok) {
      // Curves built before the failing one are released first, then the array that holds them.
      for (uint32_t k = 0; k < c; ++k) FreePreciseCurve(&curves[k]);
      FreeScratch(curves);
      return nullptr;
    }
  }
  return curves;
}

}  // namespace

TagLayoutProblem CheckPreciseLutLayout(const uint8_t *tag, uint32_t size,
                                PreciseLutLayout *layout) {
  *layout = PreciseLutLayout{};
  if (size < kLut8TablesOffset) return kLayoutTooShort;
  const uint32_t type = ReadBE32(tag);
  if (type != kLut16Type && type != kLut8Type) return kLayoutWrongType;
  layout->lut16 = type == kLut16Type;
  layout->inChannels = tag[kInChannelsOffset];
  layout->outChannels = tag[kOutChannelsOffset];
  layout->gridPoints = tag[kGridPointsOffset];
  if (!channelCountValid(layout->inChannels) ||
      !channelCountValid(layout->outChannels))
    return kLayoutChannelCount;
  if (layout->gridPoints < kMinGridPoints) return kLayoutGridPoints;
  // The tables of a lut8 start at byte 48, where a lut16 keeps its two entry counts.
  uint64_t at = kLut8TablesOffset;
  uint64_t entryBytes = 1;
  if (layout->lut16) {
    if (size < kLut16TablesOffset) return kLayoutTooShort;
    layout->inEntries = ReadBE16(tag + kLut16InEntriesOffset);
    layout->outEntries = ReadBE16(tag + kLut16OutEntriesOffset);
    if (layout->inEntries < kMinLut16Entries ||
        layout->inEntries > kMaxLut16Entries ||
        layout->outEntries < kMinLut16Entries ||
        layout->outEntries > kMaxLut16Entries)
      return kLayoutEntryCount;
    at = kLut16TablesOffset;
    entryBytes = 2;
  } else {
    layout->inEntries = kLut8Entries;
    layout->outEntries = kLut8Entries;
  }
  // Example: a lut8 with 3 inputs, 3 outputs and 2 grid points has its colour table at 48 + 3 x
  // 256 = 816, its output curves at 816 + 8 x 3 = 840 and its end at 1608.
  at += entryBytes * layout->inChannels * layout->inEntries;
  const uint64_t nodes =
      nodeCount(layout->gridPoints, layout->inChannels, size);
  // Zero can only mean the limit was passed, since a grid has at least 2 points per axis.
  if (nodes == 0) return kLayoutTooShort;
  const uint64_t clutAt = at;
  at += entryBytes * nodes * layout->outChannels;
  const uint64_t outAt = at;
  at += entryBytes * layout->outChannels * layout->outEntries;
  if (at > size) return kLayoutTooShort;
  // Both starts are no larger than size here, so narrowing to 32 bits loses nothing.
  layout->clutOffset = static_cast<uint32_t>(clutAt);
  layout->outCurvesOffset = static_cast<uint32_t>(outAt);
  return kLayoutOk;
}

bool ReadPreciseLut(const uint8_t *tag, uint32_t size, bool applyMatrix,
                    PrecisePipeline *pipeline) {
  *pipeline = PrecisePipeline{};
  PreciseLutLayout layout;
  if (CheckPreciseLutLayout(tag, size, &layout) != kLayoutOk) return false;
  const uint32_t in = layout.inChannels, out = layout.outChannels;
  // The layout check accepts up to 15 inputs, but the table stage has a narrower range.
  if (in < kClutMinInputs || in > kClutMaxInputs) return false;

  double matrix[9];
  // The cast to signed keeps negative coefficients: 0xFFFF0000 reads as -1.0.
  for (int k = 0; k < 9; ++k)
    matrix[k] = static_cast<int32_t>(ReadBE32(tag + kMatrixOffset + 4 * k)) /
                kFixed16Unit;
  // An identity matrix would change nothing, so no stage is added for it.
  if (applyMatrix && in == 3 && !isIdentity(matrix) &&
      !AppendMatrixStage(pipeline, matrix, nullptr))
    return false;

  const uint32_t tablesAt =
      layout.lut16 ? kLut16TablesOffset : kLut8TablesOffset;
  PreciseCurve *inCurves =
      readCurveSet(tag + tablesAt, in, layout.inEntries, layout.lut16);
  if (!inCurves || !AppendCurveStage(pipeline, int(in), inCurves)) {
    FreePrecisePipeline(pipeline);
    return false;
  }

  PreciseClut clut{};
  uint32_t stride = out;
  // Strides count entries, not bytes, and the last input varies fastest. With 3 inputs, 3 outputs
  // and 33 grid points they are 3267, 99 and 3, and stride ends as the total, 107811.
  for (int a = int(in) - 1; a >= 0; --a) {
    clut.gridPoints[a] = layout.gridPoints;
    clut.stride[a] = stride;
    stride *= layout.gridPoints;
  }
  const size_t entries = stride;  // nodes x outputs, bounded by the tag size
  clut.table =
      static_cast<uint16_t *>(AllocScratch(sizeof(uint16_t) * entries));
  if (!clut.table) {
    FreePrecisePipeline(pipeline);
    return false;
  }
  const uint8_t *src = tag + layout.clutOffset;
  // Both types end up as 16-bit entries in native order; a lut8 byte of 128 becomes 32896, and 255
  // becomes 65535.
  for (size_t i = 0; i < entries; ++i)
    clut.table[i] = layout.lut16 ? ReadBE16(src + 2 * i)
                                 : static_cast<uint16_t>(src[i] * kByteTo16);
  if (!AppendClutStage(pipeline, int(in), int(out), clut)) {
    FreePrecisePipeline(pipeline);
    return false;
  }

  PreciseCurve *outCurves = readCurveSet(tag + layout.outCurvesOffset, out,
                                         layout.outEntries, layout.lut16);
  if (!outCurves || !AppendCurveStage(pipeline, int(out), outCurves)) {
    FreePrecisePipeline(pipeline);
    return false;
  }
  return true;
}
