// Which tag and which reader each side of a colour world uses, or why none
// can, for both kinds of world. A plan is decided by the profile rules
// (profile/profile_rules.h) from the profile's header, its tag table and the
// bytes of the tags it reads; it does no reading of its own but through a
// TagSource, so that the library's creation and a host that reports on a
// profile (tcmatch info) come to the same verdict by the same code.
//
// A specified world's side (SDKCMCreateColorWorld) reads the intent's
// lookup-table tag (A2Bn, B2An; intent 3 reads intent 1's) when it is a
// readable lut16 or lut8 table, and passes over one that is absent, cannot
// be loaded or is unreadable for the matrix/TRC tags of an RGB profile; a
// whole table with more channels than a world holds decides the side (it is
// refused). A precise world's side reads the intent's tag, else the 0 tag in
// its place, of type lut16, lut8, lutAtoB (source) or lutBtoA
// (destination), and matrix/TRC only when neither tag is in the table; a tag
// that is there but unusable refuses the side.
#ifndef TCM_PROFILE_SIDE_PLAN_H
#define TCM_PROFILE_SIDE_PLAN_H

#include <cstdint>

#include "profile/profile_rules.h"

// What a plan reads of a profile. The library's source is an open profile
// (ProfileTagSource, profile/profile.h); a host may give its own.
struct TagSource {
  void *context;
  // The header's data colour space and connection space, host order.
  uint32_t colorSpace;
  uint32_t connectionSpace;
  // The header's version and class, host order.
  uint32_t version;
  uint32_t deviceClass;
  // The length of the file.
  uint64_t fileSize;
  // The tag table's first entry of `signature`: false when it has none.
  bool (*entry)(void *context, uint32_t signature, uint32_t *offset,
                uint32_t *size);
  // The whole tag, which `entry` has placed inside the file, in a block
  // released by `release`; null when memory ran out or it could not be read
  // in full.
  uint8_t *(*load)(void *context, uint32_t signature, uint32_t *size);
  void (*release)(void *context, uint8_t *tag);
  // Up to `count` bytes of the tag's data from `offset` on, as far as the
  // file holds them, into `buffer`; returns the number read.
  uint32_t (*read)(void *context, uint32_t signature, uint32_t offset,
                   uint32_t count, uint8_t *buffer);
};

enum class SideReader : uint8_t {
  kNone,       // refused before a reader was chosen
  kLut16,      // lut16Type tag `tag`
  kLut8,       // lut8Type tag `tag`
  kLutAToB,    // lutAtoBType tag `tag` (precise sources)
  kLutBToA,    // lutBtoAType tag `tag` (precise destinations)
  kMatrixTrc,  // the colorant and curve tags of an RGB profile
};

struct SidePlan {
  // What the side reads; for a refused side what it would have read, where
  // it got so far. Only `reason` says whether the side can be made.
  SideReader reader = SideReader::kNone;
  // The lookup-table tag the side reads or was refused for; 0 for
  // matrix/TRC and where no table decided the side.
  uint32_t tag = 0;
  // What that tag declares, where it could tell: channel counts and the
  // grid points of its first axis (0 for a lutAtoB/lutBtoA without a
  // colour table).
  uint32_t inChannels = 0;
  uint32_t outChannels = 0;
  uint32_t gridPoints = 0;
  // kAccepted for a usable side, else why not: about `reasonTag` (a lookup
  // table, colorant or curve tag), or about the side's colorant matrix or
  // its data when `reasonTag` is 0.
  RuleReason reason = RuleReason::kAccepted;
  uint32_t reasonTag = 0;
  // The intent's lookup-table tag when another way was taken: a specified
  // side's table passed over for matrix/TRC (with why), a precise side's
  // absent intent tag for which the 0 tag is read or matrix/TRC (with
  // kTagAbsent); 0 otherwise. A precise side without either table has
  // `zeroTagAbsent` set as well, when the intent's tag is not the 0 tag.
  uint32_t passedTag = 0;
  RuleReason passedReason = RuleReason::kAccepted;
  bool zeroTagAbsent = false;

  bool usable() const { return reason == RuleReason::kAccepted; }
  bool table() const {
    return reader != SideReader::kNone && reader != SideReader::kMatrixTrc;
  }
};

// The side of a specified world for `intent` (0 to 3). When `keepTag` is
// given and the side reads a lookup table, the loaded tag is handed over in
// *keepTag (release it through the source) with its size in *keptSize;
// otherwise nothing stays loaded.
SidePlan PlanSpecifiedSide(const TagSource &source, ProfileSide side,
                           int32_t intent, uint8_t **keepTag = nullptr,
                           uint32_t *keptSize = nullptr);

// The side of a precise world for `intent` (0 to 3); the tag is never kept.
// At absolute colorimetric the side's media white must be one to scale by.
SidePlan PlanPreciseSide(const TagSource &source, ProfileSide side,
                         int32_t intent);

// Whether the sides of a specified world meet in their connection spaces
// (CheckConnection); the spaces are the two headers'.
RuleReason CheckSpecifiedSidesMeet(const SidePlan &source,
                                   uint32_t sourceConnectionSpace,
                                   const SidePlan &destination,
                                   uint32_t destinationConnectionSpace);

#endif  // TCM_PROFILE_SIDE_PLAN_H
