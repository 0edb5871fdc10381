// Profile header, tag table and tag lookup.
#ifndef TCM_PROFILE_PROFILE_H
#define TCM_PROFILE_PROFILE_H

#include <cstdint>

#include "TarvelColorMatch.h"

// Profile file layout (big-endian on disk).
constexpr uint32_t kProfileHeaderBytes = 128;
constexpr uint32_t kTagCountOffset = 128;
constexpr uint32_t kTagTableOffset = 132;
constexpr uint32_t kTagRecBytes = 12;

// Header field offsets.
constexpr uint32_t kHeaderColorSpace = 16;
constexpr uint32_t kHeaderConnectionSpace = 20;
constexpr uint32_t kHeaderCreator = 80;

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

#endif  // TCM_PROFILE_PROFILE_H
