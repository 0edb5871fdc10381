// tcmatch info: a profile's header in words, its tag table, and for each
// rendering intent on each side the transform a colour world would use.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "gray_profile.h"
#include "image.h"
#include "input_file.h"
#include "profile_bytes.h"
#include "profile_file.h"
#include "words.h"

namespace tcmatch {

namespace {

// A world from this profile to itself: what the analysis says, and what the
// library did.
struct SelfWorld {
  // Set by runInfo before createSelf fills in the rest, so the two answers stay independent and
  // selfText can compare them.
  bool predicted = false;
  bool created = false;
  // Both counts stay 0 when no world was made; selfJson and selfText read them only when created
  // is true.
  int worldIn = 0;
  int worldOut = 0;
};

// What runInfo finds for one rendering intent. The plain and the precise results are kept apart
// because each kind of world has its own side verdicts and its own rule for whether two sides can
// meet.
struct IntentReport {
  SideVerdict source;
  SideVerdict destination;
  SelfWorld self;  // SDKCMCreateColorWorld's
  SideVerdict preciseSource;
  SideVerdict preciseDestination;
  SelfWorld preciseSelf;  // SDKCMCreateColorWorldEx's, SDKCM_WORLD_PRECISE
};

// Creates the world from `profile` to itself with `flags` and records its
// channel counts.
void createSelf(Profile &profile, int intent, uint32_t flags, SelfWorld *w) {
  // The same handle serves as source and destination. The world is made only to be measured, so it
  // is disposed of as soon as its channel counts are copied out.
  ColorWorldHandle world = SDKCMCreateColorWorldEx(
      intent, profile.handle(), nullptr, profile.handle(), nullptr, flags);
  w->created = world != nullptr;
  if (world) {
    w->worldIn = int(SDKCMGetNumsOfInPixComp(world));
    w->worldOut = int(SDKCMGetNumsOfOutPixComp(world));
    SDKCMDisposeColorWorld(world);
  }
}

// Leaves the channel counts out when no world was made, so that a reader of the JSON meets missing
// keys and not misleading zeros.
nlohmann::json selfJson(const SelfWorld &w) {
  nlohmann::json j = {{"predicted", w.predicted}, {"created", w.created}};
  if (w.created) {
    j["inputChannels"] = w.worldIn;
    j["outputChannels"] = w.worldOut;
  }
  return j;
}

// "a 3-to-4 world", or `none` when none was made, with a word when the
// library and the analysis disagree.
std::string selfText(const SelfWorld &w, const std::string &none) {
  std::string t = w.created ? "a " + std::to_string(w.worldIn) + "-to-" +
                                  std::to_string(w.worldOut) + " world"
                            : none;
  // Only a disagreement adds words. A world that was predicted and made, or neither, reads as
  // plain text.
  if (w.created != w.predicted)
    t += w.created ? " (built by the library against this analysis)"
                   : " (refused by the library against this analysis)";
  return t;
}

// Prints the stored numbers without checking that they form a date, so a header of zeros reads
// 0000-00-00 00:00:00. Six 16-bit values of five digits and five separators take 35 characters,
// which fit in the buffer.
std::string dateText(const ProfileHeader &h) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u",
                unsigned(h.date[0]), unsigned(h.date[1]), unsigned(h.date[2]),
                unsigned(h.date[3]), unsigned(h.date[4]), unsigned(h.date[5]));
  return text;
}

// Text for a signature that a header may leave at zero; sigOrNull is its counterpart for JSON.
std::string sigOrNone(uint32_t sig) {
  return sig == 0 ? std::string("none") : "'" + SignatureText(sig) + "'";
}

// A named-colour profile ('nmcl') lists colours by name; whatever tables it
// also carries, it is not made to be either side of a conversion.
constexpr uint32_t kNamedColourClass = 0x6E6D636C;
constexpr char kNamedColourNote[] =
    "a named-colour profile: it lists colours by name, and colour worlds "
    "convert between device spaces, not names";

// JSON's form of "none": a signature of zero is null, not "????".
nlohmann::json sigOrNull(uint32_t sig) {
  return sig == 0 ? nlohmann::json(nullptr)
                  : nlohmann::json(SignatureText(sig));
}

