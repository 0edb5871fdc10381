// lutAtoBType and lutBtoAType.
//
// Layout (offsets from the start of the tag's data, big-endian):
//   0  type signature   4 reserved   8 input channels   9 output channels
//   10 padding          12 offset of the B curves       16 of the matrix
//   20 of the M curves  24 of the colour table          28 of the A curves
// Each offset is from the start of the tag, 0 when the element is absent.
// Curves: one curv or para element per channel, each padded to 4 bytes.
// Matrix: 12 s15Fixed16, a 3 x 3 row-major matrix then 3 offsets.
// Colour table: 16 bytes of grid points (one per input, the rest 0), 1 byte
//   of precision (1 or 2 bytes per entry), 3 padding, then the entries with
//   the last input varying fastest.
#include "readers/lut_ab_reader.h"

#include "api/memory.h"
#include "profile/byte_order.h"

namespace {

constexpr uint32_t kLutAToBType = Sig("mAB ");
constexpr uint32_t kLutBToAType = Sig("mBA ");

constexpr uint32_t kInChannelsOffset = 8;
constexpr uint32_t kOutChannelsOffset = 9;
constexpr uint32_t kBOffset = 12;
constexpr uint32_t kMatrixOffsetField = 16;
constexpr uint32_t kMOffset = 20;
constexpr uint32_t kClutOffsetField = 24;
constexpr uint32_t kAOffset = 28;
constexpr uint32_t kHeaderBytes = 32;

constexpr uint32_t kMatrixBytes = 48;
constexpr uint32_t kClutGridBytes = 16;
constexpr uint32_t kClutPrecisionOffset = 16;
constexpr uint32_t kClutDataOffset = 20;

constexpr uint32_t kMaxFormatChannels = 15;
constexpr uint32_t kMinGridPoints = 2;
constexpr double kFixed16Unit = 65536.0;
// An 8-bit entry v stands for v / 255, which is v x 257 / 65535.
constexpr uint16_t kByteTo16 = 257;

// Must round as the padding in CheckLutABTag does, so that both walks find each curve at the same
// offset.
uint32_t padded4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

// Checks `channels` curve elements from `offset`.
TagLayoutProblem checkCurves(const uint8_t *tag, uint32_t size, uint32_t offset,
                             uint32_t channels) {
  uint64_t at = offset;
  for (uint32_t c = 0; c < channels; ++c) {
    if (at >= size) return kLayoutTooShort;
    const uint32_t rest = size - static_cast<uint32_t>(at);
    const uint32_t bytes = CurveElementBytes(tag + at, rest);
    if (bytes == 0) return rest < 12 ? kLayoutTooShort : kLayoutCurve;
    at += padded4(bytes);
  }
  return kLayoutOk;
}

TagLayoutProblem checkClut(const uint8_t *tag, uint32_t size,
                           LutABLayout *layout) {
  const uint64_t at = layout->clut;
  if (at + kClutDataOffset > size) return kLayoutTooShort;
  const uint32_t in = layout->inChannels;
  if (in > kClutGridBytes) return kLayoutChannelCount;
  uint64_t nodes = 1;
  for (uint32_t a = 0; a < in; ++a) {
    const uint32_t points = tag[at + a];
    if (points < kMinGridPoints) return kLayoutGridPoints;
    if (a < kClutMaxInputs) layout->clutPoints[a] = points;
    nodes *= points;
    if (nodes > size) return kLayoutTooShort;
  }
  const uint32_t precision = tag[at + kClutPrecisionOffset];
  if (precision != 1 && precision != 2) return kLayoutPrecision;
  layout->clutPrecision = precision;
  if (at + kClutDataOffset + nodes * layout->outChannels * precision > size)
    return kLayoutTooShort;
  return kLayoutOk;
}

PreciseCurve *readCurves(const uint8_t *tag, uint32_t size, uint32_t offset,
                         uint32_t channels) {
  PreciseCurve *curves = static_cast<PreciseCurve *>(
      AllocScratch(sizeof(PreciseCurve) * channels));
  if (!curves) return nullptr;
  for (uint32_t c = 0; c < channels; ++c) curves[c] = PreciseCurve{};
  uint32_t at = offset;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint32_t rest = size - at;
    if (!ReadPreciseCurve(tag + at, rest, &curves[c])) {
      for (uint32_t k = 0; k < c; ++k) FreePreciseCurve(&curves[k]);
      FreeScratch(curves);
      return nullptr;
    }
    at += padded4(CurveElementBytes(tag + at, rest));
  }
  return curves;
}

// An absent element adds no stage and counts as success, so the caller can chain all five
// elements. The same holds for appendMatrix and appendClut.
bool appendCurves(const uint8_t *tag, uint32_t size, uint32_t offset,
                  uint32_t channels, PrecisePipeline *pipeline) {
  if (offset == 0) return true;
  PreciseCurve *curves = readCurves(tag, size, offset, channels);
  return curves && AppendCurveStage(pipeline, int(channels), curves);
}

