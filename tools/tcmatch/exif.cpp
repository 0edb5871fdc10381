// EXIF's first IFD, which holds the fields that JPEG, PNG and TIFF share:
// Orientation and the resolution. Read by offsets from the block's own byte
// order; every offset is checked against the block's size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "image_formats.h"

namespace tcmatch {

namespace {

// Reads and builds EXIF blocks as byte vectors. On the way in, Ifd0 finds single values for
// orientation and resolution, or copies whole directories into ExifField lists. On the way out,
// MetadataIfd0 turns Metadata into such a list and BuildExif lays the lists out, linking the
// sub-directories from IFD0. A field's value stays in the byte order of its block, so fields that
// are copied must be written back in that same order; the `bigEndian` outputs exist to carry it
// from reader to writer.
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kXResolutionTag = 0x011A;
constexpr uint16_t kYResolutionTag = 0x011B;
constexpr uint16_t kResolutionUnitTag = 0x0128;
constexpr uint16_t kShortType = 3;
constexpr uint16_t kRationalType = 5;
constexpr size_t kEntryBytes = 12;
constexpr uint16_t kExifIfdTag = 0x8769;
constexpr uint16_t kGpsIfdTag = 0x8825;
constexpr uint16_t kInteropIfdTag = 0xA005;
constexpr uint16_t kAsciiType = 2;

// Holds a reference to the block, not a copy, so the vector must outlive the object. A header that
// fails a check leaves `entries_` at 0, and the lookups then report nothing found.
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
    // A directory that claims more entries than the block can hold is closed to Find, which loops
    // over `count_` with no further bounds check. `entries_` stays set, so ok() is still true and
    // Fields can recover the entries that are present.
    if ((b_.size() - entries_) / kEntryBytes < count_) count_ = 0;
  }

  // The entry of `tag` with `type`: the offset of its value field, or 0.
  size_t Find(uint16_t tag, uint16_t type) const {
    for (size_t k = 0; k < count_; ++k) {
      const size_t e = entries_ + k * kEntryBytes;
      // Entries start at offset 2 or later, so a hit is never 0 and 0 can stand for "not found".
      // The result points at the value field, which holds either the value or an offset to it.
      if (u16(e) == tag && u16(e + 2) == type && u32(e + 4) >= 1) return e + 8;
    }
    return 0;
  }
  bool ok() const { return entries_ != 0; }
  size_t start() const { return entries_ - 2; }
  bool big() const { return !little_; }
  // The entries of the IFD at `offset` of the same block, with their values.
  std::vector<ExifField> Fields(size_t offset) const {
    std::vector<ExifField> fields;
    if (offset > b_.size() || b_.size() - offset < 2) return fields;
    // The count is cut to the whole entries that fit: with 30 bytes left from `offset`, (30 - 2) /
    // 12 allows 2, whatever the block claims.
    const size_t count =
        std::min<size_t>(u16(offset), (b_.size() - offset - 2) / kEntryBytes);
    for (size_t k = 0; k < count; ++k) {
      const size_t e = offset + 2 + k * kEntryBytes;
      ExifField f;
      f.tag = u16(e);
      f.type = u16(e + 2);
      f.count = u32(e + 4);
      const size_t item = ExifTypeBytes(f.type);
      // Dividing instead of multiplying keeps a huge count from overflowing the size computed
      // next. Unknown types have item size 0 and are skipped here as well.
      if (item == 0 || f.count == 0 || f.count > b_.size() / item) continue;
      const size_t bytes = item * f.count;
      // Values of up to four bytes sit in the entry itself; longer ones are found through an
      // offset. Three SHORTs take 6 bytes and so are stored elsewhere, while two fit in place.
      const size_t at = bytes <= 4 ? e + 8 : u32(e + 8);
      if (at > b_.size() || b_.size() - at < bytes) continue;
      f.value.assign(b_.begin() + long(at), b_.begin() + long(at + bytes));
      fields.push_back(std::move(f));
    }
    return fields;
  }
  size_t Offset(uint16_t tag) const {
    const size_t v = Find(tag, 4);  // LONG
    return v ? u32(v) : 0;
  }
  int Short(uint16_t tag) const {
    const size_t v = Find(tag, kShortType);
    return v ? int(u16(v)) : 0;
  }
  // A missing tag, an offset out of range and a zero denominator all give 0, which ExifResolution
  // treats as no resolution.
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
  // Short gives 0 for a missing tag, and values outside 1 to 8 become 0 too, so 0 tells the caller
  // that no usable orientation was found.
  const int o = Ifd0(exif).Short(kOrientationTag);
  return o >= 1 && o <= 8 ? o : 0;
}

