/*
 * Reads an ICC profile through the library and judges whether it can serve as the source or
 * destination of a transform for a given intent. Open comes first: it checks the raw header, opens
 * the library's handle and fills the header, tag list and file size that the other methods rely
 * on. Side and PreciseSide choose between a lookup-table tag and the matrix/TRC tags, fetch the
 * bytes through LoadWholeTag and ReadTag, and leave the rulings to the profile rules. Each returns
 * a verdict whose text explains a refusal, and ConnectionProblem then tests whether two verdicts
 * can be joined.
 */
#include "profile_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "profile/profile_rules.h"

namespace tcmatch {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr uint32_t kMagic = 0x61637370;  // 'acsp'

// For bytes as they stand in the file, which ICC stores big-endian: the raw header and the
// contents of tags.
uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         uint32_t(p[3]);
}
uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// For the header and tag table as the library hands them over, with numbers in the machine's own
// byte order. memcpy is used because the pointer need not be aligned for a 32-bit read.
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

// The cast to a signed type comes before the division, so that the upper half of the range is
// negative: 0x00010000 gives 1.0 and 0xFFFF8000 gives -0.5.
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
  // Only the fields below are set; a note already in `v`, saying why no lookup table was used, is
  // kept for the caller.
  v.usable = true;
  v.transform = "matrix/TRC";
  v.tag = "rXYZ gXYZ bXYZ rTRC gTRC bTRC";
  v.inChannels = kMatrixTrcChannels;
  v.outChannels = kMatrixTrcChannels;
  return v;
}

}  // namespace

