// An open profile and what the tool can tell about it through the public
// API: its header in words, its tag table, and for each rendering intent on
// each side which transform a colour world would be built from, or why none.
#ifndef TCMATCH_PROFILE_FILE_H
#define TCMATCH_PROFILE_FILE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "host_common.h"
#include "profile/profile_rules.h"
#include "profile/side_plan.h"
#include "status.h"

namespace tcmatch {

// The header fields in host order, as SDKCMGetProfileHeader gives them.
struct ProfileHeader {
  uint32_t size = 0;
  uint32_t cmm = 0;
  uint32_t version = 0;
  uint32_t deviceClass = 0;
  uint32_t colorSpace = 0;
  uint32_t connectionSpace = 0;
  std::array<uint16_t, 6> date{};  // year, month, day, hours, minutes, seconds
  uint32_t magic = 0;
  uint32_t platform = 0;
  uint32_t flags = 0;
  uint32_t manufacturer = 0;
  uint32_t model = 0;
  uint64_t attributes = 0;
  uint32_t intent = 0;
  std::array<double, 3> illuminant{};
  uint32_t creator = 0;
};

struct TagEntry {
  uint32_t signature = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t type = 0;  // the first four bytes of its data; 0 when unreadable
};

// Which transform one side of a colour world would use: the library's side
// plan, in words.
struct SideVerdict {
  SidePlan plan;
  bool usable = false;
  // "lut16", "lut8", "lutAtoB", "lutBtoA" (precise sides only) or
  // "matrix/TRC"
  std::string transform;
  std::string tag;     // the lookup-table tag read, or "rXYZ/rTRC ..."
  bool table = false;  // a lookup table (not matrix/TRC)
  int inChannels = 0;
  int outChannels = 0;
  int gridPoints = 0;  // the first axis's; 0 for a lutAtoB/lutBtoA without one
  // Why the lookup-table tag was passed over, or (precise sides) which tag
  // stands in for an absent one.
  std::string note;
  std::string reason;  // why the side cannot be built, when not usable
};

class Profile {
 public:
  Profile() = default;
  Profile(const Profile &) = delete;
  Profile &operator=(const Profile &) = delete;
  ~Profile();

  // Opens `path`; `label` names it in messages (the path, or "IN (embedded
  // profile)"). Fails with a message naming what is wrong.
  static Status Open(const std::string &path, const std::string &label,
                     Profile *profile);

  ProfileHandle *handle() { return &handle_; }
  const std::string &label() const { return label_; }
  const ProfileHeader &header() const { return header_; }
  const std::vector<TagEntry> &tags() const { return tags_; }

  // Reads a whole tag through SDKCMGetPartialProfileElement; false when the
  // profile has no such tag.
  bool ReadTag(uint32_t signature, std::vector<uint8_t> *bytes);

  // What a colour world for `intent` (0 to 3) reads on the source (A2B) or
  // destination (B2A) side of this profile: the library's own side plan
  // (profile/side_plan.h) on the tags' bytes.
  SideVerdict Side(int intent, bool source);

  // What a precise world (SDKCMCreateColorWorldEx with SDKCM_WORLD_PRECISE)
  // reads for `intent` on that side: the library's precise side plan.
  SideVerdict PreciseSide(int intent, bool source);

  // The first tag-table entry of `signature`, the one the library reads;
  // null when there is none.
  const TagEntry *Entry(uint32_t signature) const;

  // Whether the connection space is XYZ.
  bool SpeaksXYZ() const;

 private:
  // The side plans' view of this profile.
  TagSource PlanSource();

  ProfileHandle handle_ = nullptr;
  bool open_ = false;
  std::string label_;
  uint64_t fileSize_ = 0;
  ProfileHeader header_;
  std::vector<TagEntry> tags_;
};

// Why two usable sides cannot meet in one world (connection spaces), or an
// empty string when they can.
std::string ConnectionProblem(const SideVerdict &source, bool sourceXYZ,
                              const SideVerdict &destination,
                              bool destinationXYZ);

using host::SignatureOf;
using host::SignatureText;

// Words for header fields.
std::string ClassName(uint32_t deviceClass);
std::string SpaceName(uint32_t colorSpace);
std::string IntentName(uint32_t intent);
std::string VersionText(uint32_t version);

// The profile's description tag ('desc' as textDescriptionType or
// multiLocalizedUnicodeType), or empty.
std::string Description(Profile &profile);

}  // namespace tcmatch

#endif
