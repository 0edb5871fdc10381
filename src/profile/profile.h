// Profile header, tag table and tag lookup.
#ifndef TCM_PROFILE_PROFILE_H
#define TCM_PROFILE_PROFILE_H

#include <cstdint>

#include "TarvelColorMatch.h"
#include "profile/icc_format.h"
#include "profile/side_plan.h"

// One tag-table entry, in host order.
struct TagRec {
  uint32_t signature;
  uint32_t offset;
  uint32_t size;
};

// 0 when a tag of `signature` is in the table (first in file order wins; the
// entry is stored in *tagRec), -1 when it is not or the table ends early.
int FindTag(ProfileHandle *ref, uint32_t signature, TagRec *tagRec);

// Loads the whole tag into a fixed block (free it with FreeBlock) and stores
// its size in *tagSize. Null when the tag is absent, cannot be allocated or
// cannot be read in full.
uint8_t *LoadTag(uint32_t tagSignature, ProfileHandle *ref, uint32_t *tagSize);

// The side plans' view of an open profile (profile/side_plan.h): its header's
// spaces, its tag table, LoadTag and partial tag reads. `ref` must outlive
// the source.
TagSource ProfileTagSource(ProfileHandle *ref);

#endif  // TCM_PROFILE_PROFILE_H
