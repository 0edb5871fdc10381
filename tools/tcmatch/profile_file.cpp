#include "profile_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tcmatch {

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr uint32_t kMagic = 0x61637370;  // 'acsp'

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         uint32_t(p[3]);
}
uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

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

double s15Fixed16(uint32_t v) { return int32_t(v) / 65536.0; }

bool acceptedSpace(uint32_t s) {
  return s == SignatureOf("RGB ") || s == SignatureOf("CMYK") ||
         s == SignatureOf("Lab ");
}
bool acceptedConnection(uint32_t s) {
  return s == SignatureOf("XYZ ") || s == SignatureOf("Lab ");
}

std::string quoted(uint32_t sig) { return "'" + SignatureText(sig) + "'"; }

// The same pivoting as the library's matrix inversion: none, so a zero on the
// diagonal on the way refuses the matrix even when it is invertible.
bool invertible(double *m) {
  for (int k = 0; k < 3; ++k) {
    double *row = m + 3 * k;
    const double p = row[k];
    if (p == 0.0 || !std::isfinite(p)) return false;
    for (int j = 0; j < 3; ++j) row[j] = row[j] / p;
    row[k] = 1.0 / p;
    for (int i = 0; i < 3; ++i) {
      if (i == k) continue;
      double *other = m + 3 * i;
      const double f = other[k];
      for (int j = 0; j < 3; ++j) {
        if (j == k)
          other[k] = -f / p;
        else
          other[j] = other[j] - row[j] * f;
      }
    }
  }
  return true;
}

const char *kA2B[4] = {"A2B0", "A2B1", "A2B2", "A2B1"};
const char *kB2A[4] = {"B2A0", "B2A1", "B2A2", "B2A1"};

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
  std::snprintf(text, sizeof text, "%u.%u.%u", unsigned(v >> 24),
                unsigned((v >> 20) & 0xF), unsigned((v >> 16) & 0xF));
  return text;
}

Profile::~Profile() {
  if (open_) SDKCMCloseProfile(&handle_);
}

Status Profile::Open(const std::string &path, const std::string &label,
                     Profile *profile) {
  profile->label_ = label;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return Status::Fail(label + ": " + std::strerror(errno));
  struct stat st;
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
  if (!acceptedSpace(space))
    return Status::Fail(label + ": a profile for " + SpaceName(space) +
                        " data; the library takes RGB, CMYK and Lab "
                        "profiles");
  if (!acceptedConnection(pcs))
    return Status::Fail(label + ": connection space " + quoted(pcs) +
                        " is neither XYZ nor Lab");
  if (SDKCMOpenProfile(path.c_str(), &profile->handle_) != 0)
    return Status::Fail(label +
                        ": the library cannot open this profile "
                        "(its tag table is unreadable)");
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
  hd.attributes = uint64_t(host32(h + 56)) << 32 | host32(h + 60);
  hd.intent = host32(h + 64);
  for (int k = 0; k < 3; ++k)
    hd.illuminant[size_t(k)] = s15Fixed16(host32(h + 68 + 4 * k));
  hd.creator = host32(h + 80);

  uint32_t count = 0;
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
    if (SDKCMGetPartialProfileElement(&profile->handle_, tag.signature, 0,
                                      &size, type) == 0 &&
        size == 4)
      tag.type = be32(type);
    profile->tags_.push_back(tag);
  }
  return Status::Ok();
}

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

bool Profile::SpeaksXYZ() const {
  return header_.connectionSpace == SignatureOf("XYZ ");
}

