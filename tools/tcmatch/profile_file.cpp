/*
 * Opens an ICC profile and puts into words what the colour library would do with it. Open checks
 * the raw bytes of the file, then has the library open it and copies the header and tag table into
 * the Profile; the other methods work from those copies and the library's handle, so a successful
 * Open comes first. Side and PreciseSide hand the profile to the planner as a TagSource, callbacks
 * with the Profile as their context, and turn the SidePlan that comes back into a SideVerdict.
 * ConnectionProblem then takes two such verdicts and says whether they can meet.
 */
#include "profile_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "profile/profile_rules.h"
#include "profile_bytes.h"

namespace tcmatch {

namespace {

constexpr size_t kHeaderBytes = kIccHeaderBytes;

// For bytes the library has already put in host order (its header and tag table), so nothing is
// swapped. Bytes straight from the file go through ReadBE32 instead. The memcpy allows p to be
// unaligned.
uint32_t host32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint16_t host16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The cast to int32_t has to come before the division, or negative values would turn into large
// positive ones: 0x00010000 gives 1.0 and 0xFFFF8000 gives -0.5.
double s15Fixed16(uint32_t v) { return int32_t(v) / 65536.0; }

std::string quoted(uint32_t sig) { return "'" + SignatureText(sig) + "'"; }

// The profile rules take the connection space as its signature; Open has
// taken only XYZ and Lab.
uint32_t connectionSignature(bool xyz) {
  return SignatureOf(xyz ? "XYZ " : "Lab ");
}

// "A2B0 runs past the end of the file".
std::string ruleText(uint32_t sig, RuleReason reason) {
  return SignatureText(sig) + " " + RuleText(reason);
}

// A side that the matrix/TRC tags give.
SideVerdict matrixTrcSide(SideVerdict v) {
  // v arrives with its plan and note set, and both are kept. table and gridPoints stay at their
  // defaults, which is how a reader tells this side from a lookup table.
  v.usable = true;
  v.transform = "matrix/TRC";
  v.tag = "rXYZ gXYZ bXYZ rTRC gTRC bTRC";
  v.inChannels = kMatrixTrcChannels;
  v.outChannels = kMatrixTrcChannels;
  return v;
}

}  // namespace

std::string ClassName(uint32_t c) {
  struct {
    const char *sig, *name;
  } static const names[] = {
      {"scnr", "input device"},  {"mntr", "display device"},
      {"prtr", "output device"}, {"link", "device link"},
      {"spac", "colour space"},  {"abst", "abstract"},
      {"nmcl", "named colour"},
  };
  for (const auto &n : names)
    if (c == SignatureOf(n.sig)) return n.name;
  return "unknown (" + quoted(c) + ")";
}

std::string SpaceName(uint32_t s) {
  struct {
    const char *sig, *name;
  } static const names[] = {
      {"XYZ ", "XYZ"}, {"Lab ", "Lab"},  {"Luv ", "Luv"},  {"YCbr", "YCbCr"},
      {"Yxy ", "Yxy"}, {"RGB ", "RGB"},  {"GRAY", "gray"}, {"HSV ", "HSV"},
      {"HLS ", "HLS"}, {"CMYK", "CMYK"}, {"CMY ", "CMY"},
  };
  // Signatures are four characters long, so the short names are padded with a space here. A space
  // missing from the list is shown as its bare signature.
  for (const auto &n : names)
    if (s == SignatureOf(n.sig)) return n.name;
  return SignatureText(s);
}

std::string IntentName(uint32_t intent) {
  switch (intent) {
    case 0:
      return "perceptual";
    case 1:
      return "relative colorimetric";
    case 2:
      return "saturation";
    case 3:
      return "absolute colorimetric";
    default:
      return "unknown (" + std::to_string(intent) + ")";
  }
}

std::string VersionText(uint32_t v) {
  char text[32];
  // The major version is the whole top byte, the two minor figures are four bits each, and the low
  // 16 bits are not shown: 0x04200000 gives "4.2.0".
  std::snprintf(text, sizeof text, "%u.%u.%u", unsigned(v >> 24),
                unsigned((v >> 20) & 0xF), unsigned((v >> 16) & 0xF));
  return text;
}

Profile::~Profile() {
  // A profile that Open refused has no handle to close. Copying is deleted, so two objects cannot
  // close the same handle.
  if (open_) SDKCMCloseProfile(&handle_);
}

// Expects a fresh Profile: tags are appended to tags_ and the handle is overwritten, neither being
// reset first. On failure the label is set but the object is not usable.
Status Profile::Open(const std::string &path, const std::string &label,
                     Profile *profile) {
  profile->label_ = label;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return Status::Fail(label + ": " + std::strerror(errno));
  struct stat st;
  // fopen can succeed on a folder when opening for reading, so the file type is asked for
  // separately. st also supplies the file size that bounds the tag count here and tag reads later.
  if (::fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return Status::Fail(label + ": is a folder, not a profile");
  }
  uint8_t raw[kIccTagTableOffset];
  const size_t got = std::fread(raw, 1, sizeof raw, f);
  std::fclose(f);
  // The length is tested first, so the magic is compared only in bytes that were read. A file that
  // holds the header but ends before the full tag count passes here; with no count to check, it is
  // left to the library's open.
  if (got < kHeaderBytes || ReadBE32(raw + kIccMagicOffset) != kIccMagic)
    return Status::Fail(label + ": not an ICC profile");
  // The tag count is bounded by the file before the table is read or
  // walked: a damaged count would size the table and every lookup.
  const std::string damage =
      got == sizeof raw ? TagCountDamage(ReadBE32(raw + kIccTagCountOffset),
                                         uint64_t(st.st_size))
                        : std::string();
  if (!damage.empty())
    return Status::Fail(label + ": damaged profile: " + damage);
  // The spaces are checked on the raw bytes before the library opens the file, so that the message
  // can name the space that is refused.
  const uint32_t space = ReadBE32(raw + kIccColorSpaceOffset);
  const uint32_t pcs = ReadBE32(raw + kIccConnectionSpaceOffset);
  const RuleReason spaces = CheckHeaderSpaces(space, pcs);
  if (spaces == RuleReason::kColorSpace)
    return Status::Fail(label + ": a profile for " + SpaceName(space) +
                        " data; the library takes RGB, CMYK and Lab "
                        "profiles");
  if (spaces != RuleReason::kAccepted)
    return Status::Fail(label + ": connection space " + quoted(pcs) +
                        " is neither XYZ nor Lab");
  if (SDKCMOpenProfile(path.c_str(), &profile->handle_) != 0)
    return Status::Fail(label +
                        ": the library cannot open this profile "
                        "(its tag table is unreadable)");
  // Set only once the library has given a handle, since the destructor closes the handle on the
  // strength of this flag.
  profile->open_ = true;
  profile->fileSize_ = uint64_t(st.st_size);

  // Zeroed, so that bytes the library does not fill read as 0.
  uint8_t h[kHeaderBytes] = {};
  SDKCMGetProfileHeader(&profile->handle_, h);
  ProfileHeader &hd = profile->header_;
  hd.size = host32(h + 0);
  hd.cmm = host32(h + 4);
  hd.version = host32(h + 8);
  hd.deviceClass = host32(h + 12);
  hd.colorSpace = host32(h + 16);
  hd.connectionSpace = host32(h + 20);
  // Six 16-bit numbers fill bytes 24 to 35, which is why the magic follows at 36. In the same way
  // the three 32-bit illuminant values fill bytes 68 to 79.
  for (int k = 0; k < 6; ++k) hd.date[size_t(k)] = host16(h + 24 + 2 * k);
  hd.magic = host32(h + 36);
  hd.platform = host32(h + 40);
  hd.flags = host32(h + 44);
  hd.manufacturer = host32(h + 48);
  hd.model = host32(h + 52);
  // Each 32-bit half is in host order by itself, with the high half first. Reading all eight bytes
  // as one number would swap the halves on a little-endian machine.
  hd.attributes = uint64_t(host32(h + 56)) << 32 | host32(h + 60);
  hd.intent = host32(h + 64);
  for (int k = 0; k < 3; ++k)
    hd.illuminant[size_t(k)] = s15Fixed16(host32(h + 68 + 4 * k));
  hd.creator = host32(h + 80);

  uint32_t count = 0;
  // The first call, without a buffer, gets the count; the second fills a table of a 4-byte count
  // and 12 bytes per tag, so 9 tags take 112 bytes. The count check above keeps a damaged file
  // from asking for a huge table.
  SDKCMGetTagTableInfo(&profile->handle_, &count, nullptr);
  std::vector<uint8_t> table(4 + 12 * size_t(count));
  SDKCMGetTagTableInfo(&profile->handle_, &count, table.data());
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t *e = table.data() + 4 + 12 * size_t(k);
    TagEntry tag;
    tag.signature = host32(e);
    tag.offset = host32(e + 4);
    tag.size = host32(e + 8);
    uint8_t type[4];
    uint32_t size = 4;
    // The type stays 0 when the tag cannot be read or has fewer than four bytes. Tag data are raw
    // file bytes, hence ReadBE32 here and host32 for the table entry.
    if (SDKCMGetPartialProfileElement(&profile->handle_, tag.signature, 0,
                                      &size, type) == 0 &&
        size == 4)
      tag.type = ReadBE32(type);
    profile->tags_.push_back(tag);
  }
  return Status::Ok();
}