// Puts a verdict on one line: for a table the transform, its tag, channels and grid, as in "3 to 4
// channels, 33-point grid". An unusable side gives only its reason, since the other fields
// describe a transform that does not exist.
std::string sideText(const SideVerdict &v) {
  if (!v.usable) return "none: " + v.reason;
  std::string t = v.transform;
  if (v.table) {
    t += " " + v.tag + ", " + std::to_string(v.inChannels) + " to " +
         std::to_string(v.outChannels) + " channels, " +
         (v.gridPoints ? std::to_string(v.gridPoints) + "-point grid"
                       : std::string("no colour table"));
    if (!v.note.empty()) t += " (" + v.note + ")";
  } else {
    // A side without a table is stated as 3 to 3 channels outright; inChannels and outChannels are
    // not consulted here, though sideJson does report them.
    t += ", 3 to 3 channels";
    if (!v.note.empty()) t += " (" + v.note + ")";
  }
  return t;
}

// The keys depend on the verdict: reason appears only for an unusable side, the transform's
// details only for a usable one, and gridPoints and note only when there is something to put in
// them.
nlohmann::json sideJson(const SideVerdict &v) {
  nlohmann::json j;
  j["usable"] = v.usable;
  if (v.usable) {
    j["transform"] = v.transform;
    j["tags"] = v.tag;
    j["inputChannels"] = v.inChannels;
    j["outputChannels"] = v.outChannels;
    if (v.table && v.gridPoints) j["gridPoints"] = v.gridPoints;
    if (!v.note.empty()) j["note"] = v.note;
  } else {
    j["reason"] = v.reason;
  }
  return j;
}

// A profile the library will not open (a gray or named-colour one, another
// connection space, a damaged tag table) still has a header and a tag table
// to show: they are read from the file's bytes (profile_bytes.h), the table
// no further than the file holds.
bool readRawProfile(const std::vector<uint8_t> &bytes, ProfileHeader *h,
                    std::vector<TagEntry> *tags) {
  // The length is tested first, so the magic number is read only from a file that holds a whole
  // header. These two tests alone decide the result; bad tag entries do not make it fail.
  if (bytes.size() < kIccHeaderBytes ||
      ReadBE32(&bytes[kIccMagicOffset]) != kIccMagic)
    return false;
  const uint8_t *b = bytes.data();
  h->size = ReadBE32(b + 0);
  h->cmm = ReadBE32(b + 4);
  h->version = ReadBE32(b + 8);
  h->deviceClass = ReadBE32(b + 12);
  h->colorSpace = ReadBE32(b + 16);
  h->connectionSpace = ReadBE32(b + 20);
  // Six 16-bit numbers two bytes apart fill offsets 24 to 35, right up to the magic number at 36.
  for (int k = 0; k < 6; ++k) h->date[size_t(k)] = ReadBE16(b + 24 + 2 * k);
  h->magic = ReadBE32(b + 36);
  h->platform = ReadBE32(b + 40);
  h->flags = ReadBE32(b + 44);
  h->manufacturer = ReadBE32(b + 48);
  h->model = ReadBE32(b + 52);
  // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
  // undefined.
  h->attributes = uint64_t(ReadBE32(b + 56)) << 32 | ReadBE32(b + 60);
  h->intent = ReadBE32(b + 64);
  // Each coordinate is a signed number with 16 fraction bits. The cast to int32_t keeps negative
  // values negative, and 0x0000F6D6 becomes 63190 / 65536, about 0.9642.
  for (int k = 0; k < 3; ++k)
    h->illuminant[size_t(k)] =
        int32_t(ReadBE32(b + kIccIlluminantOffset + 4 * k)) / 65536.0;
  h->creator = ReadBE32(b + 80);
  for (const IccTag &e : TagTableOf(bytes)) {
    TagEntry t;
    t.signature = e.signature;
    t.offset = e.offset;
    t.size = e.size;
    // Comparing the offset first keeps the unsigned subtraction from wrapping. In a file of 1000
    // bytes a tag at 996 has its type read and one at 997 does not, but both are listed; a type of
    // zero is shown as null or "(unreadable)".
    if (t.offset <= bytes.size() && bytes.size() - t.offset >= 4)
      t.type = ReadBE32(b + t.offset);
    tags->push_back(t);
  }
  return true;
}

