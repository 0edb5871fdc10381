#include "gray_profile.h"

#include <algorithm>
#include <cmath>

#include "host_common.h"
#include "profile_bytes.h"

namespace tcmatch {

namespace {

using host::SignatureOf;

constexpr size_t kVersionOffset = 8;
constexpr size_t kClassOffset = 12;
constexpr size_t kProfileIdOffset = 84;
constexpr size_t kProfileIdBytes = 16;
constexpr size_t kXyzTagBytes = 20;     // 'XYZ ', 4 reserved, three s15Fixed16
constexpr size_t kCurveHeadBytes = 12;  // 'curv', 4 reserved, the count
constexpr int kLabCurveEntries = 4096;

// The D50 connection white, in s15Fixed16, where a header gives none.
constexpr int32_t kD50[3] = {0xF6D6, 0x10000, 0xD32D};

// The split of the white into three colorants (any split sums to it; these
// are the Bradford-adapted sRGB primaries, which keep the matrix well
// conditioned); blue is the white less red and green, so that the three sum
// to it exactly in s15Fixed16.
constexpr double kRed[3] = {0.4360747, 0.2225045, 0.0139322};
constexpr double kGreen[3] = {0.3850649, 0.7168786, 0.0971045};

int32_t s15(double v) { return int32_t(std::lround(v * 65536.0)); }

void appendBE32(std::vector<uint8_t> *b, uint32_t v) {
  uint8_t p[4];
  WriteBE32(p, v);
  b->insert(b->end(), p, p + 4);
}

std::vector<uint8_t> xyzTag(const int32_t xyz[3]) {
  std::vector<uint8_t> t;
  appendBE32(&t, SignatureOf("XYZ "));
  appendBE32(&t, 0);
  for (int k = 0; k < 3; ++k) appendBE32(&t, uint32_t(xyz[k]));
  return t;
}

double s15Value(const uint8_t *p) { return int32_t(ReadBE32(p)) / 65536.0; }

// The value (0 to 1) of a 'curv' or 'para' tag at x (0 to 1); false for a
// tag that is neither, or is cut short.
bool evaluateCurve(const uint8_t *tag, size_t size, double x, double *y) {
  if (size < kCurveHeadBytes) return false;
  const uint32_t type = ReadBE32(tag);
  if (type == SignatureOf("curv")) {
    const uint32_t n = ReadBE32(tag + 8);
    if (size - kCurveHeadBytes < uint64_t(n) * 2) return false;
    const uint8_t *v = tag + kCurveHeadBytes;
    if (n == 0) {
      *y = x;
    } else if (n == 1) {
      *y = std::pow(x, ReadBE16(v) / 256.0);  // u8Fixed8
    } else {
      const double at = x * (n - 1);
      const uint32_t i = std::min(uint32_t(at), n - 2);
      const double f = at - i;
      *y = (ReadBE16(v + 2 * i) * (1 - f) + ReadBE16(v + 2 * i + 2) * f) /
           65535.0;
    }
    return true;
  }
  if (type != SignatureOf("para") || size < kCurveHeadBytes) return false;
  // Function types 0 to 4 with 1, 3, 4, 5 and 7 parameters.
  static const int kParameters[] = {1, 3, 4, 5, 7};
  const uint16_t kind = ReadBE16(tag + 8);
  if (kind > 4 || size < kCurveHeadBytes + 4 * size_t(kParameters[kind]))
    return false;
  double p[7] = {};
  for (int k = 0; k < kParameters[kind]; ++k)
    p[k] = s15Value(tag + kCurveHeadBytes + 4 * k);
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5],
               f = p[6];
  auto power = [g](double v) { return v > 0 ? std::pow(v, g) : 0.0; };
  switch (kind) {
    case 0:
      *y = power(x);
      break;
    case 1:
      *y = x >= -b / a ? power(a * x + b) : 0;
      break;
    case 2:
      *y = x >= -b / a ? power(a * x + b) + c : c;
      break;
    case 3:
      *y = x >= d ? power(a * x + b) : c * x;
      break;
    default:
      *y = x >= d ? power(a * x + b) + e : c * x + f;
      break;
  }
  *y = std::clamp(*y, 0.0, 1.0);
  return true;
}

// A 'curv' table of the Y (relative to white) of the L* that a Lab gray
// profile's curve gives.
bool labCurveAsY(const uint8_t *tag, size_t size, std::vector<uint8_t> *out) {
  out->clear();
  appendBE32(out, SignatureOf("curv"));
  appendBE32(out, 0);
  appendBE32(out, kLabCurveEntries);
  for (int k = 0; k < kLabCurveEntries; ++k) {
    double l = 0;
    if (!evaluateCurve(tag, size, double(k) / (kLabCurveEntries - 1), &l))
      return false;
    const double lstar = 100.0 * l;
    // CIE 1976: the inverse of L* = 116 f(Y) - 16.
    const double fy = (lstar + 16.0) / 116.0;
    const double y = fy > 6.0 / 29.0 ? fy * fy * fy : (lstar * 27.0 / 24389.0);
    const long v = std::lround(std::clamp(y, 0.0, 1.0) * 65535.0);
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
  }
  return true;
}

}  // namespace

