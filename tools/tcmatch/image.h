// The one image description that every format reader and writer shares, so
// that convert and proof never care which file format they were given.
#ifndef TCMATCH_IMAGE_H
#define TCMATCH_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace tcmatch {

enum class ColorSpace { Gray, RGB, CMYK };

class Progress;

enum class ResolutionUnit { None, Inch, Centimetre };

// What a file says about its picture besides the pixels, carried from the
// input to the output.
struct Metadata {
  // Pixels per unit; both 0 when the file gives no resolution. With unit
  // None only their ratio (the pixel aspect) means something.
  double xResolution = 0;
  double yResolution = 0;
  ResolutionUnit unit = ResolutionUnit::None;
  // Where row 0 and column 0 are, 1 to 8 as TIFF and EXIF number it
  // (1: top left); 0 when the file does not say.
  int orientation = 0;
  // The TIFF baseline descriptive tags (ImageDescription, Make, Model,
  // Software, DateTime, Artist, HostComputer, Copyright, DocumentName,
  // PageName) by tag number, with their text.
  std::vector<std::pair<uint32_t, std::string>> tiffText;
  // EXIF as JPEG's APP1 and PNG's eXIf hold it: a TIFF-structured block
  // ("II*\0" or "MM\0*"), without JPEG's "Exif\0\0" prefix.
  std::vector<uint8_t> exif;
  std::vector<uint8_t> xmp;  // an XMP packet (UTF-8 XML)
  // IPTC-IIM records (keywords, city, caption...) as JPEG's APP13 resource
  // 0x0404 and TIFF's tag 33723 hold them.
  std::vector<uint8_t> iptc;
};

struct Image {
  int width = 0;
  int height = 0;
  ColorSpace space = ColorSpace::RGB;
  int channels = 3;  // colour channels: 1, 3 or 4 (alpha is kept apart)
  // Interleaved: one buffer, `height` rows of `rowBytes` bytes, pixels of
  // `channels` bytes. Planar: `channels` planes one after the other, each
  // `height` rows of `rowBytes` bytes, one byte a pixel.
  bool planar = false;
  size_t rowBytes = 0;
  std::vector<uint8_t> pixels;
  // CMYK samples are ink amounts as TIFF stores them (0 = no ink, 255 = full
  // ink). The library's four-channel pixels are complements of these.
  std::vector<uint8_t> alpha;       // width * height bytes, or empty
  std::vector<uint8_t> iccProfile;  // embedded ICC profile, or empty
  // When the file embeds a profile that could not be taken out of it (ICC
  // chunks that make no profile, an iCCP chunk that does not inflate): why,
  // as a clause. iccProfile is then empty. A profile that came out whole is
  // checked by its user (ProfileDamage).
  std::string iccProblem;
  // What the reader recovered or let pass, one sentence each, naming the
  // file: damaged JPEG data that still decode, ICC chunks put back in
  // order. The commands print them as warnings.
  std::vector<std::string> warnings;
  // What the file was: "PNG", "TIFF" or "JPEG", and for TIFF its compression
  // (a TIFFTAG_COMPRESSION value). Set by ReadImage, not read by WriteImage.
  std::string format;
  int tiffCompression = 0;
  // A tiled TIFF's tile size; 0 for strips (and for the other formats).
  int tileWidth = 0;
  int tileLength = 0;
  // The file held 16-bit samples, rounded to 8 bits when read.
  bool rounded16 = false;
  // Which page of the file this is (1 for the first), and how many it has.
  int page = 1;
  int pageCount = 1;
  Metadata metadata;

  uint8_t *plane(int c) {
    return pixels.data() + size_t(c) * size_t(height) * rowBytes;
  }
  const uint8_t *plane(int c) const {
    return pixels.data() + size_t(c) * size_t(height) * rowBytes;
  }
  uint8_t *row(int y) { return pixels.data() + size_t(y) * rowBytes; }
  const uint8_t *row(int y) const {
    return pixels.data() + size_t(y) * rowBytes;
  }
};

// Images larger than this are refused from their header, before any memory
// is taken for them: more than any real photograph, less than a lying header
// can claim.
constexpr uint64_t kDefaultMaxPixels = 1000000000;

struct ReadOptions {
  uint64_t maxPixels = kDefaultMaxPixels;  // for all pages together
  Progress *progress = nullptr;            // rows decoded, when given
  // Only this page of a multi-page TIFF (1 for the first); 0 for all. A
  // page the file does not have is a failure.
  int page = 0;
  // False: the header, the embedded profile and the metadata, and no pixels.
  bool pixels = true;
};

// Reads a PNG, TIFF or JPEG file (chosen by its contents), 8 bits a sample
// (16-bit samples are rounded to 8). TIFF with separate planes comes back
// planar; everything else interleaved. "-" is standard input; it, and any
// other input that is no regular file (a pipe, /dev/stdin), is read whole
// into memory first, never sought. ReadImages gives every page of a
// multi-page TIFF (or the options' page); ReadImage the first (or the
// options' page).
Status ReadImages(const std::string &path, std::vector<Image> *pages,
                  const ReadOptions &options = ReadOptions{});
Status ReadImage(const std::string &path, Image *image,
                 const ReadOptions &options = ReadOptions{});

// Fails, naming `label` and the size the header claims, when `pixels` (the
// total so far) is more than `maxPixels`.
Status CheckPixelCount(const std::string &label, uint64_t width,
                       uint64_t height, uint64_t pixelsBefore,
                       uint64_t maxPixels);

// One interleaved row of `image` (colour channels, then alpha when
// `withAlpha`), whether the image is planar or not.
void InterleavedRow(const Image &image, int y, bool withAlpha, uint8_t *row);

// JPEG chroma subsampling: Auto is 4:4:4 from quality 90 up, else 4:2:0.
enum class Sampling { Auto, S444, S422, S420 };

struct WriteOptions {
  // "PNG", "TIFF" or "JPEG"; empty to choose by the extension of the path.
  std::string format;
  int tiffCompression =
      5;  // a TIFFTAG_COMPRESSION value: 1 none, 5 LZW, 8 Deflate
  int jpegQuality = 92;
  Sampling jpegSampling = Sampling::Auto;
  Progress *progress = nullptr;  // rows encoded, when given
};

// Writes by the format (or the extension of `path`: .png, .tif/.tiff,
// .jpg/.jpeg), with `image.iccProfile` embedded and the metadata kept,
// through output_file's staging: a failure leaves nothing. CMYK goes only
// to TIFF or JPEG. Several pages go only to TIFF.
Status WriteImage(const std::string &path, const Image &image,
                  const WriteOptions &options = WriteOptions{});
Status WriteImages(const std::string &path, const std::vector<Image> &pages,
                   const WriteOptions &options = WriteOptions{});

// The format the extension of `path` names ("PNG", "TIFF", "JPEG"), or a
// failure naming the extension; with `space` also whether it can hold it.
Status OutputFormat(const std::string &path, ColorSpace space,
                    std::string *format);

// The format a --format word names ("png", "tiff"/"tif", "jpeg"/"jpg"), or
// empty; and the extension of a format.
std::string FormatByName(const std::string &name);
std::string FormatExtension(const std::string &format);

// "PNG", "TIFF" or "JPEG" when `bytes` begin as such a file does, else
// empty.
std::string ImageFormatOf(const std::vector<uint8_t> &bytes);

// A copy of a gray image as RGB (each gray value on all three channels).
Image GrayToRGB(const Image &gray);

}  // namespace tcmatch

#endif
