// lut16Type and lut8Type at full precision: the layout CheckLutTag decides,
// as specified/lut_reader.cpp reads it for specified worlds at 8 bits.
//
// The layout is in profile/profile_rules.h; the 3 x 3 s15Fixed16 matrix,
// row-major, is at offset 12.
#include "precise/precise_lut_reader.h"

#include "api/memory.h"
#include "profile/byte_order.h"
#include "profile/profile_rules.h"

namespace {

constexpr uint32_t kMatrixOffset = 12;
// A lut8 entry v stands for v / 255, which is v x 257 / 65535.
constexpr uint16_t kByteTo16 = 257;

bool isIdentity(const double *m) {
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
  for (uint32_t c = 0; c < channels; ++c) curves[c] = PreciseCurve{};
  for (uint32_t c = 0; c < channels; ++c) {
    const bool ok =
        lut16 ? PreciseCurveFromTable16(at + 2 * size_t{c} * entries, entries,
                                        &curves[c])
              : PreciseCurveFromTable8(at + size_t{c} * entries, &curves[c]);
    if (!ok) {
      for (uint32_t k = 0; k < c; ++k) FreePreciseCurve(&curves[k]);
      FreeScratch(curves);
      return nullptr;
    }
  }
  return curves;
}

}  // namespace

bool ReadPreciseLut(const uint8_t *tag, uint32_t size, bool applyMatrix,
                    PrecisePipeline *pipeline) {
  *pipeline = PrecisePipeline{};
  LutLayout layout;
  if (CheckLutTag(tag, size, &layout) != RuleReason::kAccepted) return false;
  const uint32_t in = layout.inChannels, out = layout.outChannels;
  if (in < kClutMinInputs || in > kClutMaxInputs) return false;

  double matrix[9];
  for (int k = 0; k < 9; ++k)
    matrix[k] = S15Fixed16At(tag + kMatrixOffset + 4 * k);
  if (applyMatrix && in == 3 && !isIdentity(matrix) &&
      !AppendMatrixStage(pipeline, matrix, nullptr))
    return false;

  PreciseCurve *inCurves = readCurveSet(tag + layout.inTablesStart, in,
                                        layout.inEntries, layout.lut16);
  if (!inCurves || !AppendCurveStage(pipeline, int(in), inCurves)) {
    FreePrecisePipeline(pipeline);
    return false;
  }

  PreciseClut clut{};
  uint32_t stride = out;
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
  const uint8_t *src = tag + layout.clutStart;
  for (size_t i = 0; i < entries; ++i)
    clut.table[i] = layout.lut16 ? ReadBE16(src + 2 * i)
                                 : static_cast<uint16_t>(src[i] * kByteTo16);
  if (!AppendClutStage(pipeline, int(in), int(out), clut)) {
    FreePrecisePipeline(pipeline);
    return false;
  }

  PreciseCurve *outCurves = readCurveSet(tag + layout.outTablesStart, out,
                                         layout.outEntries, layout.lut16);
  if (!outCurves || !AppendCurveStage(pipeline, int(out), outCurves)) {
    FreePrecisePipeline(pipeline);
    return false;
  }
  return true;
}