bool IsGrayProfile(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= kIccHeaderBytes &&
         ReadBE32(bytes.data() + kIccMagicOffset) == kIccMagic &&
         ReadBE32(bytes.data() + kIccColorSpaceOffset) == kGraySpace;
}

Status GrayProfileAsRgb(const std::vector<uint8_t> &gray,
                        const std::string &label, std::vector<uint8_t> *rgb) {
  const std::string damage = ProfileDamage(gray);
  if (!damage.empty())
    return Status::Fail(label + ": damaged profile: " + damage);
  IccTag trc;
  if (!FindIccTag(gray, SignatureOf("kTRC"), &trc) || trc.size < 12)
    return Status::Fail(label +
                        ": a gray profile without a gray curve (kTRC); "
                        "tcmatch matches gray images through that curve");
  const uint8_t *curve = gray.data() + trc.offset;
  const uint32_t type = ReadBE32(curve);
  if (type != SignatureOf("curv") && type != SignatureOf("para"))
    return Status::Fail(label + ": its gray curve (kTRC) is of type '" +
                        host::SignatureText(type) +
                        "', neither 'curv' nor 'para'");
  std::vector<uint8_t> curveTag(curve, curve + trc.size);
  const uint32_t pcs = ReadBE32(gray.data() + kIccConnectionSpaceOffset);
  if (pcs == SignatureOf("Lab ")) {
    if (!labCurveAsY(curve, trc.size, &curveTag))
      return Status::Fail(label + ": its gray curve (kTRC) is cut short");
  } else if (pcs != SignatureOf("XYZ ")) {
    return Status::Fail(label + ": connection space '" +
                        host::SignatureText(pcs) + "' is neither XYZ nor Lab");
  }

  int32_t white[3];
  for (int k = 0; k < 3; ++k)
    white[k] = int32_t(ReadBE32(gray.data() + kIccIlluminantOffset + 4 * k));
  if (white[1] <= 0) std::copy(kD50, kD50 + 3, white);
  int32_t red[3], green[3], blue[3];
  for (int k = 0; k < 3; ++k) {
    red[k] = s15(kRed[k]);
    green[k] = s15(kGreen[k]);
    blue[k] = white[k] - red[k] - green[k];
  }

  // The tags in order; the three curves share one copy of the data.
  struct Tag {
    const char *signature;
    std::vector<uint8_t> data;
    int sharesWith;  // index of the tag whose data it uses, or -1
  };
  std::vector<Tag> tags = {{"rXYZ", xyzTag(red), -1},
                           {"gXYZ", xyzTag(green), -1},
                           {"bXYZ", xyzTag(blue), -1},
                           {"rTRC", curveTag, -1},
                           {"gTRC", {}, 3},
                           {"bTRC", {}, 3}};
  // The white and black points and the adaptation, for absolute
  // colorimetric and black point compensation, as the gray profile has
  // them.
  for (const char *sig : {"wtpt", "bkpt", "chad"}) {
    IccTag t;
    if (FindIccTag(gray, SignatureOf(sig), &t))
      tags.push_back({sig,
                      std::vector<uint8_t>(gray.data() + t.offset,
                                           gray.data() + t.offset + t.size),
                      -1});
  }

  std::vector<uint8_t> &out = *rgb;
  out.assign(gray.begin(), gray.begin() + kIccHeaderBytes);
  WriteBE32(&out[kClassOffset], SignatureOf("mntr"));
  WriteBE32(&out[kIccColorSpaceOffset], host::kRgbSpace);
  WriteBE32(&out[kIccConnectionSpaceOffset], SignatureOf("XYZ "));
  // A v2 number for a 'curv' curve is right; 'para' needs version 4.
  if (type == SignatureOf("para") && out[kVersionOffset] < 4)
    out[kVersionOffset] = 4;
  std::fill(out.begin() + kProfileIdOffset,
            out.begin() + kProfileIdOffset + kProfileIdBytes, uint8_t(0));
  appendBE32(&out, uint32_t(tags.size()));
  const size_t tableAt = out.size();
  out.resize(out.size() + kIccTagEntryBytes * tags.size());
  std::vector<uint32_t> offsets(tags.size()), sizes(tags.size());
  for (size_t k = 0; k < tags.size(); ++k) {
    if (tags[k].sharesWith >= 0) {
      offsets[k] = offsets[size_t(tags[k].sharesWith)];
      sizes[k] = sizes[size_t(tags[k].sharesWith)];
      continue;
    }
    while (out.size() % 4) out.push_back(0);  // tags start on 4-byte bounds
    offsets[k] = uint32_t(out.size());
    sizes[k] = uint32_t(tags[k].data.size());
    out.insert(out.end(), tags[k].data.begin(), tags[k].data.end());
  }
  while (out.size() % 4) out.push_back(0);
  for (size_t k = 0; k < tags.size(); ++k) {
    uint8_t *e = &out[tableAt + kIccTagEntryBytes * k];
    WriteBE32(e, SignatureOf(tags[k].signature));
    WriteBE32(e + 4, offsets[k]);
    WriteBE32(e + 8, sizes[k]);
  }
  WriteBE32(&out[kIccSizeOffset], uint32_t(out.size()));
  return Status::Ok();
}

}  // namespace tcmatch