bool Profile::ReadTag(uint32_t signature, std::vector<uint8_t> *bytes) {
  // Asks for the size with no buffer, then reads. True means that the tag was found, not that it
  // is complete: the result can be shorter than the tag table says, or empty, so callers check its
  // length.
  uint32_t size = 0;
  if (SDKCMGetPartialProfileElement(&handle_, signature, 0, &size, nullptr) !=
      0)
    return false;
  // A read ends at the end of the file: no more than the file holds.
  const uint64_t room = size < fileSize_ ? size : fileSize_;
  // The size comes from the tag table and may be damaged: a tag that claims 4 GB in a 3000-byte
  // file gets a 3000-byte buffer.
  bytes->assign(size_t(room), 0);
  uint32_t got = uint32_t(room);
  if (room > 0)
    SDKCMGetPartialProfileElement(&handle_, signature, 0, &got, bytes->data());
  // The library leaves the number of bytes it delivered in got; the zero filling beyond that is
  // cut off.
  bytes->resize(got);
  return true;
}

bool Profile::SpeaksXYZ() const {
  return header_.connectionSpace == SignatureOf("XYZ ");
}

// The pointer goes into tags_, which changes only in Open, and lives as long as the profile.
const TagEntry *Profile::Entry(uint32_t signature) const {
  // The first entry of a signature is the one the library reads.
  for (const auto &t : tags_)
    if (t.signature == signature) return &t;
  return nullptr;
}