SideVerdict Profile::Side(int intent, bool source) {
  SideVerdict v;
  const char *tagName = source ? kA2B[intent] : kB2A[intent];
  const uint32_t sig = SignatureOf(tagName);
  const TagEntry *entry = nullptr;
  for (const auto &t : tags_)
    if (t.signature == sig) {
      entry = &t;
      break;
    }

  // The lookup-table tag first, as the library reads it.
  std::string passed;
  if (!entry) {
    passed = std::string("no ") + tagName + " tag";
  } else if (entry->size == 0 || entry->size > fileSize_ ||
             uint64_t(entry->offset) + entry->size > fileSize_) {
    passed = std::string(tagName) + " runs past the end of the file";
  } else {
    std::vector<uint8_t> tag;
    ReadTag(sig, &tag);
    const uint32_t type = tag.size() >= 4 ? be32(tag.data()) : 0;
    const bool lut16 = type == SignatureOf("mft2");
    const bool lut8 = type == SignatureOf("mft1");
    if (!lut16 && !lut8) {
      passed = std::string(tagName) + " is of type " + quoted(type) +
               ", not lut16 or lut8";
    } else if (tag.size() < (lut16 ? 52u : 48u)) {
      passed = std::string(tagName) + " is too short";
    } else {
      const uint32_t in = tag[8], out = tag[9], grid = tag[10];
      uint32_t inEntries = 256, outEntries = 256;
      if (lut16) {
        inEntries = be16(tag.data() + 48);
        outEntries = be16(tag.data() + 50);
      }
      const uint64_t entryBytes = lut16 ? 2 : 1;
      uint64_t clut = out;
      for (uint32_t i = 0; i < in && i < 8; ++i) clut *= grid;
      const uint64_t end = (lut16 ? 52u : 48u) + entryBytes * in * inEntries +
                           entryBytes * clut + entryBytes * out * outEntries;
      if (in < 1 || in > 4 || out < 1 || out > 4)
        passed = std::string(tagName) + " has " + std::to_string(in) +
                 " inputs and " + std::to_string(out) +
                 " outputs (1 to 4 are read)";
      else if (grid < 2)
        passed = std::string(tagName) + " has a grid of " +
                 std::to_string(grid) + " points";
      else if (lut16 && (inEntries < 2 || inEntries > 4096 || outEntries < 2 ||
                         outEntries > 4096))
        passed = std::string(tagName) + " has curve tables of " +
                 std::to_string(inEntries) + " and " +
                 std::to_string(outEntries) + " entries (2 to 4096 are read)";
      else if (end > tag.size())
        passed = std::string(tagName) + " declares more data than it holds";
      else {
        v.transform = lut16 ? "lut16" : "lut8";
        v.tag = tagName;
        v.table = true;
        v.inChannels = int(in);
        v.outChannels = int(out);
        v.gridPoints = int(grid);
        // A readable table is used as it stands: a channel count that a
        // world cannot hold refuses the side rather than falling back.
        const bool fits = source ? ((in == 3 || in == 4) && out == 3)
                                 : (in == 3 && (out == 3 || out == 4));
        if (fits) {
          v.usable = true;
        } else {
          v.reason = std::string(tagName) + " is a " + v.transform + " of " +
                     std::to_string(in) + " to " + std::to_string(out) +
                     " channels; a " + (source ? "source" : "destination") +
                     " table must map " +
                     (source ? "3 or 4 channels to 3" : "3 channels to 3 or 4");
        }
        return v;
      }
    }
  }
  v.note = passed;

  // Then the matrix/TRC tags of an RGB profile.
  static const char *kColorant[3] = {"rXYZ", "gXYZ", "bXYZ"};
  static const char *kCurve[3] = {"rTRC", "gTRC", "bTRC"};
  double matrix[9] = {};
  std::string problem;
  for (int c = 0; c < 3 && problem.empty(); ++c) {
    std::vector<uint8_t> colorant;
    if (!ReadTag(SignatureOf(kColorant[c]), &colorant)) {
      problem = std::string("no ") + kColorant[c] + " tag";
      break;
    }
    if (colorant.size() < 20) {
      problem = std::string(kColorant[c]) + " is too short";
      break;
    }
    for (int k = 0; k < 3; ++k)
      matrix[3 * k + c] = s15Fixed16(be32(colorant.data() + 8 + 4 * k));
    const uint32_t curveSig = SignatureOf(kCurve[c]);
    const TagEntry *curveEntry = nullptr;
    for (const auto &t : tags_)
      if (t.signature == curveSig) {
        curveEntry = &t;
        break;
      }
    if (!curveEntry) {
      problem = std::string("no ") + kCurve[c] + " tag";
      break;
    }
    if (curveEntry->size == 0 || curveEntry->size > fileSize_ ||
        uint64_t(curveEntry->offset) + curveEntry->size > fileSize_) {
      problem = std::string(kCurve[c]) + " runs past the end of the file";
      break;
    }
    std::vector<uint8_t> curve;
    ReadTag(curveSig, &curve);
    const uint32_t type = curve.size() >= 4 ? be32(curve.data()) : 0;
    if (curve.size() < 12) {
      problem = std::string(kCurve[c]) + " is too short";
    } else if (type == SignatureOf("curv")) {
      if (12 + 2 * uint64_t(be32(curve.data() + 8)) > curve.size())
        problem =
            std::string(kCurve[c]) + " declares more entries than it holds";
    } else if (type == SignatureOf("para")) {
      static const int kParams[5] = {1, 3, 4, 5, 7};
      const int function = be16(curve.data() + 8);
      if (function >= 5)
        problem = std::string(kCurve[c]) + " is a parametric curve of type " +
                  std::to_string(function) + " (0 to 4 are read)";
      else if (12 + 4 * uint64_t(kParams[function]) > curve.size())
        problem = std::string(kCurve[c]) + " is too short";
    } else {
      problem = std::string(kCurve[c]) + " is of type " + quoted(type) +
                ", not curv or para";
    }
  }
  if (problem.empty() && !source && !invertible(matrix))
    problem = "its colorant matrix cannot be inverted";
  if (!problem.empty()) {
    v.reason = passed + ", and no matrix/TRC: " + problem;
    return v;
  }
  v.usable = true;
  v.transform = "matrix/TRC";
  v.tag = "rXYZ gXYZ bXYZ rTRC gTRC bTRC";
  v.inChannels = 3;
  v.outChannels = 3;
  return v;
}

std::string ConnectionProblem(const SideVerdict &source, bool sourceXYZ,
                              const SideVerdict &destination,
                              bool destinationXYZ) {
  // Tables hand over their connection-space bytes as they stand, and the
  // matrix/TRC side speaks the 8-bit Lab encoding: an XYZ table meets only
  // another XYZ table.
  const bool a = source.table && sourceXYZ;
  const bool b = destination.table && destinationXYZ;
  if (a == b) return std::string();
  if (a)
    return std::string("the source's ") + source.transform +
           " gives XYZ, the destination's " + destination.transform +
           " takes Lab; the connection spaces do not meet";
  return std::string("the destination's ") + destination.transform +
         " takes XYZ, the source's " + source.transform +
         " gives Lab; the connection spaces do not meet";
}

std::string Description(Profile &profile) {
  std::vector<uint8_t> tag;
  if (!profile.ReadTag(SignatureOf("desc"), &tag) || tag.size() < 12)
    return std::string();
  const uint32_t type = be32(tag.data());
  std::string text;
  if (type == SignatureOf("desc")) {
    const uint32_t n = be32(tag.data() + 8);
    for (uint32_t k = 0; k < n && 12 + k < tag.size(); ++k) {
      const char c = char(tag[12 + k]);
      if (c == '\0') break;
      text += c;
    }
  } else if (type == SignatureOf("mluc") && tag.size() >= 28) {
    // The first record, UTF-16BE; characters beyond ASCII shown as '?'.
    const uint32_t length = be32(tag.data() + 20);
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
