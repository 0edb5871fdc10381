/*
 * Checks an ICC profile held as bytes and reads its tag table without going past the end of the
 * buffer. TagRoom gives the limit for both uses of the tag count: TagCountDamage reports a count
 * above it, while TagTableOf cuts the count down to it. TagTableOf does not check where a tag's
 * data lie, so ProfileDamage and FindIccTag compare offset and size with the buffer themselves.
 */
#include "profile_bytes.h"

#include <algorithm>

#include "host_common.h"
#include "words.h"

namespace tcmatch {

uint64_t TagRoom(uint64_t size) {
  // The subtraction is unsigned and would wrap below 132 bytes. A partial entry is not counted:
  // 160 bytes leave 28 after the count, room for 2 entries.
  return size < kIccTagTableOffset
             ? 0
             : (size - kIccTagTableOffset) / kIccTagEntryBytes;
}

std::string TagCountDamage(uint32_t count, uint64_t size) {
  const uint64_t room = TagRoom(size);
  if (count <= room) return std::string();
  return "its tag table claims " + CountOf(count, "tag") + ", but its " +
         std::to_string(size) + " bytes hold at most " + std::to_string(room);
}

std::string ProfileDamage(const std::vector<uint8_t> &bytes) {
  // Must come first: the reads at fixed offsets below need these 132 bytes.
  if (bytes.size() < kIccTagTableOffset)
    return std::to_string(bytes.size()) +
           " bytes, too few for an ICC profile's header and tag count";
  const uint8_t *b = bytes.data();
  if (ReadBE32(b + kIccMagicOffset) != kIccMagic)
    return "it has no ICC signature ('acsp' at byte 36)";
  std::string count =
      TagCountDamage(ReadBE32(b + kIccTagCountOffset), bytes.size());
  if (!count.empty()) return count;
  // A profile longer than its header says is padded; one shorter is cut
  // short, and unusable when a tag lies beyond what is left.
  const uint32_t claimed = ReadBE32(b + kIccSizeOffset);
  if (claimed <= bytes.size()) return std::string();
  // The sum is made in 64 bits, as offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32.
  for (const IccTag &t : TagTableOf(bytes))
    if (uint64_t(t.offset) + t.size > bytes.size())
      return "it is cut short: its header claims " + std::to_string(claimed) +
             " bytes, " + std::to_string(bytes.size()) +
             " are there, and tag '" + host::SignatureText(t.signature) +
             "' runs past them";
  return std::string();
}

std::vector<IccTag> TagTableOf(const std::vector<uint8_t> &bytes) {
  std::vector<IccTag> tags;
  if (bytes.size() < kIccTagTableOffset) return tags;
  const uint64_t count = std::min<uint64_t>(
      ReadBE32(bytes.data() + kIccTagCountOffset), TagRoom(bytes.size()));
  // The reservation is bounded by the bytes present, not by the count the profile claims.
  tags.reserve(size_t(count));
  for (uint64_t k = 0; k < count; ++k) {
    const uint8_t *e =
        bytes.data() + kIccTagTableOffset + kIccTagEntryBytes * size_t(k);
    tags.push_back({ReadBE32(e), ReadBE32(e + 4), ReadBE32(e + 8)});
  }
  return tags;
}

bool FindIccTag(const std::vector<uint8_t> &bytes, uint32_t signature,
                IccTag *tag) {
  for (const IccTag &t : TagTableOf(bytes))
    if (t.signature == signature) {
      if (uint64_t(t.offset) + t.size > bytes.size()) return false;
      *tag = t;
      return true;
    }
  return false;
}

}  // namespace tcmatch
