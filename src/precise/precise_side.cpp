// Profile sides at full precision: the tag a precise colour world uses for an
// intent, read into a chain of double-precision stages (lookup-table tags) or
// a matrix with curves (matrix/TRC), and the PCS encodings around it.
#include "precise/precise_side.h"

#include <cmath>
#include <cstring>

#include "api/memory.h"
#include "precise/lut_ab_reader.h"
#include "precise/precise_lut_reader.h"
#include "precise/precise_side_data.h"
#include "profile/byte_order.h"
#include "profile/profile.h"
#include "profile/profile_rules.h"

namespace {

// PreciseNodeDevices: at most a 33-point axis; halvings of 0..1 that leave
// a node within 2^-60 of the curve's crossing; the distance from an even
// step below which a node is taken as that step.
constexpr int kPreciseNodesMax = 33;
constexpr int kNodeBisections = 60;
constexpr double kEvenNodeTolerance = 1e-12;

// PCS XYZ as u1Fixed15: 1.0 is 32768, the top 65535.
constexpr double kXyzEncodingMax = 65535.0 / 32768.0;
// lut16Type's Lab: 0xFF00 stands for L* = 100 (0xFFFF in the v4 encoding).
constexpr double kLabV2Scale = 65535.0 / 65280.0;
// Normalised Lab: L* / 100, (a* + 128) / 255, (b* + 128) / 255.
constexpr double kLabLRange = 100.0;
constexpr double kLabABRange = 255.0;
constexpr double kLabABOffset = 128.0;

bool tagPresent(ProfileHandle *ref, uint32_t signature) {
  TagRec tagRec;
  return FindTag(ref, signature, &tagRec) == 0;
}

// An XYZType tag's three numbers; false when absent or malformed.
bool readXyzTag(ProfileHandle *ref, uint32_t signature, double *xyz) {
  uint32_t size = 0;
  uint8_t *tag = LoadTag(signature, ref, &size);
  if (!tag) return false;
  const bool ok = CheckPreciseColorantTag(tag, size) == RuleReason::kAccepted;
  if (ok)
    for (int k = 0; k < 3; ++k)
      xyz[k] = S15Fixed16At(tag + kXyzNumbersOffset + 4 * k);
  FreeBlock(tag);
  return ok;
}

void freeSide(PreciseSide *side) {
  if (!side) return;
  for (PreciseCurve &curve : side->trc) FreePreciseCurve(&curve);
  FreePrecisePipeline(&side->pipeline);
  freeSide(side->inputSide);
  freeSide(side->perceptualOutput);
  FreeScratch(side);
}

bool readMatrixTrc(ProfileHandle *ref, PreciseSide *side) {
  for (int c = 0; c < kRgbChannels; ++c) {
    double xyz[3];
    if (!readXyzTag(ref, ColorantTagSig(c), xyz)) return false;
    for (int k = 0; k < 3; ++k) side->matrix[3 * k + c] = xyz[k];
    uint32_t size = 0;
    uint8_t *tag = LoadTag(CurveTagSig(c), ref, &size);
    if (!tag) return false;
    const bool ok = ReadPreciseCurve(tag, size, &side->trc[c]);
    FreeBlock(tag);
    if (!ok) return false;
  }
  side->matrixTrc = true;
  if (side->source) return true;
  if (!InvertMatrix3ByCofactors(side->matrix, side->inverse)) return false;
  for (PreciseCurve &curve : side->trc)
    if (!PreparePreciseCurveInverse(&curve)) return false;
  return true;
}

// The lookup-table tag of `plan`: its chain and the encodings at its ends.
bool readLutTag(ProfileHandle *ref, const SidePlan &plan, PreciseSide *side) {
  uint32_t size = 0;
  uint8_t *tag = LoadTag(plan.tag, ref, &size);
  if (!tag) return false;
  bool ok;
  if (plan.reader == SideReader::kLut16 || plan.reader == SideReader::kLut8) {
    // The matrix of these types is for PCS XYZ on the input side only.
    const bool applyMatrix = !side->source && !side->pcsLab;
    ok = ReadPreciseLut(tag, size, applyMatrix, &side->pipeline);
  } else {
    ok = ReadPreciseLutAB(tag, size, &side->pipeline);
  }
  FreeBlock(tag);
  if (!ok) return false;
  // Lab does not split well into tetrahedra; Little CMS interpolates
  // tables from PCS Lab trilinearly, and so does this side.
  if (!side->source && side->pcsLab) UseTrilinearInterpolation(&side->pipeline);
  const double labScale = plan.reader == SideReader::kLut16 ? kLabV2Scale : 1.0;
  side->pcsLabScale = labScale;
  side->deviceLabScale = labScale;
  return true;
}

// The header, the tag inventory and the media white.
void readProfileFacts(ProfileHandle *ref, PreciseSide *side) {
  uint8_t header[kProfileHeaderBytes] = {};
  SDKCMGetProfileHeader(ref, header);
  side->version = HostWordAt(header + kHeaderVersion);
  side->deviceClass = HostWordAt(header + kHeaderClass);
  side->colorSpace = HostWordAt(header + kHeaderColorSpace);
  side->connectionSpace = HostWordAt(header + kHeaderConnectionSpace);
  side->deviceChannels = DeviceChannelsOf(side->colorSpace);
  side->pcsLab = side->connectionSpace == kLabSpace;
  side->deviceLab = side->colorSpace == kLabSpace;
  side->hasMatrixTrcTags = true;
  for (int c = 0; c < kRgbChannels; ++c)
    side->hasMatrixTrcTags = side->hasMatrixTrcTags &&
                             tagPresent(ref, ColorantTagSig(c)) &&
                             tagPresent(ref, CurveTagSig(c));
  for (int i = 0; i < kIntentTagCount; ++i) {
    side->hasAToB[i] = tagPresent(ref, IntentTagSig(ProfileSide::kSource, i));
    side->hasBToA[i] =
        tagPresent(ref, IntentTagSig(ProfileSide::kDestination, i));
  }
  // As Little CMS reads it: D50 when the tag is absent, and for version 2
  // display profiles, whose PCS values are relative to D50 whatever their
  // white point tag says.
  for (int k = 0; k < 3; ++k) side->mediaWhite[k] = kD50[k];
  if (MediaWhiteFromTag(side->version, side->deviceClass)) {
    double white[3];
    if (readXyzTag(ref, kMediaWhiteSig, white))
      for (int k = 0; k < 3; ++k) side->mediaWhite[k] = white[k];
  }
}

PreciseSide *readSide(ProfileHandle *ref, int32_t intent, bool source,
                      bool withBlackPointData);

// What the black point detection of this side evaluates beyond the side.
void readBlackPointData(ProfileHandle *ref, PreciseSide *side) {
  const int own = PreciseTagIndex(side->source ? side->hasAToB : side->hasBToA,
                                  side->intent);
  const int wanted = BlackPointInputIntent(side);
  side->inputIsSelf =
      side->source &&
      (wanted < 0 || PreciseTagIndex(side->hasAToB, wanted) == own);
  if (wanted >= 0 && !side->inputIsSelf)
    side->inputSide = readSide(ref, wanted, true, false);
  side->perceptualOutputIsSelf = !side->source && own == 0;
  if (BlackPointUsesPerceptualOutput(side) && !side->perceptualOutputIsSelf)
    side->perceptualOutput = readSide(ref, 0, false, false);
}

PreciseSide *readSide(ProfileHandle *ref, int32_t intent, bool source,
                      bool withBlackPointData) {
  if (intent < 0 || intent > kAbsoluteColorimetric) return nullptr;
  PreciseSide *side =
      static_cast<PreciseSide *>(AllocScratch(sizeof(PreciseSide)));
  if (!side) return nullptr;
  *side = PreciseSide{};
  side->source = source;
  side->intent = intent;
  side->pcsLabScale = 1.0;
  side->deviceLabScale = 1.0;
  // The plan decides which tag the side reads, or that it cannot be made.
  const SidePlan plan = PlanPreciseSide(
      ProfileTagSource(ref),
      source ? ProfileSide::kSource : ProfileSide::kDestination, intent);
  bool ok = plan.usable();
  if (ok) {
    readProfileFacts(ref, side);
    ok = plan.reader == SideReader::kMatrixTrc ? readMatrixTrc(ref, side)
                                               : readLutTag(ref, plan, side);
  }
  if (ok && withBlackPointData) readBlackPointData(ref, side);
  if (!ok) {
    freeSide(side);
    return nullptr;
  }
  return side;
}

}  // namespace