// Serves opened and unopened profiles alike, so the header object has the same keys in both kinds
// of report.
nlohmann::json headerJson(const ProfileHeader &h) {
  nlohmann::json hj;
  hj["size"] = h.size;
  hj["cmm"] = sigOrNull(h.cmm);
  hj["version"] = VersionText(h.version);
  hj["class"] = ClassName(h.deviceClass);
  hj["classSignature"] = SignatureText(h.deviceClass);
  hj["colorSpace"] = SpaceName(h.colorSpace);
  hj["connectionSpace"] = SpaceName(h.connectionSpace);
  hj["date"] = dateText(h);
  hj["platform"] = SignatureText(h.platform);
  hj["flags"] = h.flags;
  hj["manufacturer"] = sigOrNull(h.manufacturer);
  hj["model"] = sigOrNull(h.model);
  hj["renderingIntent"] = IntentName(h.intent);
  hj["illuminant"] = {h.illuminant[0], h.illuminant[1], h.illuminant[2]};
  hj["creator"] = sigOrNull(h.creator);
  return hj;
}

// Begins with an explicit array, because a default-made JSON value with nothing pushed into it
// would print as null instead of [].
nlohmann::json tagsJson(const std::vector<TagEntry> &tagTable) {
  nlohmann::json tags = nlohmann::json::array();
  for (const auto &t : tagTable)
    tags.push_back({{"signature", SignatureText(t.signature)},
                    {"offset", t.offset},
                    {"size", t.size},
                    {"type", t.type ? nlohmann::json(SignatureText(t.type))
                                    : nlohmann::json(nullptr)}});
  return tags;
}

// The text counterpart of headerJson and tagsJson. Only runUnopened passes tableDamage; with the
// default empty string the tag table is printed. An empty description drops its line.
void printHeaderAndTags(const std::string &path, const std::string &description,
                        const ProfileHeader &h,
                        const std::vector<TagEntry> &tagTable,
                        const std::string &tableDamage = std::string()) {
  std::printf("%s\n", path.c_str());
  if (!description.empty())
    std::printf("  description       %s\n", description.c_str());
  std::printf("  class             %s\n", ClassName(h.deviceClass).c_str());
  std::printf("  data colour space %s\n", SpaceName(h.colorSpace).c_str());
  std::printf("  connection space  %s\n", SpaceName(h.connectionSpace).c_str());
  std::printf("  version           %s\n", VersionText(h.version).c_str());
  std::printf("  rendering intent  %s\n", IntentName(h.intent).c_str());
  std::printf("  creator           %s\n", sigOrNone(h.creator).c_str());
  std::printf("  created           %s\n", dateText(h).c_str());
  std::printf("  CMM               %s\n", sigOrNone(h.cmm).c_str());
  std::printf("  device            maker %s, model %s\n",
              sigOrNone(h.manufacturer).c_str(), sigOrNone(h.model).c_str());
  std::printf("  illuminant        X %.4f Y %.4f Z %.4f\n", h.illuminant[0],
              h.illuminant[1], h.illuminant[2]);
  std::printf("  size              %u bytes\n", unsigned(h.size));

  if (!tableDamage.empty()) {
    // A count the file cannot hold says nothing of where the table ends.
    std::printf("\nTags: unreadable (%s)\n", tableDamage.c_str());
    return;
  }
  std::printf("\nTags (%zu)\n  %-4s %10s %10s  %s\n", tagTable.size(), "sig",
              "offset", "size", "type");
  for (const auto &t : tagTable)
    std::printf("  %-4s %10u %10u  %s\n", SignatureText(t.signature).c_str(),
                unsigned(t.offset), unsigned(t.size),
                t.type ? SignatureText(t.type).c_str() : "(unreadable)");
}

constexpr char kGrayNote[] =
    "a gray profile, which the library does not take: tcmatch matches gray "
    "images with it as their source through an RGB matrix/TRC profile made "
    "from its gray curve (kTRC on all three channels, R = G = B); it is no "
    "destination";

