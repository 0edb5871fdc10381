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

// What a side's lookup-table tag gave.
enum class TableSide {
  kRead,     // the side is described by the tag
  kNone,     // no usable tag: read the side as a matrix/TRC profile
  kRefused,  // a whole tag the colour world cannot hold: no world
};

// Loads and reads the lookup-table tag `signature` into `side`. kNone when
// the profile has no usable tag: absent, not loadable (no memory for it, or it
// runs past the end of the file) or not a readable lookup table. A table with
// 5 to 15 channels on a side is refused like one with 1 or 2: the format
// allows it, a colour world does not.
TableSide readTableSide(ProfileHandle *ref, uint32_t signature,
                        SideDescription *side, uint8_t **tagOut) {
  uint32_t tagSize = 0;
  uint8_t *tag = LoadTag(signature, ref, &tagSize);
  if (!tag) return TableSide::kNone;
  int32_t clutOffset = 0;
  const int read = ReadLutTag(tag, tagSize, &side->inChannels, side->inCurves,
                              &side->outChannels, side->outCurves,
                              &side->gridSize, &clutOffset);
  if (read != 0) {
    FreeBlock(tag);
    return read == kLutTooManyChannels ? TableSide::kRefused : TableSide::kNone;
  }
  side->clut = tag + clutOffset;
  *tagOut = tag;
  return TableSide::kRead;
}

// A matrix/TRC source is read here for its matrix and 8-bit curves only (the
// destination reader reads the same tags the same way); its 16-bit curves,
// 3 x 65536 evaluations of the curve, are read by readSourceCurves16 once the
// destination shows that the world takes the 16-bit input path.
bool readSource(int32_t intent, ProfileHandle *ref, Creation *c) {
  const TableSide table = readTableSide(
      ref, IntentTagSig(ProfileSide::kSource, intent), &c->a2b, &c->a2bTag);
  if (table != TableSide::kNone) return table == TableSide::kRead;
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
  const TableSide table =
      readTableSide(ref, IntentTagSig(ProfileSide::kDestination, intent),
                    &c->b2a, &c->b2aTag);
  if (table != TableSide::kNone) return table == TableSide::kRead;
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

uint32_t connectionSpaceOf(ProfileHandle *ref) {
  uint8_t header[kProfileHeaderBytes] = {};
  SDKCMGetProfileHeader(ref, header);
  uint32_t connectionSpace;
  std::memcpy(&connectionSpace, header + kHeaderConnectionSpace,
              sizeof connectionSpace);
  return connectionSpace;
}

// A profile's header is read only when its side is a colour table.
bool connectionSpacesMeet(const Creation &c, ProfileHandle *source,
                          ProfileHandle *destination) {
  const bool sourceTable = c.a2b.clut != nullptr;
  const bool destinationTable = c.b2a.clut != nullptr;
  return CheckConnection(sourceTable,
                         sourceTable ? connectionSpaceOf(source) : 0,
                         destinationTable,
                         destinationTable ? connectionSpaceOf(destination)
                                          : 0) == RuleReason::kAccepted;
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