std::string SignatureText(uint32_t sig) {
  std::string t;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((sig >> shift) & 0xFF);
    t += (c >= 32 && c < 127) ? c : '?';
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The first character goes into the highest byte, so 'acsp' gives 0x61637370. Exactly four
// characters are read, so short names need their padding, as in "RGB ". The uint8_t casts stop a
// negative char from spreading its sign over the other bytes.
uint32_t SignatureOf(const char text[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
         uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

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
  for (const auto &n : names)
    if (s == SignatureOf(n.sig)) return n.name;
  // A space outside the table is shown by its bare signature.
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

// The major number is the top byte and the next two are four bits each: 0x04200000 gives "4.2.0".
std::string VersionText(uint32_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u", unsigned(v >> 24),
                unsigned((v >> 20) & 0xF), unsigned((v >> 16) & 0xF));
  return text;
}

Profile::~Profile() {
  // Open sets open_ only after the library has opened the handle, so an Open refused before that
  // leaves nothing to close.
  if (open_) SDKCMCloseProfile(&handle_);
}

// The file's own header is checked before the library sees it, so that a refusal can name its
// cause. Messages carry `label`, not the path.
Status Profile::Open(const std::string &path, const std::string &label,
                     Profile *profile) {
  profile->label_ = label;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return Status::Fail(label + ": " + std::strerror(errno));
  struct stat st;
  // fopen may succeed on a folder when only reading, so the kind is checked here. The size in `st`
  // is used again below as the limit for tag reads.
  if (::fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return Status::Fail(label + ": not a file");
  }
  uint8_t raw[kHeaderBytes];
  const size_t got = std::fread(raw, 1, kHeaderBytes, f);
  std::fclose(f);
  if (got < kHeaderBytes || be32(raw + 36) != kMagic)
    return Status::Fail(label + ": not an ICC profile");
  const uint32_t space = be32(raw + 16);
  const uint32_t pcs = be32(raw + 20);
  // One reason stands for the colour space; any other refusal is reported as the connection
  // space's.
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
  // Set at once, so that the destructor closes the handle whatever happens next.
  profile->open_ = true;
  profile->fileSize_ = uint64_t(st.st_size);

  uint8_t h[kHeaderBytes] = {};
  SDKCMGetProfileHeader(&profile->handle_, h);
  ProfileHeader &hd = profile->header_;
  hd.size = host32(h + 0);
  hd.cmm = host32(h + 4);
  hd.version = host32(h + 8);
  hd.deviceClass = host32(h + 12);
  hd.colorSpace = host32(h + 16);
  hd.connectionSpace = host32(h + 20);
  for (int k = 0; k < 6; ++k) hd.date[size_t(k)] = host16(h + 24 + 2 * k);
  hd.magic = host32(h + 36);
  hd.platform = host32(h + 40);
  hd.flags = host32(h + 44);
  hd.manufacturer = host32(h + 48);
  hd.model = host32(h + 52);
  // The first word is the high half of the 64-bit number.
  hd.attributes = uint64_t(host32(h + 56)) << 32 | host32(h + 60);
  hd.intent = host32(h + 64);
  for (int k = 0; k < 3; ++k)
    hd.illuminant[size_t(k)] = s15Fixed16(host32(h + 68 + 4 * k));
  hd.creator = host32(h + 80);

  uint32_t count = 0;
  // Called first without a buffer for the count alone, then again to fill a table of that size: 4
  // bytes of count and 12 for each entry, so 10 tags take 124 bytes.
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
    // The first four bytes of a tag name its type. When they cannot be read in full, the entry is
    // still listed, with its type left as constructed.
    if (SDKCMGetPartialProfileElement(&profile->handle_, tag.signature, 0,
                                      &size, type) == 0 &&
        size == 4)
      tag.type = be32(type);
    profile->tags_.push_back(tag);
  }
  return Status::Ok();
}

// The first call, with no buffer, asks for the size; the second fetches the bytes. A size beyond
// the file is cut down before memory is reserved, so a damaged entry cannot ask for gigabytes. The
// result may therefore be shorter than the tag table says, and an empty tag still returns true.
bool Profile::ReadTag(uint32_t signature, std::vector<uint8_t> *bytes) {
  uint32_t size = 0;
  if (SDKCMGetPartialProfileElement(&handle_, signature, 0, &size, nullptr) !=
      0)
    return false;
  // A read ends at the end of the file: no more than the file holds.
  const uint64_t room = size < fileSize_ ? size : fileSize_;
  bytes->assign(size_t(room), 0);
  uint32_t got = uint32_t(room);
  if (room > 0)
    SDKCMGetPartialProfileElement(&handle_, signature, 0, &got, bytes->data());
  bytes->resize(got);
  return true;
}

// False means Lab, as Open accepts no third connection space.
bool Profile::SpeaksXYZ() const {
  return header_.connectionSpace == SignatureOf("XYZ ");
}

// The pointer is into tags_ and holds only while that list is unchanged; null means the tag is
// absent.
const TagEntry *Profile::Entry(uint32_t signature) const {
  // The first entry of a signature is the one the library reads.
  for (const auto &t : tags_)
    if (t.signature == signature) return &t;
  return nullptr;
}

// Stricter than ReadTag: the entry's place in the file must pass first, so a tag that runs past
// the end is refused, not cut short. On a refusal `bytes` is left as it was.
RuleReason Profile::LoadWholeTag(uint32_t signature,
                                 std::vector<uint8_t> *bytes) {
  const TagEntry *entry = Entry(signature);
  if (!entry) return RuleReason::kTagAbsent;
  const RuleReason place = CheckTagPlace(entry->offset, entry->size, fileSize_);
  if (place != RuleReason::kAccepted) return place;
  ReadTag(signature, bytes);
  return RuleReason::kAccepted;
}

// Returns the first problem as text, or an empty string when the tags will do. Each channel's
// colorant is checked before its curve, and the loop ends at the first failure.
std::string Profile::MatrixTrcProblem(bool source, bool precise) {
  double matrix[9] = {};
  std::string problem;
  for (int c = 0; c < kMatrixTrcChannels && problem.empty(); ++c) {
    const uint32_t colorantSig = ColorantTagSig(c);
    std::vector<uint8_t> colorant;
    RuleReason reason = ReadTag(colorantSig, &colorant)
                            ? CheckColorantTag(uint32_t(colorant.size()))
                            : RuleReason::kTagAbsent;
    // Must leave here: the size check is what makes the reads of three numbers below stay inside
    // the bytes.
    if (reason != RuleReason::kAccepted) {
      problem = ruleText(colorantSig, reason);
      break;
    }
    // Channels are columns and X, Y, Z are rows, so the Y of channel 1 goes to matrix[4].
    for (int k = 0; k < 3; ++k)
      matrix[3 * k + c] =
          s15Fixed16(be32(colorant.data() + kXyzNumbersOffset + 4 * size_t(k)));
    const uint32_t curveSig = CurveTagSig(c);
    std::vector<uint8_t> curve;
    reason = LoadWholeTag(curveSig, &curve);
    CurveLayout layout;
    if (reason == RuleReason::kAccepted)
      reason = CheckCurveTag(curve.data(), uint32_t(curve.size()), &layout);
    if (reason != RuleReason::kAccepted) problem = ruleText(curveSig, reason);
  }
  // Only a destination's matrix is judged, since going from the connection space to the device
  // takes its inverse. The precise rule and the ordinary one differ, hence the flag.
  if (problem.empty() && !source) {
    const RuleReason reason = precise ? CheckPreciseDestinationMatrix(matrix)
                                      : CheckDestinationMatrix(matrix);
    if (reason != RuleReason::kAccepted)
      problem = std::string("its colorant matrix ") + RuleText(reason);
  }
  return problem;
}

// A table tag that is absent, misplaced or of a kind that falls back leads on to the matrix/TRC
// tags; any other outcome of the table check is final, even a refusal.
SideVerdict Profile::Side(int intent, bool source) {
  SideVerdict v;
  const ProfileSide side =
      source ? ProfileSide::kSource : ProfileSide::kDestination;
  const uint32_t sig = IntentTagSig(side, intent);

  // The lookup-table tag first, as the library reads it.
  std::vector<uint8_t> tag;
  RuleReason reason = LoadWholeTag(sig, &tag);
  if (reason == RuleReason::kAccepted) {
    LutLayout layout;
    reason = CheckLutTag(tag.data(), uint32_t(tag.size()), &layout);
    if (!LutTagFallsBack(reason)) {
      // A whole table decides the side: it is used as it stands, or the side
      // is refused.
      v.transform = layout.lut16 ? "lut16" : "lut8";
      v.tag = SignatureText(sig);
      v.table = true;
      v.inChannels = int(layout.inChannels);
      v.outChannels = int(layout.outChannels);
      v.gridPoints = int(layout.gridPoints);
      // The shape is tested only when the tag itself passed, so the reason reported is the first
      // one found.
      if (reason == RuleReason::kAccepted)
        reason = CheckSideShape(side, true, layout.inChannels,
                                layout.outChannels, layout.gridPoints);
      if (reason == RuleReason::kAccepted)
        v.usable = true;
      else
        v.reason = v.tag + ", a " + v.transform + " of " +
                   std::to_string(v.inChannels) + " to " +
                   std::to_string(v.outChannels) + " channels, " +
                   RuleText(reason);
      return v;
    }
  }
  // Kept even when the matrix/TRC tags then serve, so that the verdict says why the table was
  // passed over.
  v.note = ruleText(sig, reason);

  // Then the matrix/TRC tags of an RGB profile, in the library's order.
  const std::string problem = MatrixTrcProblem(source, false);
  if (!problem.empty()) {
    v.reason = v.note + ", and no matrix/TRC: " + problem;
    return v;
  }
  return matrixTrcSide(v);
}

// Unlike Side, this picks the tag by presence alone. Once a tag is picked, a fault in it refuses
// the side, and the matrix/TRC tags are tried only when there is no tag to pick.
SideVerdict Profile::PreciseSide(int intent, bool source) {
  SideVerdict v;
  const ProfileSide side =
      source ? ProfileSide::kSource : ProfileSide::kDestination;
  const uint32_t space = header_.colorSpace;
  // The number of device channels the tag must have, checked at the end; 0 marks a colour space
  // that is refused.
  const int device =
      space == SignatureOf("CMYK")                                   ? 4
      : space == SignatureOf("RGB ") || space == SignatureOf("Lab ") ? 3
                                                                     : 0;
  if (device == 0) {
    v.reason =
        "a precise world takes RGB, CMYK or Lab data, not " + SpaceName(space);
    return v;
  }
  bool present[kIntentTagCount];
  for (int k = 0; k < kIntentTagCount; ++k)
    present[k] = Entry(IntentTagSig(side, k)) != nullptr;
  const int index = PreciseTagIndex(present, intent);
  if (index < 0) {
    const uint32_t own = IntentTagSig(side, intent),
                   zero = IntentTagSig(side, 0);
    // When the intent's own tag is the 0 tag, it is named once, not twice.
    v.note = own == zero ? SignatureText(zero) + " is not in the profile"
                         : SignatureText(own) + " and " + SignatureText(zero) +
                               " are not in the profile";
    // For data other than RGB the fixed text makes `problem` non-empty, which sends the side to
    // the refusal below.
    const std::string problem = space == SignatureOf("RGB ")
                                    ? MatrixTrcProblem(source, true)
                                    : "matrix/TRC is for RGB data";
    if (!problem.empty()) {
      v.reason = v.note + ", and no matrix/TRC: " + problem;
      return v;
    }
    return matrixTrcSide(v);
  }

  // The intent's tag, or the 0 tag in its place; either decides the side.
  const uint32_t sig = IntentTagSig(side, index);
  v.tag = SignatureText(sig);
  v.table = true;
  if (sig != IntentTagSig(side, intent))
    v.note = SignatureText(IntentTagSig(side, intent)) +
             " is not in the profile, " + v.tag + " read in its place";
  std::vector<uint8_t> tag;
  RuleReason reason = LoadWholeTag(sig, &tag);
  if (reason != RuleReason::kAccepted) {
    v.reason = ruleText(sig, reason);
    return v;
  }
  const uint32_t type = tag.size() >= 4 ? be32(tag.data()) : 0;
  const uint32_t tagSize = uint32_t(tag.size());
  if (type == SignatureOf("mft2") || type == SignatureOf("mft1")) {
    LutLayout layout;
    reason = CheckLutTag(tag.data(), tagSize, &layout);
    // The layout is copied before `reason` is looked at, so a refused verdict also carries what
    // was read of the table.
    v.transform = layout.lut16 ? "lut16" : "lut8";
    v.inChannels = int(layout.inChannels);
    v.outChannels = int(layout.outChannels);
    v.gridPoints = int(layout.gridPoints);
  } else if (type == SignatureOf(source ? "mAB " : "mBA ")) {
    LutABLayout layout;
    reason = CheckLutABTag(tag.data(), tagSize, &layout);
    v.transform = source ? "lutAtoB" : "lutBtoA";
    v.inChannels = int(layout.inChannels);
    v.outChannels = int(layout.outChannels);
    // Without a grid this is 0. The grid may have a different number of points along each input,
    // and only the first is reported.
    v.gridPoints = layout.clut ? int(layout.clutPoints[0]) : 0;
  } else {
    v.reason = v.tag + " is of type " + quoted(type) + ", which a precise " +
               (source ? "source" : "destination") + " does not read";
    return v;
  }
  if (reason != RuleReason::kAccepted) {
    v.reason = v.tag + ", a " + v.transform + ", " + RuleText(reason);
    return v;
  }
  // A source tag runs from device to connection space and a destination tag the other way, so the
  // two ends swap: CMYK needs 4 to 3 as a source and 3 to 4 as a destination.
  const int deviceSide = source ? v.inChannels : v.outChannels;
  const int pcsSide = source ? v.outChannels : v.inChannels;
  if (deviceSide != device || pcsSide != 3) {
    v.reason = v.tag + ", a " + v.transform + " of " +
               std::to_string(v.inChannels) + " to " +
               std::to_string(v.outChannels) + " channels, does not map the " +
               std::to_string(device) + " channels of " + SpaceName(space) +
               " data " + (source ? "to" : "from") +
               " the 3 of the connection space";
    return v;
  }
  v.usable = true;
  return v;
}

// Returns an empty string when the two sides can be joined. One reason is laid to the source; any
// other is laid to the destination.
std::string ConnectionProblem(const SideVerdict &source, bool sourceXYZ,
                              const SideVerdict &destination,
                              bool destinationXYZ) {
  const RuleReason reason =
      CheckConnection(source.table, connectionSignature(sourceXYZ),
                      destination.table, connectionSignature(destinationXYZ));
  if (reason == RuleReason::kAccepted) return std::string();
  if (reason == RuleReason::kXYZSourceMeetsLab)
    return "the source's " + source.transform + " " + RuleText(reason);
  return "the destination's " + destination.transform + " " + RuleText(reason);
}

std::string Description(Profile &profile) {
  std::vector<uint8_t> tag;
  // Twelve bytes reach to the end of the count at offset 8, which is read below; an absent or
  // shorter tag gives an empty description.
  if (!profile.ReadTag(SignatureOf("desc"), &tag) || tag.size() < 12)
    return std::string();
  const uint32_t type = be32(tag.data());
  std::string text;
  if (type == SignatureOf("desc")) {
    const uint32_t n = be32(tag.data() + 8);
    // Stops at the stated count, at a zero byte or at the end of the tag, whichever comes first,
    // so a count that is too large does no harm.
    for (uint32_t k = 0; k < n && 12 + k < tag.size(); ++k) {
      const char c = char(tag[12 + k]);
      if (c == '\0') break;
      text += c;
    }
  } else if (type == SignatureOf("mluc") && tag.size() >= 28) {
    // The first record, UTF-16BE; characters beyond ASCII shown as '?'.
    const uint32_t length = be32(tag.data() + 20);
    // The offset counts from the start of the tag. It is added in 64 bits below, so that a huge
    // value cannot wrap round and pass the bound. A length of 10 gives five characters, at k = 0
    // to 8.
    const uint32_t offset = be32(tag.data() + 24);
    for (uint32_t k = 0;
         k + 1 < length && uint64_t(offset) + k + 1 < tag.size(); k += 2) {
      const uint16_t c = be16(tag.data() + offset + k);
      if (c == 0) break;
      text += c < 128 ? char(c) : '?';
    }
  }
  return text;
}

}  // namespace tcmatch