// The header and tag table of a profile that no colour world can use, on
// standard output; the job still fails, with why (the library's refusal to
// open it) as its message. A gray profile with a gray curve is the source
// of gray images all the same: its note is shown and the job succeeds.
Status runUnopened(const std::string &path, bool json, const Status &why) {
  // The steps go from cheap to costly: recognise an image by its first bytes, read the whole file,
  // take the header and tags from it, then try the gray conversion.
  ProfileHeader h;
  std::vector<TagEntry> tags;
  // An image given for a profile: say how to get at its profile.
  std::vector<uint8_t> start(8);
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    // Shrinks the buffer to what was really read, so a file shorter than eight bytes is not judged
    // with padding after it.
    start.resize(std::fread(start.data(), 1, start.size(), f));
    std::fclose(f);
  }
  const std::string format = ImageFormatOf(start);
  // Returns before anything is printed, with --json too, and this message replaces the library's
  // refusal.
  if (!format.empty())
    return Status::Fail(path + ": " + WithArticle(format) +
                        " image, not a profile; 'tcmatch profile " + path +
                        " OUT.icc' saves the profile it embeds");
  std::vector<uint8_t> bytes;
  // Either failure returns the error from opening the profile, not the one from this second
  // reading.
  if (!ReadWholeFile(path, path, &bytes).ok() ||
      !readRawProfile(bytes, &h, &tags))
    return why;
  // The count is read only when the file is long enough to contain it; a shorter file is not
  // reported as damaged here.
  const std::string tableDamage =
      bytes.size() < kIccTagTableOffset
          ? std::string()
          : TagCountDamage(ReadBE32(bytes.data() + kIccTagCountOffset),
                           bytes.size());
  // Entries found through an impossible count mean nothing, so the JSON gets an empty array and
  // the text prints the damage instead.
  if (!tableDamage.empty()) tags.clear();
  std::vector<uint8_t> rgb;
  // Being gray is not enough: the conversion to an RGB profile must succeed as well. Its bytes are
  // then dropped, as only the outcome matters here.
  const bool gray =
      IsGrayProfile(bytes) && GrayProfileAsRgb(bytes, path, &rgb).ok();
  // The reason without the file name that starts it.
  std::string reason = why.message;
  // Searching backwards from position 0 can match only at the start. With the path "a.icc" the
  // prefix is 5 + 2 = 7 characters, and the reason begins right after it.
  if (reason.rfind(path + ": ", 0) == 0)
    reason = reason.substr(path.size() + 2);
  if (json) {
    nlohmann::json j;
    j["file"] = path;
    j["header"] = headerJson(h);
    j["tags"] = tagsJson(tags);
    j["usable"] = false;
    j["reason"] = reason;
    if (gray) j["grayImages"] = kGrayNote;
    std::printf("%s\n", j.dump(2).c_str());
    // The document is printed either way and keeps usable false, but a convertible gray profile
    // ends the job as a success.
    return gray ? Status::Ok() : why;
  }
  printHeaderAndTags(path, std::string(), h, tags, tableDamage);
  if (gray) {
    std::printf("\nTransforms\n  %s\n", kGrayNote);
    return Status::Ok();
  }
  std::printf("\nNo colour world can use this profile.\n");
  // Standard output is flushed because main then writes the message to standard error; when both
  // go to one place, the report stays ahead of the error.
  std::fflush(stdout);
  return why;
}

