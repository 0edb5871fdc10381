// The per-format readers and writers behind ReadImages and WriteImages.
#ifndef TCMATCH_IMAGE_FORMATS_H
#define TCMATCH_IMAGE_FORMATS_H

#include <cstdio>
#include <string>
#include <vector>

#include "image.h"

namespace tcmatch {

// Readers take the open file (positioned at its start), or for TIFF its
// path, and name `label` in their messages. Each checks the claimed size
// against the options' limit before it allocates the pixels, and reports
// decoded rows to the options' progress.
Status ReadPng(const std::string &label, FILE *file, const ReadOptions &options,
               Image *image);
Status ReadJpeg(const std::string &label, FILE *file,
                const ReadOptions &options, Image *image);
Status ReadTiff(const std::string &label, const std::string &path,
                const ReadOptions &options, std::vector<Image> *pages);

// Writers write the whole of `temp`; `target` names the output in messages.
Status WritePng(const std::string &target, const std::string &temp,
                const Image &image, const WriteOptions &options);
Status WriteJpeg(const std::string &target, const std::string &temp,
                 const Image &image, const WriteOptions &options);
Status WriteTiff(const std::string &target, const std::string &temp,
                 const std::vector<Image> &pages, const WriteOptions &options);

// EXIF's IFD0, read and made for the fields the formats share.
// The Orientation (0x0112) in an EXIF block, or 0.
int ExifOrientation(const std::vector<uint8_t> &exif);
// XResolution, YResolution and ResolutionUnit from an EXIF block; false when
// it has none.
bool ExifResolution(const std::vector<uint8_t> &exif, Metadata *metadata);
// One IFD entry: its value (`count` items of `type`) in the block's byte
// order, however long.
struct ExifField {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;
};
// The bytes of one item of an IFD entry type, or 0 for a type not kept.
size_t ExifTypeBytes(uint16_t type);
// A TIFF-structured EXIF block: IFD0 with `ifd0` and, for each of `exifIfd`
// and `gpsIfd` that is not empty, the pointer to an IFD holding it. Entries
// are sorted by tag.
std::vector<uint8_t> BuildExif(bool bigEndian, std::vector<ExifField> ifd0,
                               std::vector<ExifField> exifIfd,
                               std::vector<ExifField> gpsIfd);
// The descriptive text tags of an EXIF block's IFD0 (Make, Model, Software,
// DateTime, Artist, Copyright, ImageDescription, HostComputer), which TIFF
// keeps as tags of its own.
std::vector<std::pair<uint32_t, std::string>> ExifText(
    const std::vector<uint8_t> &exif);
// The EXIF IFD that an EXIF block's IFD0 points to, its values in the
// block's byte order (`bigEndian` says which); empty when it has none.
std::vector<ExifField> ExifIfdOf(const std::vector<uint8_t> &exif,
                                 bool *bigEndian);
// The GPS IFD the same way.
std::vector<ExifField> GpsIfdOf(const std::vector<uint8_t> &exif,
                                bool *bigEndian);
// IFD0 fields for the metadata's orientation, resolution and TIFF text
// tags, in the given byte order.
std::vector<ExifField> MetadataIfd0(const Metadata &metadata, bool bigEndian);
// The EXIF to write for `metadata`: its own block, or one made of its
// orientation, resolution and text tags when it has no block but an
// orientation or text tags, or a resolution that the format has no field of
// its own for (`resolutionField` false: a CMYK JPEG, which has no JFIF
// header).
std::vector<uint8_t> ExifToWrite(const Metadata &metadata,
                                 bool resolutionField = true);

// IPTC-IIM records in Photoshop's image resources (JPEG's APP13 data after
// "Photoshop 3.0\0"): the data of resource 0x0404, or empty; and resources
// holding only that one.
std::vector<uint8_t> IptcOfPhotoshop(const std::vector<uint8_t> &resources);
std::vector<uint8_t> PhotoshopOfIptc(const std::vector<uint8_t> &iptc);

// IPTC in PNG, as ImageMagick and exiftool write and read it: a text chunk
// "Raw profile type iptc" holding "\niptc\n", the length in decimal, and
// the bytes in hexadecimal, 36 to a line.
extern const char kPngIptcKey[];
std::string PngRawProfileText(const std::string &name,
                              const std::vector<uint8_t> &bytes);
std::vector<uint8_t> PngRawProfileBytes(const std::string &text);

// 16-bit to 8-bit, to the nearest level.
inline uint8_t Round16To8(uint16_t v) {
  return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u);
}

}  // namespace tcmatch

#endif
