// Creation of specified colour worlds. A creation reads one transform
// description per side (a lookup-table tag for the intent, or the matrix/TRC
// tags of an RGB profile), has the grid builder fill a new block, and
// releases every temporary before it returns. Nothing outlives a creation but
// the block, so worlds are independent of each other.
#include "specified/specified_world.h"

#include <cstddef>
#include <cstring>

#include "profile/profile.h"
#include "profile/profile_rules.h"
#include "specified/grid_builder.h"
#include "specified/lut_reader.h"
#include "specified/matrix_trc.h"

namespace {

constexpr uint16_t kMatrixTrcGridSize = 17;
constexpr size_t kSrcCurves16Bytes = 3 * kCurve16Entries * sizeof(int32_t);

// What one creation holds while it runs; released by releaseCreation.
struct Creation {
  SidePlan a2bPlan;
  SidePlan b2aPlan;
  SideDescription a2b;
  SideDescription b2a;
  uint8_t *a2bTag = nullptr;
  uint8_t *b2aTag = nullptr;
  int32_t *srcCurves16 = nullptr;
};

void releaseCreation(Creation *c) {
  FreeBlock(c->b2aTag);
  FreeBlock(c->a2bTag);
  FreeScratch(c->srcCurves16);
}

void setIdentityCurves(uint8_t *curves) {
  for (int n = 0; n < kMatrixTrcChannels * 256; ++n)
    curves[n] = static_cast<uint8_t>(n % 256);
}

// Reads the lookup-table tag the plan kept (its `tagSize` bytes) into
// `side`; the block stays the creation's, as the side's colour table.
bool readTableSide(uint8_t *tag, uint32_t tagSize, SideDescription *side) {
  int32_t clutOffset = 0;
  if (ReadLutTag(tag, tagSize, &side->inChannels, side->inCurves,
                 &side->outChannels, side->outCurves, &side->gridSize,
                 &clutOffset) != 0)
    return false;
  side->clut = tag + clutOffset;
  return true;
}

// A matrix/TRC source is read here for its matrix and 8-bit curves only (the
// destination reader reads the same tags the same way); its 16-bit curves,
// 3 x 65536 evaluations of the curve, are read by readSourceCurves16 once the
// destination shows that the world takes the 16-bit input path.
bool readSource(int32_t intent, ProfileHandle *ref, Creation *c) {
  uint32_t tagSize = 0;
  c->a2bPlan = PlanSpecifiedSide(ProfileTagSource(ref), ProfileSide::kSource,
                                 intent, &c->a2bTag, &tagSize);
  if (!c->a2bPlan.usable()) return false;
  if (c->a2bPlan.table()) return readTableSide(c->a2bTag, tagSize, &c->a2b);
  if (ReadB2AMatrixTRC(ref, c->a2b.rgb2xyz, c->a2b.inCurves) != 0) return false;
  c->a2b.inChannels = kMatrixTrcChannels;
  c->a2b.outChannels = kMatrixTrcChannels;
  c->a2b.gridSize = kMatrixTrcGridSize;
  setIdentityCurves(c->a2b.outCurves);
  c->a2b.clut = nullptr;
  return true;
}

// The 16-bit input path: a matrix/TRC source and three destination outputs.
// Its curves come from the same tags as the 8-bit ones read before, so the
// matrix and the 8-bit curves are read again unchanged.
bool readSourceCurves16(ProfileHandle *ref, Creation *c) {
  if (c->a2b.clut || c->b2a.outChannels != 3) return true;
  c->srcCurves16 = static_cast<int32_t *>(AllocScratch(kSrcCurves16Bytes));
  if (!c->srcCurves16) return false;
  return ReadA2BMatrixTRC(ref, c->a2b.rgb2xyz, c->a2b.inCurves,
                          c->srcCurves16) == 0;
}

bool readDestination(int32_t intent, ProfileHandle *ref, Creation *c) {
  uint32_t tagSize = 0;
  c->b2aPlan =
      PlanSpecifiedSide(ProfileTagSource(ref), ProfileSide::kDestination,
                        intent, &c->b2aTag, &tagSize);
  if (!c->b2aPlan.usable()) return false;
  if (c->b2aPlan.table()) return readTableSide(c->b2aTag, tagSize, &c->b2a);
  if (ReadB2AMatrixTRC(ref, c->b2a.rgb2xyz, c->b2a.outCurves) != 0)
    return false;
  c->b2a.inChannels = kMatrixTrcChannels;
  c->b2a.outChannels = kMatrixTrcChannels;
  c->b2a.gridSize = kMatrixTrcGridSize;
  setIdentityCurves(c->b2a.inCurves);
  c->b2a.clut = nullptr;
  InvertCurveTables(c->b2a.outCurves);
  return true;
}

// Colour tables hand over their connection-space bytes as they stand.
bool connectionSpacesMeet(const Creation &c, ProfileHandle *source,
                          ProfileHandle *destination) {
  return CheckSpecifiedSidesMeet(
             c.a2bPlan, ProfileTagSource(source).connectionSpace, c.b2aPlan,
             ProfileTagSource(destination).connectionSpace) ==
         RuleReason::kAccepted;
}

}  // namespace

MemHandle BuildSpecifiedWorld(int32_t intent, ProfileHandle *sourceProfile,
                              const uint8_t *inToneCurves,
                              ProfileHandle *destinationProfile,
                              const uint8_t *outToneCurves) {
  Creation c{};
  MemHandle world = nullptr;
  // The source side is settled before the destination profile is read.
  if (readSource(intent, sourceProfile, &c) &&
      readDestination(intent, destinationProfile, &c) &&
      connectionSpacesMeet(c, sourceProfile, destinationProfile) &&
      readSourceCurves16(sourceProfile, &c)) {
    world = BuildColorWorld(c.a2b, inToneCurves, c.b2a, outToneCurves,
                            c.srcCurves16);
  }
  releaseCreation(&c);
  return world;
}