namespace {

// The side plans read the profile through the public header, as the
// library reads it through its file layer.
bool planEntry(void *context, uint32_t signature, uint32_t *offset,
               uint32_t *size) {
  const TagEntry *e = static_cast<Profile *>(context)->Entry(signature);
  if (!e) return false;
  *offset = e->offset;
  *size = e->size;
  return true;
}

// The block belongs to the planner, which gives it back through planRelease; new[] here and
// delete[] there must stay a pair. Null stands for a tag that was not found, so an empty tag gets
// a one-byte block with a size of 0.
uint8_t *planLoad(void *context, uint32_t signature, uint32_t *size) {
  std::vector<uint8_t> bytes;
  if (!static_cast<Profile *>(context)->ReadTag(signature, &bytes))
    return nullptr;
  uint8_t *block = new uint8_t[bytes.size() ? bytes.size() : 1];
  std::memcpy(block, bytes.data(), bytes.size());
  *size = uint32_t(bytes.size());
  return block;
}

void planRelease(void *, uint8_t *tag) { delete[] tag; }

uint32_t planRead(void *context, uint32_t signature, uint32_t offset,
                  uint32_t count, uint8_t *buffer) {
  uint32_t got = count;
  // got goes in as the bytes wanted and comes out as the bytes read. A failed read counts as 0
  // bytes, the one way this callback has to report it.
  if (SDKCMGetPartialProfileElement(static_cast<Profile *>(context)->handle(),
                                    signature, offset, &got, buffer) != 0)
    return 0;
  return got;
}

// "rXYZ runs past the end of the file", or "its colorant matrix cannot be
// inverted" for a reason about the side's matrix.
std::string problemText(const SidePlan &plan) {
  // Tested before reasonTag, since this reason gets a fixed sentence that names no tag. After it,
  // a reasonTag of 0 means that the fault lies in the matrix as a whole and not in one tag.
  if (plan.reason == RuleReason::kMatrixTrcNotRgb)
    return "matrix/TRC is for RGB data";
  if (plan.reasonTag == 0)
    return std::string("its colorant matrix ") + RuleText(plan.reason);
  return ruleText(plan.reasonTag, plan.reason);
}

const char *transformName(SideReader reader) {
  switch (reader) {
    case SideReader::kLut16:
      return "lut16";
    case SideReader::kLut8:
      return "lut8";
    case SideReader::kLutAToB:
      return "lutAtoB";
    case SideReader::kLutBToA:
      return "lutBtoA";
    case SideReader::kMatrixTrc:
      return "matrix/TRC";
    default:
      return "";
  }
}

std::string channelsText(const SidePlan &plan) {
  return std::to_string(plan.inChannels) + " to " +
         std::to_string(plan.outChannels) + " channels";
}

// A side that read a lookup table, or was refused for one.
SideVerdict tableVerdict(const SidePlan &plan, SideVerdict v) {
  // Fills the fields for refused tables too, because the callers build their messages from
  // transform, tag and the channel counts. table is therefore true even when usable is false.
  v.transform = transformName(plan.reader);
  v.tag = SignatureText(plan.tag);
  v.table = true;
  v.inChannels = int(plan.inChannels);
  v.outChannels = int(plan.outChannels);
  v.gridPoints = int(plan.gridPoints);
  v.usable = plan.usable();
  return v;
}

}  // namespace