PreciseSide *ReadPreciseSide(ProfileHandle *ref, int32_t intent, bool source) {
  return readSide(ref, intent, source, true);
}

PreciseSide *ReadPreciseColorimetricSide(ProfileHandle *ref) {
  return readSide(ref, kRelativeColorimetric, true, false);
}

void FreePreciseSide(PreciseSide *side) { freeSide(side); }

int PreciseDeviceChannels(const PreciseSide *side) {
  return side->deviceChannels;
}

void PreciseDeviceToXYZ(const PreciseSide *side, const double *device,
                        double *xyz) {
  if (side->matrixTrc) {
    double linear[kRgbChannels];
    for (int c = 0; c < kRgbChannels; ++c)
      linear[c] = PreciseCurveValue(side->trc[c], device[c]);
    const double *m = side->matrix;
    for (int r = 0; r < 3; ++r)
      xyz[r] = m[3 * r] * linear[0] + m[3 * r + 1] * linear[1] +
               m[3 * r + 2] * linear[2];
    return;
  }
  double in[4];
  for (int c = 0; c < side->deviceChannels; ++c) in[c] = Clamp01(device[c]);
  if (side->deviceLab)
    for (int c = 0; c < 3; ++c) in[c] /= side->deviceLabScale;
  double pcs[3];
  EvalPrecisePipeline(side->pipeline, in, pcs);
  if (!side->pcsLab) {
    for (int k = 0; k < 3; ++k) xyz[k] = pcs[k] * kXyzEncodingMax;
    return;
  }
  double lab[3];
  lab[0] = pcs[0] * side->pcsLabScale * kLabLRange;
  lab[1] = pcs[1] * side->pcsLabScale * kLabABRange - kLabABOffset;
  lab[2] = pcs[2] * side->pcsLabScale * kLabABRange - kLabABOffset;
  PreciseLabToXYZ(lab, xyz);
}

