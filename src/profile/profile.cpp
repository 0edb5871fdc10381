// Profile access: opening and checking a profile, its converted header, the
// tag table, tag lookup and partial tag reads. Nothing is cached; every
// operation positions the file and reads what it needs.
#include "profile/profile.h"

#include <cstring>

#include "api/memory.h"
#include "profile/byte_order.h"
#include "profile/file_io.h"
#include "profile/profile_rules.h"

namespace {

// Header layout: six 32-bit fields, the six 16-bit dateTime fields, then
// twelve 32-bit fields up to and including the creator. The 44 reserved bytes
// from kHeaderConvertedBytes on stay as read.
constexpr uint32_t kHeaderFirstWordsEnd = 24;
constexpr uint32_t kHeaderDateTimeEnd = 36;
constexpr uint32_t kHeaderConvertedBytes = 84;

constexpr uint32_t kTagCountBytes = 4;

// Large table reads are split so that each request fits the file layer's
// 32-bit count.
constexpr uint64_t kReadChunkBytes = uint64_t{1} << 30;

// Replaces the big-endian value at p by the same value in host order.
void toHost32(uint8_t *p) {
  uint32_t v = ReadBE32(p);
  std::memcpy(p, &v, sizeof v);
}

void toHost16(uint8_t *p) {
  uint16_t v = ReadBE16(p);
  std::memcpy(p, &v, sizeof v);
}

// Reads `wanted` bytes at the current position; returns the count read.
uint64_t readFully(ProfileHandle *ref, uint8_t *buffer, uint64_t wanted) {
  uint64_t done = 0;
  while (done < wanted) {
    uint64_t rest = wanted - done;
    uint32_t chunk =
        static_cast<uint32_t>(rest < kReadChunkBytes ? rest : kReadChunkBytes);
    uint32_t got = chunk;
    ReadProfile(ref, buffer + done, &got);
    done += got;
    if (got < chunk) break;
  }
  return done;
}

// The tag count at position 128; false when the file ends before it.
bool readTagCount(ProfileHandle *ref, uint32_t *tagCount) {
  uint8_t raw[kTagCountBytes];
  SeekProfile(ref, kTagCountOffset);
  uint32_t readSize = kTagCountBytes;
  ReadProfile(ref, raw, &readSize);
  if (readSize != kTagCountBytes) return false;
  *tagCount = ReadBE32(raw);
  return true;
}

}  // namespace

int FindTag(ProfileHandle *ref, uint32_t signature, TagRec *tagRec) {
  uint32_t tagCount;
  if (!readTagCount(ref, &tagCount)) return -1;
  // The entries are read one after another from position 132, a few dozen
  // a read (one read each made creation a matter of system calls); the scan
  // ends at the first entry the file does not hold in full.
  constexpr uint32_t kEntriesPerRead = 32;
  uint8_t raw[kEntriesPerRead * kTagRecBytes];
  for (uint32_t first = 0; first < tagCount; first += kEntriesPerRead) {
    const uint32_t entries =
        tagCount - first < kEntriesPerRead ? tagCount - first : kEntriesPerRead;
    uint32_t readSize = entries * kTagRecBytes;
    ReadProfile(ref, raw, &readSize);
    const uint32_t whole = readSize / kTagRecBytes;
    for (uint32_t i = 0; i < whole; ++i) {
      const uint8_t *entry = raw + i * kTagRecBytes;
      if (ReadBE32(entry) == signature) {
        tagRec->signature = signature;
        tagRec->offset = ReadBE32(entry + 4);
        tagRec->size = ReadBE32(entry + 8);
        return 0;
      }
    }
    if (whole != entries) return -1;
  }
  return -1;
}