// The source holds a plain pointer to this profile, so it must not outlive it. The header fields
// are copied, which means that Open must have filled them before.
TagSource Profile::PlanSource() {
  TagSource source;
  source.context = this;
  source.colorSpace = header_.colorSpace;
  source.connectionSpace = header_.connectionSpace;
  source.version = header_.version;
  source.deviceClass = header_.deviceClass;
  source.fileSize = fileSize_;
  source.entry = planEntry;
  source.load = planLoad;
  source.release = planRelease;
  source.read = planRead;
  return source;
}

SideVerdict Profile::Side(int intent, bool source) {
  SideVerdict v;
  v.plan = PlanSpecifiedSide(
      PlanSource(), source ? ProfileSide::kSource : ProfileSide::kDestination,
      intent);
  // plan refers into v itself. It stays good across v = tableVerdict(plan, v) because the helper
  // works on a copy of v and hands the same plan back.
  const SidePlan &plan = v.plan;
  if (plan.passedTag == 0) {
    // A whole table decides the side: it is used as it stands, or the side
    // is refused.
    v = tableVerdict(plan, v);
    if (!v.usable)
      v.reason = v.tag + ", a " + v.transform + " of " + channelsText(plan) +
                 ", " + RuleText(plan.reason);
    return v;
  }
  // The table was passed over for the matrix/TRC tags of an RGB profile.
  v.note = ruleText(plan.passedTag, plan.passedReason);
  // Both failures are named, the table's first, as in "A2B0 runs past the end of the file, and no
  // matrix/TRC: rXYZ runs past the end of the file".
  if (!plan.usable()) {
    v.reason = v.note + ", and no matrix/TRC: " + problemText(plan);
    return v;
  }
  return matrixTrcSide(v);
}