void PreciseXYZToDevice(const PreciseSide *side, const double *xyz,
                        double *device) {
  if (side->matrixTrc) {
    const double *m = side->inverse;
    for (int r = 0; r < 3; ++r) {
      const double linear =
          m[3 * r] * xyz[0] + m[3 * r + 1] * xyz[1] + m[3 * r + 2] * xyz[2];
      device[r] = PreciseCurveInverse(side->trc[r], linear);
    }
    return;
  }
  double pcs[3];
  if (side->pcsLab) {
    double lab[3];
    PreciseXYZToLab(xyz, lab);
    pcs[0] = lab[0] / kLabLRange / side->pcsLabScale;
    pcs[1] = (lab[1] + kLabABOffset) / kLabABRange / side->pcsLabScale;
    pcs[2] = (lab[2] + kLabABOffset) / kLabABRange / side->pcsLabScale;
  } else {
    for (int k = 0; k < 3; ++k) pcs[k] = xyz[k] / kXyzEncodingMax;
  }
  double out[4];
  EvalPrecisePipeline(side->pipeline, pcs, out);
  if (side->deviceLab)
    for (int c = 0; c < 3; ++c) out[c] *= side->deviceLabScale;
  for (int c = 0; c < side->deviceChannels; ++c) device[c] = Clamp01(out[c]);
}

bool PreciseMatrixShaper(const PreciseSide *side, double matrix[9]) {
  if (!side->matrixTrc) return false;
  const double *m = side->source ? side->matrix : side->inverse;
  for (int i = 0; i < 9; ++i) matrix[i] = m[i];
  return true;
}

bool PreciseShaperValue(const PreciseSide *side, int channel, double x,
                        double *linear) {
  if (!side->matrixTrc || channel < 0 || channel >= kRgbChannels) return false;
  if (side->source) {
    *linear = PreciseCurveValue(side->trc[channel], x);
    return true;
  }
  return PreciseCurveRisingValue(side->trc[channel], x, linear);
}

const PreciseCurve *PreciseShaperCurve(const PreciseSide *side, int channel) {
  if (!side->matrixTrc || channel < 0 || channel >= kRgbChannels)
    return nullptr;
  return &side->trc[channel];
}

namespace {

// The least x in 0..1 whose curve value reaches y, by bisection: the curve
// need not have an inverse of its own.
double crossing(const PreciseCurve &curve, double y) {
  double below = 0.0, above = 1.0;
  for (int i = 0; i < kNodeBisections; ++i) {
    const double x = 0.5 * (below + above);
    if (PreciseCurveValue(curve, x) >= y)
      above = x;
    else
      below = x;
  }
  return above;
}

}  // namespace

void PreciseNodeDevices(const PreciseSide *side, int channel, int points,
                        double *device) {
  const int cells = points - 1;
  for (int n = 0; n < points; ++n) device[n] = n / static_cast<double>(cells);
  const PrecisePipeline &chain = side->pipeline;
  if (points < 2 || points > kPreciseNodesMax || !side->source ||
      side->matrixTrc || side->deviceLab || chain.stageCount < 2 ||
      chain.stages[0].kind != kStageCurves ||
      chain.stages[1].kind != kStageClut ||
      channel >= chain.stages[0].inChannels)
    return;
  const PreciseCurve &curve = chain.stages[0].curves[channel];
  const int tableCells =
      static_cast<int>(chain.stages[1].clut.gridPoints[channel]) - 1;
  if (curve.kind == kCurveIdentity || tableCells < 1 || cells % tableCells != 0)
    return;
  // The device values where the curve reaches the table's nodes, then even
  // device steps between them.
  double knots[kPreciseNodesMax];
  knots[0] = 0.0;
  knots[tableCells] = 1.0;
  for (int k = 1; k < tableCells; ++k) {
    const double even = k / static_cast<double>(tableCells);
    const double x = crossing(curve, even);
    // A straight curve keeps its even steps exactly.
    knots[k] = std::fabs(x - even) < kEvenNodeTolerance ? even : x;
  }
  for (int k = 0; k < tableCells; ++k)
    if (!(knots[k + 1] > knots[k])) return;
  const int per = cells / tableCells;
  for (int n = 0; n < points; ++n) {
    const int k = n / per < tableCells ? n / per : tableCells - 1;
    const double part = (n - k * per) / static_cast<double>(per);
    device[n] = knots[k] + (knots[k + 1] - knots[k]) * part;
  }
}

void PreciseMediaWhite(const PreciseSide *side, double *xyz) {
  for (int k = 0; k < 3; ++k) xyz[k] = side->mediaWhite[k];
}
