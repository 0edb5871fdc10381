// The one image description that every format reader and writer shares, so
// that convert and proof never care which file format they were given.
#ifndef TCMATCH_IMAGE_H
#define TCMATCH_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Bits a sample, of the colour channels and of alpha: 8, or 16 (two bytes
  // in the host's byte order, 0 to 65535).
  int depth = 8;
  // Interleaved: one buffer, `height` rows of `rowBytes` bytes, pixels of
  // `channels` samples. Planar: `channels` planes one after the other, each
  // `height` rows of `rowBytes` bytes, one sample a pixel.
  bool planar = false;
  size_t rowBytes = 0;
  std::vector<uint8_t> pixels;
  // CMYK samples are ink amounts as TIFF stores them (0 = no ink, 255 or
  // 65535 = full ink). The library's four-channel pixels are complements of
  // these.
  std::vector<uint8_t> alpha;  // width * height samples, or empty
  // Whether the picture has an alpha channel: also in a description without
  // pixels (a header, the start of a page written a band at a time), where
  // `alpha` is empty.
  bool hasAlpha = false;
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

  // Bytes of one sample.
  size_t sampleBytes() const { return depth == 16 ? 2 : 1; }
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
  // Row y of the alpha channel.
  uint8_t *alphaRow(int y) {
    return alpha.data() + size_t(y) * size_t(width) * sampleBytes();
  }
  const uint8_t *alphaRow(int y) const {
    return alpha.data() + size_t(y) * size_t(width) * sampleBytes();
  }
};

// A copy of `image` without its pixels and alpha (hasAlpha says whether it
// has one): the description a writer begins a page with.
Image DescriptionOf(const Image &image);

// Sizes `band` to hold `rows` rows of a picture described by `header`
// (width, channels, depth, planar, alpha), without padding; its contents are
// left as they were where it was already large enough.
void ShapeBand(const Image &header, int rows, Image *band);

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
  // True: 16-bit samples are given as they are (depth 16). False: rounded to
  // 8 bits (rounded16 says so), for the hosts that take 8-bit pixels only.
  bool keep16 = false;
};

// Reads a PNG, TIFF or JPEG file (chosen by its contents), 8 bits a sample
// (16-bit samples rounded to 8) unless the options keep 16. TIFF with
// separate planes comes back planar; everything else interleaved. "-" is
// standard input; it, and any other input that is no regular file (a pipe,
// /dev/stdin), is copied to a private temporary file first, which the
// readers seek in. ReadImages gives every page of a multi-page TIFF (or the
// options' page); ReadImage the first (or the options' page). Both are an
// ImageReader read to the end.
Status ReadImages(const std::string &path, std::vector<Image> *pages,
                  const ReadOptions &options = ReadOptions{});
Status ReadImage(const std::string &path, Image *image,
                 const ReadOptions &options = ReadOptions{});

// An image file read page by page and, within a page, a band of rows at a
// time, so that what it holds does not grow with the picture: a few rows,
// a TIFF's band of tiles, or what the decoder itself needs (the whole
// picture of an interlaced PNG, the coefficients of a progressive JPEG).
// One thread at a time uses a reader; it may be another than the one that
// opened it.
class ImageReader {
 public:
  // Opens `path` as ReadImages does, reads the file's header (a TIFF's every
  // directory, for the size of all pages against the options' limit), and
  // stands before the first page it reads.
  static Status Open(const std::string &path, const ReadOptions &options,
                     std::unique_ptr<ImageReader> *reader);
  virtual ~ImageReader();
  ImageReader(const ImageReader &) = delete;
  ImageReader &operator=(const ImageReader &) = delete;

  // How many pages the file has, and how many of them are read (all, or
  // the options' page).
  int pageCount() const { return pageCount_; }
  int pagesRead() const { return options_.page ? 1 : pageCount_; }
  // Moves to the next page read and describes it in `header` (everything
  // but the pixels; depth as the options make it); `more` false when every
  // page has been read. Warnings found so far are in the header.
  Status NextPage(Image *header, bool *more);
  // The next `rows` rows of the page (fewer at its end) into `band`, shaped
  // here (ShapeBand) to the page's description.
  Status ReadRows(int rows, Image *band);
  // After the last row: what the decoder still has to say (the end of a
  // JPEG's data) as a failure, or warnings about data that were damaged
  // but decoded.
  Status FinishPage(std::vector<std::string> *warnings);