// The refusals that concern the profile as a whole are sorted out first and return with transform
// and tag empty. After them, a plan without a tag means matrix/TRC, and one with a tag means that
// this tag decides. passedTag here is an absent tag, not one that was read and passed over as it
// can be in Side.
SideVerdict Profile::PreciseSide(int intent, bool source) {
  SideVerdict v;
  const ProfileSide side =
      source ? ProfileSide::kSource : ProfileSide::kDestination;
  v.plan = PlanPreciseSide(PlanSource(), side, intent);
  const SidePlan &plan = v.plan;
  if (plan.reason == RuleReason::kColorSpace ||
      plan.reason == RuleReason::kConnectionSpace) {
    v.reason = plan.reason == RuleReason::kColorSpace
                   ? "a precise world takes RGB, CMYK or Lab data, not " +
                         SpaceName(header_.colorSpace)
                   : "a precise world takes XYZ or Lab connection spaces";
    return v;
  }
  if (plan.reason == RuleReason::kMediaWhite) {
    v.reason = ruleText(plan.reasonTag, plan.reason) +
               ", which absolute colorimetric scales by";
    return v;
  }
  if (plan.tag == 0) {
    // Neither the intent's tag nor the 0 tag: matrix/TRC.
    const uint32_t zero = IntentTagSig(side, 0);
    // With zeroTagAbsent two tags were looked for and both are named, as in "A2B1 and A2B0 are not
    // in the profile"; otherwise the 0 tag alone is named.
    v.note = plan.zeroTagAbsent
                 ? SignatureText(plan.passedTag) + " and " +
                       SignatureText(zero) + " are not in the profile"
                 : SignatureText(zero) + " is not in the profile";
    if (!plan.usable()) {
      v.reason = v.note + ", and no matrix/TRC: " + problemText(plan);
      return v;
    }
    return matrixTrcSide(v);
  }
  // The intent's tag, or the 0 tag in its place; either decides the side.
  v = tableVerdict(plan, v);
  // Has to follow tableVerdict, which sets v.tag. The note is written for a refused side as well,
  // giving for example "A2B1 is not in the profile, A2B0 read in its place".
  if (plan.passedTag != 0)
    v.note = SignatureText(plan.passedTag) + " is not in the profile, " +
             v.tag + " read in its place";
  if (v.usable) return v;
  // The first three reasons leave no table to describe, so their text names just the tag. The
  // later ones can say what the tag holds.
  switch (plan.reason) {
    case RuleReason::kTagAbsent:
    case RuleReason::kTagOutsideFile:
    case RuleReason::kTagNotLoaded:
      v.reason = ruleText(plan.tag, plan.reason);
      break;
    case RuleReason::kPreciseTagType: {
      // The type comes from the tag table copy that Open made, as the plan has no reader name for
      // a type it does not read. Without an entry it is shown as signature 0.
      const TagEntry *entry = Entry(plan.tag);
      v.reason = v.tag + " is of type " + quoted(entry ? entry->type : 0) +
                 ", which a precise " + (source ? "source" : "destination") +
                 " does not read";
      break;
    }
    case RuleReason::kPreciseChannels: {
      const uint32_t space = header_.colorSpace;
      const int wanted = DeviceChannelsOf(space);
      // For a four-channel table in an RGB profile this reads "A2B0, a lut16 of 4 to 3 channels,
      // does not map the 3 channels of RGB data to the 3 of the connection space".
      v.reason = v.tag + ", a " + v.transform + " of " + channelsText(plan) +
                 ", does not map the " + std::to_string(wanted) +
                 " channels of " + SpaceName(space) + " data " +
                 (source ? "to" : "from") + " the 3 of the connection space";
      break;
    }
    default:
      v.reason = v.tag + ", a " + v.transform + ", " + RuleText(plan.reason);
  }
  return v;
}

std::string ConnectionProblem(const SideVerdict &source, bool sourceXYZ,
                              const SideVerdict &destination,
                              bool destinationXYZ) {
  // Expects two usable sides, since the message is built from their transform names. One reason is
  // laid to the source; whatever else is not accepted is laid to the destination.
  const RuleReason reason = CheckSpecifiedSidesMeet(
      source.plan, connectionSignature(sourceXYZ), destination.plan,
      connectionSignature(destinationXYZ));
  if (reason == RuleReason::kAccepted) return std::string();
  if (reason == RuleReason::kXYZSourceMeetsLab)
    return "the source's " + source.transform + " " + RuleText(reason);
  return "the destination's " + destination.transform + " " + RuleText(reason);
}

std::string Description(Profile &profile) {
  std::vector<uint8_t> tag;
  // Both types need at least 12 bytes: the type, four reserved bytes and a count.
  if (!profile.ReadTag(SignatureOf("desc"), &tag) || tag.size() < 12)
    return std::string();
  const uint32_t type = ReadBE32(tag.data());
  std::string text;
  if (type == SignatureOf("desc")) {
    const uint32_t n = ReadBE32(tag.data() + 8);
    // Stops at the stated count, the end of the tag or a zero byte, whichever comes first, so a
    // count that is too large reads no further than the tag.
    for (uint32_t k = 0; k < n && 12 + k < tag.size(); ++k) {
      const char c = char(tag[12 + k]);
      if (c == '\0') break;
      text += c;
    }
  } else if (type == SignatureOf("mluc") && tag.size() >= 28) {
    // The first record, UTF-16BE; characters beyond ASCII shown as '?'.
    const uint32_t length = ReadBE32(tag.data() + 20);
    const uint32_t offset = ReadBE32(tag.data() + 24);
    for (uint32_t k = 0;
         k + 1 < length && uint64_t(offset) + k + 1 < tag.size(); k += 2) {
      // Both bytes of a character must lie within the length and the tag, so an odd last byte is
      // dropped: a length of 5 gives two characters. The loop's sum is 64-bit, so an offset near
      // the 32-bit limit cannot wrap round to a small index.
      const uint16_t c = ReadBE16(tag.data() + offset + k);
      if (c == 0) break;
      // Works on 16-bit units, so a character stored as a surrogate pair shows as two question
      // marks.
      text += c < 128 ? char(c) : '?';
    }
  }
  // Still empty for any other type, and for an mluc tag too short to hold a record.
  return text;
}

}  // namespace tcmatch
