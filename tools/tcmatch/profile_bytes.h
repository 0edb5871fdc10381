// ICC profiles as bytes, for what the tool does before or beside the
// library: checking a profile that came out of an image before anything is
// sized from it, reading the header and tag table of a profile the library
// does not open, and finding the tags of a gray profile. The layout is the
// ICC's: a 128-byte big-endian header, a tag count at 128, then 12-byte
// entries (signature, offset, size).
#ifndef TCMATCH_PROFILE_BYTES_H
#define TCMATCH_PROFILE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tcmatch {

constexpr size_t kIccHeaderBytes = 128;
constexpr size_t kIccTagCountOffset = 128;
constexpr size_t kIccTagTableOffset = 132;  // the first entry
constexpr size_t kIccTagEntryBytes = 12;
constexpr size_t kIccSizeOffset = 0;
constexpr size_t kIccColorSpaceOffset = 16;
constexpr size_t kIccConnectionSpaceOffset = 20;
constexpr size_t kIccMagicOffset = 36;
constexpr size_t kIccIlluminantOffset = 68;  // three s15Fixed16 numbers
constexpr uint32_t kIccMagic = 0x61637370;   // 'acsp'

inline uint32_t ReadBE32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         uint32_t(p[3]);
}
inline uint16_t ReadBE16(const uint8_t *p) {
  return uint16_t(p[0] << 8 | p[1]);
}
inline void WriteBE32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The most tag entries a profile of `size` bytes can hold.
uint64_t TagRoom(uint64_t size);

// Why a tag table of `count` entries cannot be in a profile of `size` bytes
// ("its tag table claims 268435456 tags, but its 3144 bytes hold at most
// 251"), or empty when it can. Every count read from a profile is checked
// so before anything is allocated for it or walked by it.
std::string TagCountDamage(uint32_t count, uint64_t size);

// What makes `bytes` unusable as a whole profile, or empty when nothing
// does: too short for a header and a tag count, no 'acsp', a tag count the
// bytes cannot hold, or a profile cut short (its header claims more bytes
// than there are, and a tag's data run past the end). One clause, for "the
// embedded profile is unreadable: ...".
std::string ProfileDamage(const std::vector<uint8_t> &bytes);

struct IccTag {
  uint32_t signature = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The tag entries that `bytes` hold in full, at most its tag count.
std::vector<IccTag> TagTableOf(const std::vector<uint8_t> &bytes);

// The first entry of `signature` whose data lie within `bytes`; false when
// there is none.
bool FindIccTag(const std::vector<uint8_t> &bytes, uint32_t signature,
                IccTag *tag);

}  // namespace tcmatch

#endif
