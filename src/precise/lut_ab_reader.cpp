// lutAtoBType and lutBtoAType.
//
// The layout is in profile/profile_rules.h: element offsets from the start
// of the tag; curves one curv or para element per channel, each padded to 4
// bytes; the matrix 12 s15Fixed16, a 3 x 3 row-major matrix then 3 offsets;
// the colour table's entries with the last input varying fastest.
#include "precise/lut_ab_reader.h"

#include "api/memory.h"
#include "profile/byte_order.h"
#include "profile/profile_rules.h"

namespace {

// An 8-bit entry v stands for v / 255, which is v x 257 / 65535.
constexpr uint16_t kByteTo16 = 257;

// Rounds up to a multiple of 4: 13 becomes 16, 12 stays 12.
uint32_t padded4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

// Reads the curves one after another, since where an element starts is known only once the layout
// of the one before it is. Returns a scratch array that the caller takes over, or null with the
// array released.
PreciseCurve *readCurves(const uint8_t *tag, uint32_t size, uint32_t offset,
                         uint32_t channels) {
  PreciseCurve *curves = static_cast<PreciseCurve *>(
      AllocScratch(sizeof(PreciseCurve) * channels));
  if (!curves) return nullptr;
  for (uint32_t c = 0; c < channels; ++c) curves[c] = PreciseCurve{};
  uint32_t at = offset;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint32_t rest = size - at;
    CurveLayout layout;
    // The check must come first: it fills `layout`, which the step to the next element needs.
    if (CheckCurveTag(tag + at, rest, &layout) != RuleReason::kAccepted ||
        !ReadPreciseCurve(tag + at, rest, &curves[c])) {
      for (uint32_t k = 0; k < c; ++k) FreePreciseCurve(&curves[k]);
      FreeScratch(curves);
      return nullptr;
    }
    // An element of 18 bytes moves `at` by 20.
    at += padded4(CurveElementBytes(layout));
  }
  return curves;
}

// Offset 0 means the tag lacks this element: no stage is added and that counts as success.
bool appendCurves(const uint8_t *tag, uint32_t size, uint32_t offset,
                  uint32_t channels, PrecisePipeline *pipeline) {
  if (offset == 0) return true;
  PreciseCurve *curves = readCurves(tag, size, offset, channels);
  return curves && AppendCurveStage(pipeline, int(channels), curves);
}

bool appendMatrix(const uint8_t *tag, uint32_t offset,
                  PrecisePipeline *pipeline) {
  if (offset == 0) return true;
  double values[12];
  // Each number takes 4 bytes, so the offsets passed as `values + 9` start 36 bytes into the
  // element.
  for (int k = 0; k < 12; ++k) values[k] = S15Fixed16At(tag + offset + 4 * k);
  return AppendMatrixStage(pipeline, values, values + 9);
}

bool appendClut(const uint8_t *tag, const LutABLayout &layout,
                PrecisePipeline *pipeline) {
  if (layout.clut == 0) return true;
  const uint32_t in = layout.inChannels, out = layout.outChannels;
  if (in < kClutMinInputs || in > kClutMaxInputs) return false;
  PreciseClut clut{};
  uint32_t stride = out;
  // Strides count table entries, not bytes. With 3 inputs, 3 outputs and 17 points per axis they
  // are 3, 51 and 867 from the last input to the first, and `stride` ends as the total, 14739.
  for (int a = int(in) - 1; a >= 0; --a) {
    clut.gridPoints[a] = layout.clutPoints[a];
    clut.stride[a] = stride;
    stride *= layout.clutPoints[a];
  }
  const size_t entries = stride;  // within the tag: CheckLutABTag
  clut.table =
      static_cast<uint16_t *>(AllocScratch(sizeof(uint16_t) * entries));
  if (!clut.table) return false;
  const uint8_t *src = tag + layout.clut + kLutABClutDataOffset;
  // Both entry sizes end up on the 0..65535 scale: an 8-bit 128 becomes 32896, and 255 becomes
  // 65535.
  for (size_t i = 0; i < entries; ++i)
    clut.table[i] = layout.clutEntryBytes == 2
                        ? ReadBE16(src + 2 * i)
                        : static_cast<uint16_t>(src[i] * kByteTo16);
  return AppendClutStage(pipeline, int(in), int(out), clut);
}

}  // namespace

// The pipeline is emptied first, so a refused tag leaves it empty and a later failure frees only
// stages added here.
bool ReadPreciseLutAB(const uint8_t *tag, uint32_t size,
                      PrecisePipeline *pipeline) {
  *pipeline = PrecisePipeline{};
  LutABLayout layout;
  if (CheckLutABTag(tag, size, &layout) != RuleReason::kAccepted) return false;
  const uint32_t in = layout.inChannels, out = layout.outChannels;
  bool ok;
  if (layout.aToB) {
    // Stages are appended in evaluation order, and && stops at the first failure. The table turns
    // `in` channels into `out`, so only the A curves before it use `in`.
    ok = appendCurves(tag, size, layout.aCurves, in, pipeline) &&
         appendClut(tag, layout, pipeline) &&
         appendCurves(tag, size, layout.mCurves, out, pipeline) &&
         appendMatrix(tag, layout.matrix, pipeline) &&
         appendCurves(tag, size, layout.bCurves, out, pipeline);
  } else {
    // Here the table comes late, so B and M curves have `in` channels and the A curves `out`.
    ok = appendCurves(tag, size, layout.bCurves, in, pipeline) &&
         appendMatrix(tag, layout.matrix, pipeline) &&
         appendCurves(tag, size, layout.mCurves, in, pipeline) &&
         appendClut(tag, layout, pipeline) &&
         appendCurves(tag, size, layout.aCurves, out, pipeline);
  }
  if (!ok) FreePrecisePipeline(pipeline);
  return ok;
}