bool ExifResolution(const std::vector<uint8_t> &exif, Metadata *metadata) {
  const Ifd0 ifd(exif);
  const double x = ifd.Rational(kXResolutionTag);
  const double y = ifd.Rational(kYResolutionTag);
  // Both axes are needed; otherwise `metadata` is left as it was, including its unit.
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

size_t ExifTypeBytes(uint16_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

namespace {

constexpr uint16_t kLongType = 4;

// Stores numbers in the chosen byte order. u16 and u32 write into existing bytes and do not grow
// the vector, so callers size it first.
class Writer {
 public:
  explicit Writer(bool big) : big_(big) {}
  void u16(std::vector<uint8_t> &b, size_t at, uint32_t v) const {
    b[at] = uint8_t(big_ ? v >> 8 : v);
    b[at + 1] = uint8_t(big_ ? v : v >> 8);
  }
  void u32(std::vector<uint8_t> &b, size_t at, uint32_t v) const {
    for (int k = 0; k < 4; ++k)
      b[at + size_t(k)] = uint8_t(v >> (big_ ? 24 - 8 * k : 8 * k));
  }
  std::vector<uint8_t> short1(uint32_t v) const {
    std::vector<uint8_t> b(2);
    u16(b, 0, v);
    return b;
  }

 private:
  bool big_;
};

// Lays out one IFD at `at` (entries, next-IFD 0, then the values longer
// than four bytes), returning its end.
size_t writeIfd(std::vector<uint8_t> &b, size_t at,
                const std::vector<ExifField> &fields, const Writer &w) {
  // The directory takes 2 bytes for the count, 12 per entry and 4 for the next-IFD link. One entry
  // at offset 8 makes 18 bytes, so its long values start at 26. This size is even, so an even `at`
  // keeps the padded values on even offsets.
  const size_t entries = 2 + fields.size() * kEntryBytes + 4;
  size_t data = at + entries;
  size_t end = data;
  for (const ExifField &f : fields)
    if (f.value.size() > 4) end += f.value.size() + (f.value.size() & 1);
  // The added bytes are zero, which fills the unused end of short value fields and the padding
  // after odd-length values.
  b.resize(std::max(b.size(), end));
  w.u16(b, at, uint32_t(fields.size()));
  for (size_t k = 0; k < fields.size(); ++k) {
    const ExifField &f = fields[k];
    const size_t e = at + 2 + k * kEntryBytes;
    w.u16(b, e, f.tag);
    w.u16(b, e + 2, f.type);
    w.u32(b, e + 4, f.count);
    if (f.value.size() <= 4) {
      std::copy(f.value.begin(), f.value.end(), b.begin() + long(e + 8));
    } else {
      w.u32(b, e + 8, uint32_t(data));
      std::copy(f.value.begin(), f.value.end(), b.begin() + long(data));
      data += f.value.size() + (f.value.size() & 1);  // words start even
    }
  }
  w.u32(b, at + 2 + fields.size() * kEntryBytes, 0);
  return end;
}

}  // namespace

// The field values are copied as raw bytes, so they must already be in the order that `bigEndian`
// names; only the tags, types, counts and offsets are encoded here. An empty sub-directory gets
// neither a pointer nor any bytes.
std::vector<uint8_t> BuildExif(bool bigEndian, std::vector<ExifField> ifd0,
                               std::vector<ExifField> exifIfd,
                               std::vector<ExifField> gpsIfd) {
  const Writer w(bigEndian);
  auto byTag = [](const ExifField &a, const ExifField &b) {
    return a.tag < b.tag;
  };
  // The pointers to the sub-IFDs, set below once IFD0's size is known.
  for (const auto &[tag, fields] :
       {std::pair<uint16_t, const std::vector<ExifField> *>{kExifIfdTag,
                                                            &exifIfd},
        {kGpsIfdTag, &gpsIfd}}) {
    if (fields->empty()) continue;
    ExifField pointer;
    pointer.tag = tag;
    pointer.type = kLongType;
    pointer.count = 1;
    pointer.value.assign(4, 0);
    // The placeholders go in before sorting, because each adds 12 bytes to IFD0 and has to take
    // its place in ascending tag order, which TIFF requires.
    ifd0.push_back(pointer);
  }
  std::sort(ifd0.begin(), ifd0.end(), byTag);
  std::sort(exifIfd.begin(), exifIfd.end(), byTag);
  std::sort(gpsIfd.begin(), gpsIfd.end(), byTag);
  std::vector<uint8_t> b(8);
  b[0] = b[1] = bigEndian ? 'M' : 'I';
  w.u16(b, 2, 42);
  w.u32(b, 4, 8);
  size_t end = writeIfd(b, 8, ifd0, w);
  for (const auto &[tag, fields] :
       {std::pair<uint16_t, const std::vector<ExifField> *>{kExifIfdTag,
                                                            &exifIfd},
        {kGpsIfdTag, &gpsIfd}}) {
    if (fields->empty()) continue;
    // The sort may have moved the pointer, so it is found again by tag. Its value field lies past
    // the 8-byte header, the 2-byte count, k entries and 8 bytes of its own entry: offset 18 for k
    // = 0.
    for (size_t k = 0; k < ifd0.size(); ++k)
      if (ifd0[k].tag == tag)
        w.u32(b, 8 + 2 + k * kEntryBytes + 8, uint32_t(end));
    end = writeIfd(b, end, *fields, w);
  }
  b.resize(end);
  return b;
}

std::vector<std::pair<uint32_t, std::string>> ExifText(
    const std::vector<uint8_t> &exif) {
  static const uint16_t kText[] = {0x010E, 0x010F, 0x0110, 0x0131,
                                   0x0132, 0x013B, 0x013C, 0x8298};
  std::vector<std::pair<uint32_t, std::string>> text;
  const Ifd0 ifd(exif);
  // start() subtracts 2 from `entries_` and would wrap on an unreadable header, so ok() has to
  // come first.
  if (!ifd.ok()) return text;
  for (const ExifField &f : ifd.Fields(ifd.start())) {
    if (f.type != kAsciiType ||
        std::find(std::begin(kText), std::end(kText), f.tag) == std::end(kText))
      continue;
    std::string value(f.value.begin(), f.value.end());
    value = value.c_str();  // up to the first NUL
    if (!value.empty()) text.emplace_back(f.tag, value);
  }
  return text;
}

namespace {

// The IFD that IFD0's `pointerTag` points to; pointers to further IFDs
// (interoperability) are left out, as they would point nowhere once copied.
std::vector<ExifField> subIfdOf(const std::vector<uint8_t> &exif,
                                uint16_t pointerTag, bool *bigEndian) {
  const Ifd0 ifd(exif);
  // `bigEndian` is left untouched for an unreadable block, but it is set when the block merely
  // lacks this sub-directory.
  if (!ifd.ok()) return {};
  *bigEndian = ifd.big();
  const size_t offset = ifd.Offset(pointerTag);
  if (offset == 0) return {};
  std::vector<ExifField> fields = ifd.Fields(offset);
  fields.erase(std::remove_if(
                   fields.begin(), fields.end(),
                   [](const ExifField &f) { return f.tag == kInteropIfdTag; }),
               fields.end());
  return fields;
}

}  // namespace

std::vector<ExifField> ExifIfdOf(const std::vector<uint8_t> &exif,
                                 bool *bigEndian) {
  return subIfdOf(exif, kExifIfdTag, bigEndian);
}

std::vector<ExifField> GpsIfdOf(const std::vector<uint8_t> &exif,
                                bool *bigEndian) {
  return subIfdOf(exif, kGpsIfdTag, bigEndian);
}

std::vector<ExifField> MetadataIfd0(const Metadata &metadata, bool bigEndian) {
  // The TIFF text tags keep their numbers in EXIF's IFD0.
  std::vector<ExifField> fields;
  const Writer w(bigEndian);
  // Orientation 1 is the upright default and 0 means none is known, so neither needs a field.
  if (metadata.orientation > 1) {
    ExifField f;
    f.tag = kOrientationTag;
    f.type = kShortType;
    f.count = 1;
    f.value = w.short1(uint32_t(metadata.orientation));
    fields.push_back(f);
  }
  // The resolution in hundredths, so that 300 dpi and 118.11 dpcm both
  // survive.
  if (metadata.xResolution > 0 && metadata.yResolution > 0 &&
      metadata.xResolution < 4e7 && metadata.yResolution < 4e7) {
    for (const auto &[tag, value] :
         {std::pair<uint16_t, double>{kXResolutionTag, metadata.xResolution},
          {kYResolutionTag, metadata.yResolution}}) {
      ExifField f;
      f.tag = tag;
      f.type = kRationalType;
      f.count = 1;
      f.value.assign(8, 0);
      // 118.11 is stored as 11811 / 100. The 4e7 limit above keeps the numerator below 4e9, which
      // fits in 32 unsigned bits.
      w.u32(f.value, 0, uint32_t(std::lround(value * 100)));
      w.u32(f.value, 4, 100);
      fields.push_back(f);
    }
    ExifField unit;
    unit.tag = kResolutionUnitTag;
    unit.type = kShortType;
    unit.count = 1;
    unit.value = w.short1(metadata.unit == ResolutionUnit::Centimetre ? 3
                          : metadata.unit == ResolutionUnit::None     ? 1
                                                                      : 2);
    fields.push_back(unit);
  }
  for (const auto &[tag, text] : metadata.tiffText) {
    if (tag > 0xFFFF) continue;
    ExifField f;
    f.tag = uint16_t(tag);
    f.type = kAsciiType;
    f.value.assign(text.begin(), text.end());
    // The ASCII type counts its closing NUL, so "abc" has count 4 and still fits inside the entry.
    f.value.push_back(0);
    f.count = uint32_t(f.value.size());
    fields.push_back(f);
  }
  return fields;
}

std::vector<uint8_t> ExifToWrite(const Metadata &metadata,
                                 bool resolutionField) {
  // An existing block is returned byte for byte; the other metadata fields do not alter it.
  if (!metadata.exif.empty()) return metadata.exif;
  // With `resolutionField` set, resolution alone does not call for a block. If orientation or text
  // does, MetadataIfd0 still writes the resolution along with them.
  const bool resolution =
      !resolutionField && metadata.xResolution > 0 && metadata.yResolution > 0;
  if (metadata.orientation <= 1 && metadata.tiffText.empty() && !resolution)
    return {};
  return BuildExif(true, MetadataIfd0(metadata, true), {}, {});
}

}  // namespace tcmatch
