// Side plans: the order in which each kind of world looks at a profile's
// tags, and the rule that decides at each step.
#include "profile/side_plan.h"

#include "profile/byte_order.h"
#include "profile/icc_format.h"

namespace {

// The matrix/TRC side's grid size, which the shape rules ask for.
constexpr uint32_t kMatrixTrcGridPoints = 17;

// A loaded tag, released when the holder goes out of scope unless taken.
class LoadedTag {
 public:
  explicit LoadedTag(const TagSource &source) : source_(source) {}
  LoadedTag(const LoadedTag &) = delete;
  LoadedTag &operator=(const LoadedTag &) = delete;
  ~LoadedTag() {
    if (bytes_) source_.release(source_.context, bytes_);
  }

  // Loads tag `signature` whole: kTagAbsent when the table has none,
  // kTagOutsideFile when its entry does not lie in the file (nothing is
  // loaded for it), kTagNotLoaded when loading failed.
  RuleReason Load(uint32_t signature) {
    uint32_t offset = 0, size = 0;
    if (!source_.entry(source_.context, signature, &offset, &size))
      return RuleReason::kTagAbsent;
    const RuleReason place = CheckTagPlace(offset, size, source_.fileSize);
    if (place != RuleReason::kAccepted) return place;
    bytes_ = source_.load(source_.context, signature, &size_);
    return bytes_ ? RuleReason::kAccepted : RuleReason::kTagNotLoaded;
  }

  const uint8_t *bytes() const { return bytes_; }
  uint32_t size() const { return size_; }
  uint8_t *Take() {
    uint8_t *t = bytes_;
    bytes_ = nullptr;
    return t;
  }

 private:
  const TagSource &source_;
  uint8_t *bytes_ = nullptr;
  uint32_t size_ = 0;
};

bool present(const TagSource &source, uint32_t signature) {
  uint32_t offset, size;
  return source.entry(source.context, signature, &offset, &size);
}

SidePlan refused(SidePlan plan, RuleReason reason, uint32_t about) {
  plan.reason = reason;
  plan.reasonTag = about;
  return plan;
}

// A specified world's colorant c: its size from the tag table, its numbers
// read from bytes 8 to 19 as far as the file holds them (the tag itself may
// run past the end of the file), as matrix column c.
RuleReason specifiedColorant(const TagSource &source, int c, double *matrix) {
  const uint32_t sig = ColorantTagSig(c);
  uint32_t offset = 0, size = 0;
  if (!source.entry(source.context, sig, &offset, &size))
    return RuleReason::kTagAbsent;
  RuleReason reason = CheckColorantTag(size);
  if (reason != RuleReason::kAccepted) return reason;
  uint8_t numbers[kXyzNumbersBytes];
  if (source.read(source.context, sig, kXyzNumbersOffset, kXyzNumbersBytes,
                  numbers) != kXyzNumbersBytes)
    return RuleReason::kColorantTooShort;
  for (int k = 0; k < 3; ++k) matrix[3 * k + c] = S15Fixed16At(numbers + 4 * k);
  return RuleReason::kAccepted;
}

// A precise world's colorant c: the whole tag, of type XYZ.
RuleReason preciseColorant(const TagSource &source, int c, double *matrix) {
  LoadedTag tag(source);
  RuleReason reason = tag.Load(ColorantTagSig(c));
  if (reason == RuleReason::kAccepted)
    reason = CheckPreciseColorantTag(tag.bytes(), tag.size());
  if (reason != RuleReason::kAccepted) return reason;
  for (int k = 0; k < 3; ++k)
    matrix[3 * k + c] = S15Fixed16At(tag.bytes() + kXyzNumbersOffset + 4 * k);
  return RuleReason::kAccepted;
}

// The matrix/TRC tags, channel by channel (colorant, then curve), then a
// destination's matrix.
SidePlan matrixTrc(const TagSource &source, ProfileSide side, bool precise,
                   SidePlan plan) {
  double matrix[9] = {};
  for (int c = 0; c < kMatrixTrcChannels; ++c) {
    const RuleReason colorant = precise ? preciseColorant(source, c, matrix)
                                        : specifiedColorant(source, c, matrix);
    if (colorant != RuleReason::kAccepted)
      return refused(plan, colorant, ColorantTagSig(c));
    LoadedTag curve(source);
    RuleReason reason = curve.Load(CurveTagSig(c));
    CurveLayout layout;
    if (reason == RuleReason::kAccepted)
      reason = CheckCurveTag(curve.bytes(), curve.size(), &layout);
    if (reason != RuleReason::kAccepted)
      return refused(plan, reason, CurveTagSig(c));
  }
  if (side == ProfileSide::kDestination) {
    const RuleReason reason = precise ? CheckPreciseDestinationMatrix(matrix)
                                      : CheckDestinationMatrix(matrix);
    if (reason != RuleReason::kAccepted) return refused(plan, reason, 0);
  }
  plan.reader = SideReader::kMatrixTrc;
  plan.inChannels = kMatrixTrcChannels;
  plan.outChannels = kMatrixTrcChannels;
  const RuleReason shape =
      CheckSideShape(side, false, kMatrixTrcChannels, kMatrixTrcChannels,
                     kMatrixTrcGridPoints);
  return shape == RuleReason::kAccepted ? plan : refused(plan, shape, 0);
}

// The media white a precise side scales by at absolute colorimetric: its wtpt
// tag when the profile's white comes from it and it is a whole XYZ tag, else
// D50.
RuleReason mediaWhite(const TagSource &source) {
  if (!MediaWhiteFromTag(source.version, source.deviceClass))
    return RuleReason::kAccepted;
  LoadedTag tag(source);
  if (tag.Load(kMediaWhiteSig) != RuleReason::kAccepted ||
      CheckPreciseColorantTag(tag.bytes(), tag.size()) != RuleReason::kAccepted)
    return RuleReason::kAccepted;  // D50
  double white[3];
  for (int k = 0; k < 3; ++k)
    white[k] = S15Fixed16At(tag.bytes() + kXyzNumbersOffset + 4 * k);
  return CheckMediaWhite(white);
}

void takeLutLayout(const LutLayout &layout, SidePlan *plan) {
  plan->reader = layout.lut16 ? SideReader::kLut16 : SideReader::kLut8;
  plan->inChannels = layout.inChannels;
  plan->outChannels = layout.outChannels;
  plan->gridPoints = layout.gridPoints;
}

}  // namespace