// Works out all four intents before printing, so JSON and text are drawn from the same reports.
// Once the profile is open the job succeeds, because a side or world that cannot be had is a
// finding to show and not a failure.
Status runInfo(const std::string &path, bool json) {
  Profile profile;
  Status s = Profile::Open(path, path, &profile);
  if (!s.ok()) return runUnopened(path, json, s);
  const ProfileHeader &h = profile.header();

  IntentReport reports[4];
  for (int intent = 0; intent < 4; ++intent) {
    IntentReport &r = reports[intent];
    r.source = profile.Side(intent, true);
    r.destination = profile.Side(intent, false);
    // The order matters: ConnectionProblem is asked only about two usable sides, and an empty
    // answer from it means that they can meet.
    r.self.predicted = r.source.usable && r.destination.usable &&
                       ConnectionProblem(r.source, profile.SpeaksXYZ(),
                                         r.destination, profile.SpeaksXYZ())
                           .empty();
    // Tried whatever the prediction says, since a disagreement can only show up if the library is
    // really asked.
    createSelf(profile, intent, 0, &r.self);
    // Precise sides meet in XYZ whatever their connection spaces.
    r.preciseSource = profile.PreciseSide(intent, true);
    r.preciseDestination = profile.PreciseSide(intent, false);
    r.preciseSelf.predicted =
        r.preciseSource.usable && r.preciseDestination.usable;
    createSelf(profile, intent, SDKCM_WORLD_PRECISE, &r.preciseSelf);
  }
  const std::string description = Description(profile);

  if (json) {
    nlohmann::json j;
    j["file"] = path;
    j["description"] = description;
    j["header"] = headerJson(h);
    j["tags"] = tagsJson(profile.tags());
    nlohmann::json intents = nlohmann::json::array();
    for (int intent = 0; intent < 4; ++intent) {
      const IntentReport &r = reports[intent];
      nlohmann::json ij;
      ij["intent"] = intent;
      ij["name"] = IntentName(uint32_t(intent));
      ij["source"] = sideJson(r.source);
      ij["destination"] = sideJson(r.destination);
      ij["worldWithItself"] = selfJson(r.self);
      ij["precise"] = {{"source", sideJson(r.preciseSource)},
                       {"destination", sideJson(r.preciseDestination)},
                       {"worldWithItself", selfJson(r.preciseSelf)}};
      intents.push_back(ij);
    }
    j["intents"] = intents;
    // Added beside the intents and not in their place, so the verdicts for a named-colour profile
    // are still listed.
    if (h.deviceClass == kNamedColourClass) j["note"] = kNamedColourNote;
    std::printf("%s\n", j.dump(2).c_str());
    return Status::Ok();
  }

  printHeaderAndTags(path, description, h, profile.tags());

  std::printf("\nTransforms (a source reads A2B, a destination B2A)\n");
  if (h.deviceClass == kNamedColourClass)
    std::printf("  %s\n", kNamedColourNote);
  for (int intent = 0; intent < 4; ++intent) {
    const IntentReport &r = reports[intent];
    std::printf("  %d %s\n", intent, IntentName(uint32_t(intent)).c_str());
    std::printf("    as source       %s\n", sideText(r.source).c_str());
    std::printf("    as destination  %s\n", sideText(r.destination).c_str());
    // Shown by selfText only when no world was made. Two usable sides can fail only over their
    // connection, so that problem is named; otherwise the side lines above already hold the
    // reason.
    const std::string none =
        r.source.usable && r.destination.usable
            ? "none: " + ConnectionProblem(r.source, profile.SpeaksXYZ(),
                                           r.destination, profile.SpeaksXYZ())
            : std::string("none");
    std::printf("    to itself       %s\n", selfText(r.self, none).c_str());
    std::printf("    precise\n");
    std::printf("      as source       %s\n",
                sideText(r.preciseSource).c_str());
    std::printf("      as destination  %s\n",
                sideText(r.preciseDestination).c_str());
    std::printf("      to itself       %s\n",
                selfText(r.preciseSelf, "none").c_str());
  }
  return Status::Ok();
}

}  // namespace

// Registers the subcommand. Its work runs inside app.parse, through the callback, and main turns
// the status left in result into the exit status.
void AddInfoCommand(CLI::App &root, Status &result) {
  CLI::App *cmd = root.add_subcommand(
      "info",
      "Show a profile's header, tag table and, for each intent, the "
      "transform a colour world would use on each side");
  // CLI11 writes the parsed values after this function has returned, so they live in shared
  // pointers that the callback holds by value. The result is held by reference and must outlive
  // the parse.
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("PROFILE", *path, "ICC profile")->required();
  cmd->add_flag("--json", *json, "Print the same as one JSON document");
  cmd->callback([path, json, &result] { result = runInfo(*path, *json); });
}

}  // namespace tcmatch
