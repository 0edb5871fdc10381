// EXIF's first IFD, which holds the fields that JPEG, PNG and TIFF share:
// Orientation and the resolution. Read by offsets from the block's own byte
// order; every offset is checked against the block's size.
#include <cstdint>
#include <vector>

#include "image_formats.h"

namespace tcmatch {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kXResolutionTag = 0x011A;
constexpr uint16_t kYResolutionTag = 0x011B;
constexpr uint16_t kResolutionUnitTag = 0x0128;
constexpr uint16_t kShortType = 3;
constexpr uint16_t kRationalType = 5;
constexpr size_t kEntryBytes = 12;

class Ifd0 {
 public:
  explicit Ifd0(const std::vector<uint8_t> &block) : b_(block) {
    if (b_.size() < 8) return;
    if (b_[0] == 'I' && b_[1] == 'I')
      little_ = true;
    else if (b_[0] != 'M' || b_[1] != 'M')
      return;
    if (u16(2) != 42) return;
    const uint32_t ifd = u32(4);
    if (ifd > b_.size() || b_.size() - ifd < 2) return;
    count_ = u16(ifd);
    entries_ = ifd + 2;
    if ((b_.size() - entries_) / kEntryBytes < count_) count_ = 0;
  }

  // The entry of `tag` with `type`: the offset of its value field, or 0.
  size_t Find(uint16_t tag, uint16_t type) const {
    for (size_t k = 0; k < count_; ++k) {
      const size_t e = entries_ + k * kEntryBytes;
      if (u16(e) == tag && u16(e + 2) == type && u32(e + 4) >= 1) return e + 8;
    }
    return 0;
  }
  int Short(uint16_t tag) const {
    const size_t v = Find(tag, kShortType);
    return v ? int(u16(v)) : 0;
  }
  double Rational(uint16_t tag) const {
    const size_t v = Find(tag, kRationalType);
    if (!v) return 0;
    const uint32_t at = u32(v);
    if (at > b_.size() || b_.size() - at < 8) return 0;
    const uint32_t den = u32(at + 4);
    return den ? double(u32(at)) / den : 0;
  }

 private:
  uint16_t u16(size_t at) const {
    return little_ ? uint16_t(b_[at] | b_[at + 1] << 8)
                   : uint16_t(b_[at] << 8 | b_[at + 1]);
  }
  uint32_t u32(size_t at) const {
    return little_ ? uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 |
                         uint32_t(b_[at + 2]) << 16 | uint32_t(b_[at + 3]) << 24
                   : uint32_t(b_[at]) << 24 | uint32_t(b_[at + 1]) << 16 |
                         uint32_t(b_[at + 2]) << 8 | uint32_t(b_[at + 3]);
  }

  const std::vector<uint8_t> &b_;
  bool little_ = false;
  size_t count_ = 0;
  size_t entries_ = 0;
};

}  // namespace

int ExifOrientation(const std::vector<uint8_t> &exif) {
  const int o = Ifd0(exif).Short(kOrientationTag);
  return o >= 1 && o <= 8 ? o : 0;
}

bool ExifResolution(const std::vector<uint8_t> &exif, Metadata *metadata) {
  const Ifd0 ifd(exif);
  const double x = ifd.Rational(kXResolutionTag);
  const double y = ifd.Rational(kYResolutionTag);
  if (x <= 0 || y <= 0) return false;
  metadata->xResolution = x;
  metadata->yResolution = y;
  // EXIF's default unit is the inch.
  const int unit = ifd.Short(kResolutionUnitTag);
  metadata->unit = unit == 3   ? ResolutionUnit::Centimetre
                   : unit == 1 ? ResolutionUnit::None
                               : ResolutionUnit::Inch;
  return true;
}

std::vector<uint8_t> OrientationExif(int orientation) {
  // Big-endian header, IFD0 at 8 with one SHORT entry, no next IFD.
  return {'M',
          'M',
          0,
          42,
          0,
          0,
          0,
          8,
          0,
          1,
          uint8_t(kOrientationTag >> 8),
          uint8_t(kOrientationTag & 0xFF),
          0,
          kShortType,
          0,
          0,
          0,
          1,
          0,
          uint8_t(orientation),
          0,
          0,
          0,
          0,
          0,
          0};
}

std::vector<uint8_t> ExifToWrite(const Metadata &metadata) {
  if (!metadata.exif.empty()) return metadata.exif;
  if (metadata.orientation > 1) return OrientationExif(metadata.orientation);
  return {};
}

}  // namespace tcmatch