SidePlan PlanSpecifiedSide(const TagSource &source, ProfileSide side,
                           int32_t intent, uint8_t **keepTag,
                           uint32_t *keptSize) {
  SidePlan plan;
  const uint32_t sig = IntentTagSig(side, intent);
  LoadedTag tag(source);
  RuleReason reason = tag.Load(sig);
  if (reason == RuleReason::kAccepted) {
    LutLayout layout;
    reason = CheckLutTag(tag.bytes(), tag.size(), &layout);
    if (!LutTagFallsBack(reason)) {
      // A whole table decides the side: it is used as it stands, or the
      // side is refused.
      takeLutLayout(layout, &plan);
      plan.tag = sig;
      if (reason == RuleReason::kAccepted)
        reason = CheckSideShape(side, true, layout.inChannels,
                                layout.outChannels, layout.gridPoints);
      if (reason != RuleReason::kAccepted) return refused(plan, reason, sig);
      if (keepTag) {
        *keptSize = tag.size();
        *keepTag = tag.Take();
      }
      return plan;
    }
  }
  plan.passedTag = sig;
  plan.passedReason = reason;
  return matrixTrc(source, side, false, plan);
}

SidePlan PlanPreciseSide(const TagSource &source, ProfileSide side,
                         int32_t intent) {
  SidePlan plan;
  const int device = DeviceChannelsOf(source.colorSpace);
  if (device == 0) return refused(plan, RuleReason::kColorSpace, 0);
  if (source.connectionSpace != kXyzSpace &&
      source.connectionSpace != kLabSpace)
    return refused(plan, RuleReason::kConnectionSpace, 0);
  bool tags[kIntentTagCount];
  for (int k = 0; k < kIntentTagCount; ++k)
    tags[k] = present(source, IntentTagSig(side, k));
  const int index = PreciseTagIndex(tags, intent);
  const uint32_t own = IntentTagSig(side, intent);
  if (index < 0) {
    plan.passedTag = own;
    plan.passedReason = RuleReason::kTagAbsent;
    plan.zeroTagAbsent = own != IntentTagSig(side, 0);
    if (source.colorSpace != kRgbSpace)
      return refused(plan, RuleReason::kMatrixTrcNotRgb, 0);
    if (intent == kAbsoluteColorimetric) {
      const RuleReason white = mediaWhite(source);
      if (white != RuleReason::kAccepted)
        return refused(plan, white, kMediaWhiteSig);
    }
    return matrixTrc(source, side, true, plan);
  }
  if (intent == kAbsoluteColorimetric) {
    const RuleReason white = mediaWhite(source);
    if (white != RuleReason::kAccepted)
      return refused(plan, white, kMediaWhiteSig);
  }
  // The intent's tag, or the 0 tag in its place; either decides the side.
  const uint32_t sig = IntentTagSig(side, index);
  plan.tag = sig;
  if (sig != own) {
    plan.passedTag = own;
    plan.passedReason = RuleReason::kTagAbsent;
  }
  LoadedTag tag(source);
  RuleReason reason = tag.Load(sig);
  if (reason != RuleReason::kAccepted) return refused(plan, reason, sig);
  const uint32_t type = tag.size() >= 4 ? ReadBE32(tag.bytes()) : 0;
  const bool sourceSide = side == ProfileSide::kSource;
  if (type == kLut16Type || type == kLut8Type) {
    LutLayout layout;
    reason = CheckLutTag(tag.bytes(), tag.size(), &layout);
    if (reason == RuleReason::kAccepted ||
        reason == RuleReason::kLutChannelsOverFour)
      takeLutLayout(layout, &plan);
    else
      plan.reader = type == kLut16Type ? SideReader::kLut16 : SideReader::kLut8;
  } else if (type == (sourceSide ? kLutAToBType : kLutBToAType)) {
    LutABLayout layout;
    reason = CheckLutABTag(tag.bytes(), tag.size(), &layout);
    plan.reader = sourceSide ? SideReader::kLutAToB : SideReader::kLutBToA;
    if (reason == RuleReason::kAccepted) {
      plan.inChannels = layout.inChannels;
      plan.outChannels = layout.outChannels;
      plan.gridPoints = layout.clut ? layout.clutPoints[0] : 0;
    }
  } else {
    reason = RuleReason::kPreciseTagType;
  }
  if (reason == RuleReason::kAccepted)
    reason = CheckPreciseTableChannels(side, device, plan.inChannels,
                                       plan.outChannels);
  if (reason != RuleReason::kAccepted) {
    // The reader stays named (what the tag is), the side is refused.
    return refused(plan, reason, sig);
  }
  return plan;
}

RuleReason CheckSpecifiedSidesMeet(const SidePlan &source,
                                   uint32_t sourceConnectionSpace,
                                   const SidePlan &destination,
                                   uint32_t destinationConnectionSpace) {
  return CheckConnection(source.table(), sourceConnectionSpace,
                         destination.table(), destinationConnectionSpace);
}