bool appendMatrix(const uint8_t *tag, uint32_t offset,
                  PrecisePipeline *pipeline) {
  if (offset == 0) return true;
  // The cast to a signed type keeps negative numbers: 0x00010000 gives 1.0 and 0xFFFF8000 gives
  // -0.5.
  double values[12];
  for (int k = 0; k < 12; ++k)
    values[k] =
        static_cast<int32_t>(ReadBE32(tag + offset + 4 * k)) / kFixed16Unit;
  return AppendMatrixStage(pipeline, values, values + 9);
}

bool appendClut(const uint8_t *tag, const LutABLayout &layout,
                PrecisePipeline *pipeline) {
  if (layout.clut == 0) return true;
  const uint32_t in = layout.inChannels, out = layout.outChannels;
  if (in < kClutMinInputs || in > kClutMaxInputs) return false;
  PreciseClut clut{};
  uint32_t stride = out;
  for (int a = int(in) - 1; a >= 0; --a) {
    clut.gridPoints[a] = layout.clutPoints[a];
    clut.stride[a] = stride;
    stride *= layout.clutPoints[a];
  }
  const size_t entries = stride;  // within the tag: CheckLutABLayout
  clut.table =
      static_cast<uint16_t *>(AllocScratch(sizeof(uint16_t) * entries));
  if (!clut.table) return false;
  const uint8_t *src = tag + layout.clut + kClutDataOffset;
  for (size_t i = 0; i < entries; ++i)
    clut.table[i] = layout.clutPrecision == 2
                        ? ReadBE16(src + 2 * i)
                        : static_cast<uint16_t>(src[i] * kByteTo16);
  return AppendClutStage(pipeline, int(in), int(out), clut);
}

}  // namespace

TagLayoutProblem CheckLutABLayout(const uint8_t *tag, uint32_t size,
                                  LutABLayout *layout) {
  *layout = LutABLayout{};
  if (size < kHeaderBytes) return kLayoutTooShort;
  const uint32_t type = ReadBE32(tag);
  if (type != kLutAToBType && type != kLutBToAType) return kLayoutWrongType;
  layout->aToB = type == kLutAToBType;
  layout->inChannels = tag[kInChannelsOffset];
  layout->outChannels = tag[kOutChannelsOffset];
  const uint32_t in = layout->inChannels, out = layout->outChannels;
  if (in < 1 || in > kMaxFormatChannels || out < 1 || out > kMaxFormatChannels)
    return kLayoutChannelCount;
  layout->bCurves = ReadBE32(tag + kBOffset);
  layout->matrix = ReadBE32(tag + kMatrixOffsetField);
  layout->mCurves = ReadBE32(tag + kMOffset);
  layout->clut = ReadBE32(tag + kClutOffsetField);
  layout->aCurves = ReadBE32(tag + kAOffset);
  const uint32_t offsets[] = {layout->bCurves, layout->matrix, layout->mCurves,
                              layout->clut, layout->aCurves};
  for (uint32_t offset : offsets) {
    if (offset == 0) continue;
    if (offset < kHeaderBytes) return kLayoutOffset;
    if (offset >= size) return kLayoutTooShort;
  }
  if (layout->bCurves == 0) return kLayoutMissing;
  // The channels each element sees: in mAB the A curves and the table's
  // inputs are the inputs, the rest the outputs; in mBA the B curves, matrix,
  // M curves and the table's inputs are the inputs, the A curves the outputs.
  const uint32_t bSide = layout->aToB ? out : in;
  const uint32_t aSide = layout->aToB ? in : out;
  if (layout->clut == 0 && in != out) return kLayoutChannelCount;
  if (layout->matrix != 0) {
    if (bSide != 3) return kLayoutChannelCount;
    if (uint64_t{layout->matrix} + kMatrixBytes > size) return kLayoutTooShort;
  }
  TagLayoutProblem problem = checkCurves(tag, size, layout->bCurves, bSide);
  if (problem == kLayoutOk && layout->mCurves != 0)
    problem = checkCurves(tag, size, layout->mCurves, bSide);
  if (problem == kLayoutOk && layout->aCurves != 0)
    problem = checkCurves(tag, size, layout->aCurves, aSide);
  if (problem == kLayoutOk && layout->clut != 0)
    problem = checkClut(tag, size, layout);
  return problem;
}

bool ReadPreciseLutAB(const uint8_t *tag, uint32_t size,
                      PrecisePipeline *pipeline) {
  *pipeline = PrecisePipeline{};
  LutABLayout layout;
  if (CheckLutABLayout(tag, size, &layout) != kLayoutOk) return false;
  const uint32_t in = layout.inChannels, out = layout.outChannels;
  bool ok;
  if (layout.aToB) {
    ok = appendCurves(tag, size, layout.aCurves, in, pipeline) &&
         appendClut(tag, layout, pipeline) &&
         appendCurves(tag, size, layout.mCurves, out, pipeline) &&
         appendMatrix(tag, layout.matrix, pipeline) &&
         appendCurves(tag, size, layout.bCurves, out, pipeline);
  } else {
    ok = appendCurves(tag, size, layout.bCurves, in, pipeline) &&
         appendMatrix(tag, layout.matrix, pipeline) &&
         appendCurves(tag, size, layout.mCurves, in, pipeline) &&
         appendClut(tag, layout, pipeline) &&
         appendCurves(tag, size, layout.aCurves, out, pipeline);
  }
  if (!ok) FreePrecisePipeline(pipeline);
  return ok;
}