 protected:
  ImageReader(std::string label, const ReadOptions &options)
      : label_(std::move(label)), options_(options) {}
  // The format's side: page is 1 for the first. Rows come at the file's own
  // depth; the base class rounds them when the options do not keep 16.
  virtual Status startPage(int page, Image *header) = 0;
  virtual Status readRows(int rows, Image *band) = 0;
  virtual Status finishPage(std::vector<std::string> *warnings) = 0;

  std::string label_;
  ReadOptions options_;
  int pageCount_ = 1;

 private:
  int page_ = 0;      // the page being read, 1 for the first; 0 before it
  int rowsRead_ = 0;  // of the page
  Image header_;      // of the page, at the file's depth
  Image deepBand_;    // rows at 16 bits, before they are rounded
  // A stream's temporary copy, which the format's side reads.
  std::shared_ptr<void> input_;
};

// Fails, naming `label` and the size the header claims, when `pixels` (the
// total so far) is more than `maxPixels`.
Status CheckPixelCount(const std::string &label, uint64_t width,
                       uint64_t height, uint64_t pixelsBefore,
                       uint64_t maxPixels);

// One interleaved row of `image` (colour channels, then alpha when
// `withAlpha`), whether the image is planar or not, at its depth.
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
// to TIFF or JPEG, 16-bit samples only to PNG or TIFF. Several pages go only
// to TIFF. Both are an ImageWriter given each page as one band.
Status WriteImage(const std::string &path, const Image &image,
                  const WriteOptions &options = WriteOptions{});
Status WriteImages(const std::string &path, const std::vector<Image> &pages,
                   const WriteOptions &options = WriteOptions{});

// An image file written page by page and, within a page, a band of rows at
// a time in order, holding no more than its encoder needs (a TIFF's strip
// or band of tiles, JPEG's few rows). It writes the whole of `temp`, the
// temporary file that stands for `target` (output_file's staging), which
// its messages name. One thread at a time uses a writer.
class ImageWriter {
 public:
  // `format` is "PNG", "TIFF" or "JPEG"; `pages` how many pages will be
  // written (only TIFF takes more than one).
  static Status Open(const std::string &target, const std::string &temp,
                     const std::string &format, int pages,
                     const WriteOptions &options,
                     std::unique_ptr<ImageWriter> *writer);
  virtual ~ImageWriter();
  ImageWriter(const ImageWriter &) = delete;
  ImageWriter &operator=(const ImageWriter &) = delete;

  // Starts the next page, described by `header` (its pixels are not read):
  // width, height, space, channels, depth, planar, hasAlpha, tiles, the
  // profile and the metadata.
  virtual Status BeginPage(const Image &header) = 0;
  // The page's next rows, all of `band`, shaped as ShapeBand shapes them
  // for the header (with alpha when the header has it).
  virtual Status WriteRows(const Image &band) = 0;
  // After the page's last row.
  virtual Status EndPage() = 0;
  // After the last page: the file is complete and closed.
  virtual Status Finish() = 0;

 protected:
  ImageWriter() = default;
};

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

// `count` samples from one depth to another (16 to 8 rounded to the nearest
// level, 8 to 16 times 257, so that 8 bits go to 16 and back unchanged), and
// with `complement` each the maximum of its depth minus the value (CMYK ink
// amounts to the library's four-channel values, and back). `from` and `to`
// may be the same buffer when the depths are the same.
void ConvertSamples(const uint8_t *from, int fromDepth, uint8_t *to,
                    int toDepth, size_t count, bool complement = false);

// A copy of a gray image as RGB (each gray value on all three channels), at
// its depth.
Image GrayToRGB(const Image &gray);

}  // namespace tcmatch

#endif