extern "C" {

SDKCM_API int32_t SDKCM_CDECL SDKCMOpenProfile(const char *fileName,
                                               ProfileHandle *profile) {
  if (!fileName || !profile) return -1;
  if (OpenProfileFile(fileName, profile) != 0) return -1;
  // Zeroed first, so that a file too short to hold the colour spaces is
  // refused rather than judged on stale bytes.
  uint8_t header[kProfileHeaderBytes] = {};
  SDKCMGetProfileHeader(profile, header);
  if (CheckHeaderSpaces(HostWordAt(header + kHeaderColorSpace),
                        HostWordAt(header + kHeaderConnectionSpace)) ==
      RuleReason::kAccepted)
    return 0;
  CloseProfileFile(profile);
  return -1;
}

SDKCM_API int32_t SDKCM_CDECL SDKCMCloseProfile(ProfileHandle *profile) {
  if (!profile) return 0;
  return CloseProfileFile(profile);
}

SDKCM_API uint32_t SDKCM_CDECL SDKCMGetProfileHeader(ProfileHandle *profile,
                                                     void *header) {
  if (!profile || !header) return 0;
  uint8_t *bytes = static_cast<uint8_t *>(header);
  SeekProfile(profile, 0);
  uint32_t size = kProfileHeaderBytes;
  ReadProfile(profile, bytes, &size);
  uint32_t at = 0;
  for (; at < kHeaderFirstWordsEnd; at += 4) toHost32(bytes + at);
  for (; at < kHeaderDateTimeEnd; at += 2) toHost16(bytes + at);
  for (; at < kHeaderConvertedBytes; at += 4) toHost32(bytes + at);
  return HostWordAt(bytes + kHeaderCreator);
}

SDKCM_API uint32_t SDKCM_CDECL SDKCMGetTagTableInfo(ProfileHandle *profile,
                                                    uint32_t *count,
                                                    void *table) {
  if (!profile || !count) return 0;
  uint32_t tagCount = 0;
  readTagCount(profile, &tagCount);
  *count = tagCount;
  if (!table) return tagCount;

  uint8_t *bytes = static_cast<uint8_t *>(table);
  const uint64_t readSize =
      uint64_t{kTagCountBytes} + uint64_t{kTagRecBytes} * tagCount;
  SeekProfile(profile, kTagCountOffset);
  const uint64_t got = readFully(profile, bytes, readSize);
  if (got < kTagCountBytes) return tagCount;
  toHost32(bytes);
  // Only the entries the file held in full are converted.
  const uint64_t entries = (got - kTagCountBytes) / kTagRecBytes;
  for (uint64_t i = 0; i < entries; ++i) {
    uint8_t *entry = bytes + kTagCountBytes + kTagRecBytes * i;
    toHost32(entry);
    toHost32(entry + 4);
    toHost32(entry + 8);
  }
  return tagCount;
}

SDKCM_API int32_t SDKCM_CDECL
SDKCMGetPartialProfileElement(ProfileHandle *profile, uint32_t tagSignature,
                              uint32_t offset, uint32_t *size, void *buffer) {
  if (!profile || !size) return -1;
  TagRec tagRec;
  if (FindTag(profile, tagSignature, &tagRec) != 0) return -1;
  if (!buffer) {
    *size = tagRec.size;
    return 0;
  }
  // A 64-bit position: an offset that passes 4 GiB lies past the end of the
  // file and reads nothing instead of wrapping back to its start.
  SeekProfile(profile, uint64_t{tagRec.offset} + offset);
  ReadProfile(profile, buffer, size);
  return 0;
}

}  // extern "C"

uint8_t *LoadTag(uint32_t tagSignature, ProfileHandle *ref, uint32_t *tagSize) {
  TagRec tagRec;
  if (FindTag(ref, tagSignature, &tagRec) != 0) return nullptr;
  // The size comes from the file: nothing is allocated for a tag that the
  // file cannot hold.
  const uint64_t fileSize = ProfileFileSize(ref);
  if (CheckTagPlace(tagRec.offset, tagRec.size, fileSize) !=
      RuleReason::kAccepted)
    return nullptr;
  uint8_t *tag = static_cast<uint8_t *>(AllocFixed(tagRec.size));
  if (!tag) return nullptr;
  uint32_t readSize = tagRec.size;
  if (SDKCMGetPartialProfileElement(ref, tagSignature, 0, &readSize, tag) !=
          0 ||
      readSize != tagRec.size) {
    FreeBlock(tag);
    return nullptr;
  }
  *tagSize = tagRec.size;
  return tag;
}

namespace {

bool sourceEntry(void *context, uint32_t signature, uint32_t *offset,
                 uint32_t *size) {
  TagRec tagRec;
  if (FindTag(static_cast<ProfileHandle *>(context), signature, &tagRec) != 0)
    return false;
  *offset = tagRec.offset;
  *size = tagRec.size;
  return true;
}

uint8_t *sourceLoad(void *context, uint32_t signature, uint32_t *size) {
  return LoadTag(signature, static_cast<ProfileHandle *>(context), size);
}

void sourceRelease(void *, uint8_t *tag) { FreeBlock(tag); }

uint32_t sourceRead(void *context, uint32_t signature, uint32_t offset,
                    uint32_t count, uint8_t *buffer) {
  uint32_t got = count;
  if (SDKCMGetPartialProfileElement(static_cast<ProfileHandle *>(context),
                                    signature, offset, &got, buffer) != 0)
    return 0;
  return got;
}

}  // namespace

TagSource ProfileTagSource(ProfileHandle *ref) {
  uint8_t header[kProfileHeaderBytes] = {};
  SDKCMGetProfileHeader(ref, header);
  TagSource source;
  source.context = ref;
  source.colorSpace = HostWordAt(header + kHeaderColorSpace);
  source.connectionSpace = HostWordAt(header + kHeaderConnectionSpace);
  source.version = HostWordAt(header + kHeaderVersion);
  source.deviceClass = HostWordAt(header + kHeaderClass);
  source.fileSize = ProfileFileSize(ref);
  source.entry = sourceEntry;
  source.load = sourceLoad;
  source.release = sourceRelease;
  source.read = sourceRead;
  return source;
}
