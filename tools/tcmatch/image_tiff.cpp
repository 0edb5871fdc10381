// TIFF through libtiff: gray, RGB and CMYK (inks C, M, Y, K), 8 or 16 bits a
// sample (16 rounded to 8), an optional alpha channel, contiguous or separate
// planes, strips or tiles, every page of the file. A planar file is read
// plane by plane into a planar Image and written back the same way, so it
// never needs an interleaved copy; a tiled one is written with its tiles.
// Resolution, Orientation, the descriptive text tags, the XMP packet (tag
// 700), the IPTC records (tag 33723) and the EXIF and GPS directories are
// kept.
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image_formats.h"
#include "progress.h"

namespace tcmatch {

namespace {

// libtiff reports through process-wide handlers; the last error of this
// thread is what a failure names.
thread_local std::string lastError;

// Each error replaces the one before, so after a failed call detail() gives the latest. Text over
// 511 characters is cut, and the module name is dropped.
void onError(const char *module, const char *format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  lastError = text;
  (void)module;
}

// Warnings are dropped and do not touch lastError, so a failure is never explained by one.
void onWarning(const char *, const char *, va_list) {}

// ReadTiff and WriteTiff call this on entry. Repeating it does no harm, since it sets the same two
// functions.
void installHandlers() {
  TIFFSetErrorHandler(onError);
  TIFFSetWarningHandler(onWarning);
}

// Closes the file on every early return. WriteTiff takes the handle back at its end, because it
// has to see whether the flush worked.
struct TiffCloser {
  void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// Empty, or a colon and the message, ready to append. ReadTiff and WriteTiff clear lastError
// first; otherwise a failure could be explained by an earlier file's error.
std::string detail() {
  return lastError.empty() ? std::string() : ": " + lastError;
}

// Used for messages only. A value not listed keeps its number, so 32803 gives "photometric 32803".
std::string photometricName(uint16_t p) {
  switch (p) {
    case PHOTOMETRIC_MINISWHITE:
      return "white-is-zero gray";
    case PHOTOMETRIC_MINISBLACK:
      return "gray";
    case PHOTOMETRIC_RGB:
      return "RGB";
    case PHOTOMETRIC_PALETTE:
      return "palette";
    case PHOTOMETRIC_MASK:
      return "transparency mask";
    case PHOTOMETRIC_SEPARATED:
      return "separated (ink)";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr";
    case PHOTOMETRIC_CIELAB:
      return "CIE Lab";
    case PHOTOMETRIC_ICCLAB:
      return "ICC Lab";
    case PHOTOMETRIC_ITULAB:
      return "ITU Lab";
    default:
      return "photometric " + std::to_string(p);
  }
}

// The baseline descriptive tags that a conversion keeps.
constexpr uint32_t kTextTags[] = {
    TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
    TIFFTAG_MODEL,        TIFFTAG_PAGENAME,         TIFFTAG_SOFTWARE,
    TIFFTAG_DATETIME,     TIFFTAG_ARTIST,           TIFFTAG_HOSTCOMPUTER,
    TIFFTAG_COPYRIGHT};

void readMetadata(TIFF *t, Metadata *m) {
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  // Both axes must be present and positive, or the resolution is left unset.
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) &&
      TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0) {
    // The defaulted getter gives inches when the file has no unit tag.
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    m->xResolution = x;
    m->yResolution = y;
    m->unit = unit == RESUNIT_CENTIMETER ? ResolutionUnit::Centimetre
              : unit == RESUNIT_NONE     ? ResolutionUnit::None
                                         : ResolutionUnit::Inch;
  }
  uint16_t orientation = 0;
  // A value outside 1 to 8 is ignored and the field stays as it was; writeMetadata treats 0 as not
  // known.
  if (TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 &&
      orientation <= 8)
    m->orientation = orientation;
  for (uint32_t tag : kTextTags) {
    const char *text = nullptr;
    // Missing and empty texts are both skipped, so writeMetadata never writes an empty tag.
    if (TIFFGetField(t, tag, &text) && text && *text)
      m->tiffText.emplace_back(tag, text);
  }
  uint32_t xmpBytes = 0;
  void *xmp = nullptr;
  // The packet is in libtiff's memory and belongs to the current directory, so it is copied before
  // the next page is read.
  if (TIFFGetField(t, TIFFTAG_XMLPACKET, &xmpBytes, &xmp) && xmp)
    m->xmp.assign(static_cast<uint8_t *>(xmp),
                  static_cast<uint8_t *>(xmp) + xmpBytes);
}

// Tag 33723 as libtiff defines it (32-bit numbers, or bytes in older
// versions): the records padded to whole numbers, written in the file's
// byte order, which is the host's, so that they keep their bytes.
void writeIptc(TIFF *t, const std::vector<uint8_t> &iptc) {
  if (iptc.empty()) return;
  const TIFFField *fi = TIFFFindField(t, TIFFTAG_RICHTIFFIPTC, TIFF_ANY);
  if (!fi) return;
  const int size = TIFFFieldSetGetSize(fi);
  if (size != 1 && size != 4) return;
  std::vector<uint8_t> padded = iptc;
  padded.resize((iptc.size() + size_t(size) - 1) / size_t(size) * size_t(size));
  TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, uint32_t(padded.size() / size_t(size)),
               padded.data());
}

void writeMetadata(TIFF *t, const Metadata &m) {
  if (m.xResolution > 0 && m.yResolution > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(m.xResolution));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(m.yResolution));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT,
                 m.unit == ResolutionUnit::Centimetre ? RESUNIT_CENTIMETER
                 : m.unit == ResolutionUnit::None     ? RESUNIT_NONE
                                                      : RESUNIT_INCH);
  }
  // An orientation from EXIF (JPEG, PNG) becomes the tag.
  int orientation = m.orientation;
  if (orientation == 0) orientation = ExifOrientation(m.exif);
  TIFFSetField(t, TIFFTAG_ORIENTATION,
               uint16_t(orientation ? orientation : ORIENTATION_TOPLEFT));
  for (const auto &[tag, text] : m.tiffText) TIFFSetField(t, tag, text.c_str());
  if (!m.xmp.empty())
    TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(m.xmp.size()), m.xmp.data());
  writeIptc(t, m.iptc);
}

// 67,108,864 pixels, which a tile of 8192 x 8192 just reaches. The product is taken in 64 bits, so
// two sides of 65536 cannot wrap round below it.
constexpr uint64_t kMaxTilePixels = uint64_t(1) << 26;

// The rows of one page, one plane at a time, whether the file has strips or
// tiles: a band of tile rows is read whole and handed out row by row.
class RowReader {
 public:
  // `rowBytes` must be a whole multiple of `width`, as readBand divides the two to get the bytes
  // of a pixel. The TIFF handle is borrowed, not closed.
  RowReader(TIFF *t, uint32_t width, uint32_t height, size_t rowBytes)
      : t_(t), width_(width), height_(height), rowBytes_(rowBytes) {
    tiled_ = TIFFIsTiled(t) != 0;
    if (tiled_) {
      // A missing tag leaves its size at 0, which valid() refuses. Row() divides by the tile
      // length, so valid() has to be asked first.
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth_);
      TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength_);
    }
  }
  // Whether the geometry is one this reader can follow.
  bool valid() const {
    // A shorter scanline would let callers read past the bytes libtiff filled in.
    if (!tiled_) return size_t(TIFFScanlineSize64(t_)) >= rowBytes_;
    // Tiles are multiples of 16 pixels, of a sane area: anything else is a
    // damaged file (and would size the tile buffer).
    return tileWidth_ > 0 && tileLength_ > 0 && tileWidth_ % 16 == 0 &&
           tileLength_ % 16 == 0 && tileWidth_ <= 65536 &&
           tileLength_ <= 65536 &&
           uint64_t(tileWidth_) * tileLength_ <= kMaxTilePixels;
  }
  // Row y of `plane` (rows asked in order within a plane), or null.
  const uint8_t *Row(uint32_t y, uint16_t plane) {
    // libtiff's scanline may be longer than the row asked for, so the buffer takes the larger
    // size. The returned pointer holds until the next call.
    if (!tiled_) {
      row_.resize(std::max(rowBytes_, size_t(TIFFScanlineSize64(t_))));
      if (TIFFReadScanline(t_, row_.data(), y, plane) < 0) return nullptr;
      return row_.data();
    }
    // For tiles 256 rows high, row 300 belongs to the band starting at 256 and is row 44 in it.
    const uint32_t top = y - y % tileLength_;
    // The band is kept until another plane or band is asked for, so each tile is decoded once when
    // rows come in order.
    if (!(bandPlane_ == plane && bandTop_ == top && haveBand_)) {
      if (!readBand(top, plane)) return nullptr;
    }
    return band_.data() + size_t(y - top) * rowBytes_;
  }

 private:
  bool readBand(uint32_t top, uint16_t plane) {
    // Dividing first gives the exact bytes of a pixel: an RGB row of 1000 pixels has 3000 bytes,
    // so 3 a pixel and 768 for a tile row of 256.
    const size_t tileRowBytes = rowBytes_ / width_ * tileWidth_;
    const size_t tileBytes = tileRowBytes * tileLength_;
    // The copies below go by the tile size worked out here, so a smaller libtiff tile would be
    // read past its end.
    if (size_t(TIFFTileSize64(t_)) < tileBytes) return false;
    tile_.resize(size_t(TIFFTileSize64(t_)));
    // Only the rows the image has: the band is never larger than the image.
    const uint32_t rows = std::min(tileLength_, height_ - top);
    band_.resize(rowBytes_ * rows);
    const size_t pixelBytes = rowBytes_ / width_;
    // Tiles go from left to right into their place in the band. A width of 1000 with tiles of 256
    // has them at 0, 256, 512 and 768.
    for (uint32_t x = 0; x < width_; x += tileWidth_) {
      if (TIFFReadTile(t_, tile_.data(), x, top, 0, plane) < 0) return false;
      // The last tile may reach past the right edge: at 768 of 1000 only 232 pixels are copied and
      // the padding is left behind.
      const size_t copy = size_t(std::min(tileWidth_, width_ - x)) * pixelBytes;
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(band_.data() + size_t(r) * rowBytes_ + x * pixelBytes,
                    tile_.data() + size_t(r) * tileRowBytes, copy);
    }
    bandTop_ = top;
    bandPlane_ = plane;
    haveBand_ = true;
    return true;
  }

  TIFF *t_;
  uint32_t width_, height_;
  size_t rowBytes_;  // of one plane's row, in the file's samples
  bool tiled_ = false;
  uint32_t tileWidth_ = 0, tileLength_ = 0;
  // Kept between calls so that their memory is reused: a strip row, one decoded tile and the
  // assembled band.
  std::vector<uint8_t> row_, tile_, band_;
  // Together with bandPlane_, tells which rows band_ holds; both mean something only when
  // haveBand_ is set.
  uint32_t bandTop_ = 0;
  uint16_t bandPlane_ = 0;
  bool haveBand_ = false;
};

// Samples of a file row, 8 or 16 bits, as 8-bit levels.
inline uint8_t sampleAt(const uint8_t *row, size_t k, bool deep) {
  if (!deep) return row[k];
  uint16_t v;
  // Copied rather than cast, since a byte pointer need not be aligned for a 16-bit read.
  std::memcpy(&v, row + 2 * k, 2);  // libtiff gives host order
  return Round16To8(v);
}

// An 8-bit palette image expanded to interleaved RGB (and alpha).
Status readPalette(const std::string &path, TIFF *t, uint32_t width,
                   uint32_t height, bool hasAlpha, uint16_t planar,
                   const ReadOptions &options, Image *image) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // The three tables belong to libtiff and are used in place. readPage has let only 8-bit palettes
  // through, so each has 256 entries.
  if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue))
    return Status::Fail(path + ": palette TIFF without a colour map");
  // Colour maps hold 16-bit values, truncated to 8 bits (as ImageMagick
  // reads them); a few writers put 8-bit values in them.
  bool eightBit = true;
  // One entry above 255 is enough to show a 16-bit map. A map without one is taken as 8-bit and
  // used unscaled.
  for (int k = 0; k < 256; ++k)
    if (red[k] > 255 || green[k] > 255 || blue[k] > 255) eightBit = false;
  auto level = [eightBit](uint16_t v) {
    // 65535 becomes 255, and 32768 becomes 127 because the division drops the remainder.
    return uint8_t(eightBit ? v : uint32_t(v) * 255 / 65535);
  };
  image->width = int(width);
  image->height = int(height);
  image->channels = 3;
  // The result is interleaved RGB whatever the file's own layout, since every index turns into
  // three samples at once.
  image->planar = false;
  image->rowBytes = size_t(width) * 3;
  image->pixels.resize(image->rowBytes * height);
  const size_t w = width;
  const bool separate = planar == PLANARCONFIG_SEPARATE && hasAlpha;
  // Index and alpha alternate in a contiguous file, so indexes are 2 bytes apart. With separate
  // planes the first one holds indexes only.
  const size_t step = hasAlpha && !separate ? 2 : 1;
  RowReader rows(t, width, height, step * w);
  if (!rows.valid())
    return Status::Fail(path + ": unreadable TIFF (a damaged layout)");
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *row = rows.Row(y, 0);
    if (!row) return Status::Fail(path + ": unreadable TIFF" + detail());
    uint8_t *to = image->row(int(y));
    for (size_t x = 0; x < w; ++x) {
      // A byte cannot exceed 255, so no index falls outside the map.
      const uint8_t index = row[x * step];
      to[3 * x] = level(red[index]);
      to[3 * x + 1] = level(green[index]);
      to[3 * x + 2] = level(blue[index]);
      // The alpha buffer was sized by readPage before this function was called.
      if (step == 2) image->alpha[y * w + x] = row[x * step + 1];
    }
    if (options.progress) options.progress->Advance(1);
  }
  // The alpha plane is read in a second pass, which keeps the rows of each plane in order.
  // Progress was already counted in the first.
  if (separate) {
    RowReader alphaRows(t, width, height, w);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t *row = alphaRows.Row(y, 1);
      if (!row) return Status::Fail(path + ": unreadable TIFF" + detail());
      std::memcpy(image->alpha.data() + y * w, row, w);
    }
  }
  return Status::Ok();
}

Status readPage(const std::string &path, TIFF *t, const ReadOptions &options,
                uint64_t pixelsBefore, Image *image) {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    return Status::Fail(path + ": TIFF without a photometric interpretation");
  if (width == 0 || height == 0 || width > 0x7FFFFFF0u / 8 ||
      height > 0x7FFFFFF0u)
    return Status::Fail(path + ": image of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");
  // Only pixels cost memory: a header alone is read whatever it claims.
  if (options.pixels) {
    Status s =
        CheckPixelCount(path, width, height, pixelsBefore, options.maxPixels);
    if (!s.ok()) return s;
  }
  if (bits != 8 && !(bits == 16 && photometric != PHOTOMETRIC_PALETTE))
    return Status::Fail(path + ": " + std::to_string(bits) +
                        "-bit samples are not supported; only 8-bit and "
                        "16-bit");
  const bool deep = bits == 16;
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  if (format != SAMPLEFORMAT_UINT)
    return Status::Fail(path +
                        ": signed or floating-point samples are not "
                        "supported");

  int channels = 0;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      image->space = ColorSpace::Gray;
      channels = 1;
      break;
    case PHOTOMETRIC_RGB:
      image->space = ColorSpace::RGB;
      channels = 3;
      break;
    case PHOTOMETRIC_PALETTE:
      // Expanded to RGB through the colour map below.
      image->space = ColorSpace::RGB;
      channels = 1;
      break;
    case PHOTOMETRIC_YCBCR:
      if (compression != COMPRESSION_JPEG)
        return Status::Fail(path +
                            ": YCbCr TIFF is supported only with JPEG "
                            "compression");
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      image->space = ColorSpace::RGB;
      channels = 3;
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkset = INKSET_CMYK;
      TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkset);
      if (inkset != INKSET_CMYK || samples < 4)
        return Status::Fail(path + ": separated TIFF with " +
                            std::to_string(samples) +
                            " inks is not supported; only CMYK");
      image->space = ColorSpace::CMYK;
      channels = 4;
      break;
    }
    default:
      return Status::Fail(path + ": " + photometricName(photometric) +
                          " TIFF is not supported (gray, RGB or CMYK)");
  }
  const int extra = int(samples) - channels;
  if (extra < 0 || extra > 1)
    return Status::Fail(path + ": " + photometricName(photometric) +
                        " TIFF with " + std::to_string(samples) +
                        " samples a pixel is not supported");
  bool hasAlpha = false;
  if (extra == 1) {
    uint16_t count = 0;
    uint16_t *kinds = nullptr;
    hasAlpha = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds) &&
               count == 1 &&
               (kinds[0] == EXTRASAMPLE_UNASSALPHA ||
                kinds[0] == EXTRASAMPLE_ASSOCALPHA);
    if (!hasAlpha)
      return Status::Fail(path +
                          ": an extra sample that is not alpha is not "
                          "supported");
    if (kinds[0] == EXTRASAMPLE_ASSOCALPHA)
      return Status::Fail(path + ": premultiplied alpha is not supported");
  }

  uint32_t profileBytes = 0;
  void *profile = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile)
    image->iccProfile.assign(static_cast<uint8_t *>(profile),
                             static_cast<uint8_t *>(profile) + profileBytes);
  image->tiffCompression = compression;
  image->rounded16 = deep;
  if (TIFFIsTiled(t)) {
    uint32_t tw = 0, tl = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
    image->tileWidth = int(std::min<uint32_t>(tw, 65536));
    image->tileLength = int(std::min<uint32_t>(tl, 65536));
  }
  readMetadata(t, &image->metadata);
  if (!options.pixels) {
    image->width = int(width);
    image->height = int(height);
    image->channels = photometric == PHOTOMETRIC_PALETTE ? 3 : channels;
    return Status::Ok();
  }
  if (options.progress) options.progress->AddWork(kStagesPerRow * long(height));
  if (hasAlpha) image->alpha.resize(size_t(width) * height);
  if (photometric == PHOTOMETRIC_PALETTE)
    return readPalette(path, t, width, height, hasAlpha, planar, options,
                       image);

  image->width = int(width);
  image->height = int(height);
  image->channels = channels;
  image->planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
  const size_t w = width;
  const size_t sampleBytes = deep ? 2 : 1;

  if (image->planar) {
    image->rowBytes = w;
    image->pixels.resize(size_t(channels) * height * w);
    for (int p = 0; p < int(samples); ++p) {
      RowReader rows(t, width, height, w * sampleBytes);
      if (!rows.valid())
        return Status::Fail(path + ": unreadable TIFF (a damaged layout)");
      uint8_t *plane = p < channels ? image->plane(p) : image->alpha.data();
      for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = rows.Row(y, uint16_t(p));
        if (!row) return Status::Fail(path + ": unreadable TIFF" + detail());
        uint8_t *to = plane + y * w;
        for (size_t x = 0; x < w; ++x) to[x] = sampleAt(row, x, deep);
        // Rows count once, when the last plane has them.
        if (p == int(samples) - 1 && options.progress)
          options.progress->Advance(1);
      }
    }
    return Status::Ok();
  }
  image->rowBytes = w * size_t(channels);
  image->pixels.resize(image->rowBytes * height);
  RowReader rows(t, width, height, w * samples * sampleBytes);
  if (!rows.valid())
    return Status::Fail(path + ": unreadable TIFF (short scanlines)");
  const size_t n = size_t(channels);
  // Rows of strips that are the image's own bytes are read in place.
  const bool direct = !hasAlpha && !deep && !TIFFIsTiled(t) &&
                      size_t(TIFFScanlineSize64(t)) == image->rowBytes;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *to = image->row(int(y));
    if (direct) {
      if (TIFFReadScanline(t, to, y, 0) < 0)
        return Status::Fail(path + ": unreadable TIFF" + detail());
      if (options.progress) options.progress->Advance(1);
      continue;
    }
    const uint8_t *row = rows.Row(y, 0);
    if (!row) return Status::Fail(path + ": unreadable TIFF" + detail());
    if (!hasAlpha && !deep) {
      std::memcpy(to, row, image->rowBytes);
    } else {
      uint8_t *a = hasAlpha ? image->alpha.data() + size_t(y) * w : nullptr;
      const size_t step = n + (hasAlpha ? 1 : 0);
      for (size_t x = 0; x < w; ++x) {
        for (size_t c = 0; c < n; ++c)
          to[x * n + c] = sampleAt(row, x * step + c, deep);
        if (a) a[x] = sampleAt(row, x * step + n, deep);
      }
    }
    if (options.progress) options.progress->Advance(1);
  }
  return Status::Ok();
}

// An EXIF value item as a number, from the block's byte order.
double exifItem(const ExifField &f, size_t k, bool big) {
  // The caller must keep `k` below the field's count, as nothing here checks it against the stored
  // bytes.
  const uint8_t *p = f.value.data() + k * ExifTypeBytes(f.type);
  auto u = [&](int bytes) {
    uint64_t v = 0;
    // Builds the value from its lowest byte up, so the host's byte order does not matter. The
    // big-endian bytes 01 2C give 0x2C, then 0x01 shifted by 8: 300.
    for (int i = 0; i < bytes; ++i)
      v |= uint64_t(p[big ? bytes - 1 - i : i]) << (8 * i);
    return v;
  };
  switch (f.type) {
    case 6:  // SBYTE
      return int8_t(p[0]);
    case 8:  // SSHORT
      // The narrowing brings back the sign: 0xFFFF becomes -1, not 65535.
      return int16_t(u(2));
    case 3:  // SHORT
      return double(u(2));
    case 4:  // LONG
      return double(u(4));
    case 9:  // SLONG
      return int32_t(u(4));
    case 5:  // RATIONAL
    case 10: {
      const uint64_t num = u(4);
      // `u` reads through `p` by reference, so moving `p` makes the next call read the
      // denominator.
      p += 4;
      const uint64_t den = u(4);
      // Some writers use 0/0 for an unknown value; it becomes 0 instead of a division by zero.
      if (den == 0) return 0;
      return f.type == 5 ? double(num) / double(den)
                         : double(int32_t(num)) / double(int32_t(den));
    }
    case 11: {  // FLOAT
      // The bits are put in order as an integer first, then copied unchanged into the float.
      const uint32_t bits = uint32_t(u(4));
      float v;
      std::memcpy(&v, &bits, 4);
      return v;
    }
    case 12: {  // DOUBLE
      const uint64_t bits = u(8);
      double v;
      std::memcpy(&v, &bits, 8);
      return v;
    }
    default:  // BYTE, UNDEFINED
      return p[0];
  }
}

// Sets one EXIF field in the current (EXIF) directory, in the form libtiff
// keeps that tag in; a tag it does not know, or a value that does not fit
// its definition, is left out.
void setExifField(TIFF *t, const ExifField &f, bool big) {
  // Looks the tag up among those of the current directory, so the EXIF directory must already be
  // in place. Anonymous fields are ones libtiff made up for tags it does not know.
  const TIFFField *fi = TIFFFindField(t, f.tag, TIFF_ANY);
  if (!fi || TIFFFieldIsAnonymous(fi)) return;
  const TIFFDataType want = TIFFFieldDataType(fi);
  // Bytes libtiff expects for each value in memory, which can differ from the file: a rational of
  // 8 bytes is passed as a float or a double.
  const int size = TIFFFieldSetGetSize(fi);
  const int writeCount = TIFFFieldWriteCount(fi);
  const bool passCount = TIFFFieldPassCount(fi) != 0;
  const size_t n = f.count;
  if (want == TIFF_ASCII) {
    if (f.type != TIFF_ASCII) return;
    std::string text(f.value.begin(), f.value.end());
    text = text.c_str();  // up to the first NUL
    TIFFSetField(t, f.tag, text.c_str());
    return;
  }
  // Text cannot become a number. The upper limit keeps the count within 16 bits, which is what
  // many of these tags take.
  if (f.type == TIFF_ASCII || n == 0 || n > 65535) return;
  // A tag with a fixed count makes libtiff read that many values from the pointer, so a field with
  // 3 where 4 are defined is left out.
  if (!passCount && writeCount > 0 && size_t(writeCount) != n) return;
  std::vector<uint8_t> memory(n * size_t(std::max(size, 1)));
  for (size_t k = 0; k < n; ++k) {
    // Every value goes through a double, which holds all 32-bit integers exactly, so integer
    // fields lose nothing.
    const double v = exifItem(f, k, big);
    uint8_t *to = memory.data() + k * size_t(size);
    switch (want) {
      case TIFF_BYTE:
      case TIFF_SBYTE:
      case TIFF_UNDEFINED:
        // The element size must match what is written, or libtiff would step through the array at
        // another distance.
        if (size != 1) return;
        *to = uint8_t(int(v));
        break;
      case TIFF_SHORT:
      case TIFF_SSHORT: {
        if (size != 2) return;
        // Going through a signed integer keeps the bits of negative values: -1 is stored as
        // 0xFFFF.
        const uint16_t s = uint16_t(int32_t(v));
        std::memcpy(to, &s, 2);
        break;
      }
      case TIFF_LONG:
      case TIFF_SLONG: {
        if (size != 4) return;
        // 64 bits hold both ranges: -1 becomes 0xFFFFFFFF, and 4294967295 stays as it is.
        const uint32_t l = uint32_t(int64_t(v));
        std::memcpy(to, &l, 4);
        break;
      }
      case TIFF_RATIONAL:
      case TIFF_SRATIONAL:
      case TIFF_FLOAT:
      case TIFF_DOUBLE:
        // libtiff takes rationals as floating-point numbers and makes the fraction itself; the
        // size says whether as float or double.
        if (size == 4) {
          const float x = float(v);
          std::memcpy(to, &x, 4);
        } else if (size == 8) {
          std::memcpy(to, &v, 8);
        } else {
          return;
        }
        break;
      default:
        return;
    }
  }
  // These tags take the count before the pointer. The variadic call has no type check, so the
  // count must have the width libtiff reads: 32 bits for TIFF_VARIABLE2, otherwise an int.
  if (passCount) {
    if (writeCount == TIFF_VARIABLE2)
      TIFFSetField(t, f.tag, uint32_t(n), memory.data());
    else
      TIFFSetField(t, f.tag, int(n), memory.data());
    return;
  }
  // A fixed-count array is passed by pointer alone, since its length was compared with the
  // definition above.
  if (n > 1) {
    TIFFSetField(t, f.tag, memory.data());
    return;
  }
  // One value, passed as C passes it to a variadic function.
  const double v = exifItem(f, 0, big);
  switch (want) {
    case TIFF_BYTE:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
    case TIFF_SHORT:
    case TIFF_SSHORT:
      TIFFSetField(t, f.tag, int(v));
      break;
    case TIFF_LONG:
    case TIFF_SLONG:
      TIFFSetField(t, f.tag, uint32_t(int64_t(v)));
      break;
    default:
      // Rationals and floats arrive here; a variadic call passes either as a double.
      TIFFSetField(t, f.tag, v);
      break;
  }
}

// The page's EXIF and GPS IFDs written as custom directories before the
// page's own, which then points to them; 0 for one it has none of.
uint64_t writeSubDirectory(TIFF *t, const std::vector<ExifField> &fields,
                           bool big, int (*create)(TIFF *)) {
  if (fields.empty()) return 0;
  uint64_t offset = 0;
  if (create(t) == 0) {
    for (const ExifField &f : fields) setExifField(t, f, big);
    if (!TIFFWriteCustomDirectory(t, &offset)) offset = 0;
  }
  // TIFFCreateDirectory does not free the custom directory's values itself.
  TIFFFreeDirectory(t);
  TIFFCreateDirectory(t);
  return offset;
}

// One page written as the current directory of `t`.
Status writePage(const std::string &target, TIFF *t, const Image &image,
                 const WriteOptions &options, int page, int pages) {
  const bool alpha = !image.alpha.empty();
  const uint16_t samples = uint16_t(image.channels + (alpha ? 1 : 0));
  const int compression = options.tiffCompression;
  bool big = false;
  const uint64_t exifOffset = writeSubDirectory(
      t, ExifIfdOf(image.metadata.exif, &big), big, TIFFCreateEXIFDirectory);
  const uint64_t gpsOffset = writeSubDirectory(
      t, GpsIfdOf(image.metadata.exif, &big), big, TIFFCreateGPSDirectory);
  if (exifOffset) TIFFSetField(t, TIFFTAG_EXIFIFD, exifOffset);
  if (gpsOffset) TIFFSetField(t, TIFFTAG_GPSIFD, gpsOffset);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG,
               image.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (pages > 1) {
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
  }
  switch (image.space) {
    case ColorSpace::Gray:
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      break;
    case ColorSpace::RGB:
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      break;
    case ColorSpace::CMYK:
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
      TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
      break;
  }
  if (alpha) {
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
  }
  if (!TIFFIsCODECConfigured(uint16_t(compression)))
    return Status::Fail(target + ": TIFF compression " +
                        std::to_string(compression) + " is not available");
  TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(compression));
  if (compression == COMPRESSION_LZW ||
      compression == COMPRESSION_ADOBE_DEFLATE)
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  const bool tiled = image.tileWidth > 0 && image.tileLength > 0;
  const size_t rowSamples = image.planar ? 1 : samples;
  const size_t rowBytes = size_t(image.width) * rowSamples;
  if (tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(image.tileWidth));
    TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(image.tileLength));
  } else {
    // Strips of about 256 KiB: few enough for large images to write quickly.
    TIFFSetField(
        t, TIFFTAG_ROWSPERSTRIP,
        TIFFDefaultStripSize(
            t, uint32_t(std::max<size_t>(1, (size_t(256) << 10) / rowBytes))));
  }
  if (!image.iccProfile.empty())
    TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(image.iccProfile.size()),
                 image.iccProfile.data());
  writeMetadata(t, image.metadata);

  const size_t w = size_t(image.width);
  auto fail = [&] {
    return Status::Fail(target + ": cannot write TIFF" + detail());
  };
  // Row y of plane p (p = 0 for interleaved) into `row`.
  auto makeRow = [&](int y, int p, uint8_t *row) {
    if (!image.planar) {
      InterleavedRow(image, y, alpha, row);
      return;
    }
    const uint8_t *from = p < image.channels
                              ? image.plane(p) + size_t(y) * image.rowBytes
                              : image.alpha.data() + size_t(y) * w;
    std::memcpy(row, from, w);
  };
  const int planes = image.planar ? int(samples) : 1;
  if (!tiled) {
    // TIFFWriteScanline may encode in place (predictors): a copy.
    std::vector<uint8_t> row(rowBytes);
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < image.height; ++y) {
        makeRow(y, p, row.data());
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(p)) < 0)
          return fail();
        if (p == planes - 1 && options.progress) options.progress->Advance(1);
      }
  } else {
    const size_t tw = size_t(image.tileWidth), tl = size_t(image.tileLength);
    const size_t pixelBytes = rowSamples;
    std::vector<uint8_t> band(rowBytes * tl), tile(tw * tl * pixelBytes);
    for (int p = 0; p < planes; ++p)
      for (int top = 0; top < image.height; top += int(tl)) {
        const int rows = std::min(int(tl), image.height - top);
        std::fill(band.begin(), band.end(), 0);
        for (int r = 0; r < rows; ++r)
          makeRow(top + r, p, band.data() + size_t(r) * rowBytes);
        for (size_t x = 0; x < w; x += tw) {
          std::fill(tile.begin(), tile.end(), 0);
          const size_t copy = std::min(tw, w - x) * pixelBytes;
          for (size_t r = 0; r < tl; ++r)
            std::memcpy(tile.data() + r * tw * pixelBytes,
                        band.data() + r * rowBytes + x * pixelBytes, copy);
          if (TIFFWriteTile(t, tile.data(), uint32_t(x), uint32_t(top), 0,
                            uint16_t(p)) < 0)
            return fail();
        }
        if (p == planes - 1 && options.progress)
          options.progress->Advance(rows);
      }
  }
  if (!TIFFWriteDirectory(t)) return fail();
  return Status::Ok();
}

// The EXIF and GPS IFDs that TIFFTAG_EXIFIFD and TIFFTAG_GPSIFD point to,
// read from the file's bytes (their values keep the file's byte order), for
// JPEG's and PNG's EXIF block; and the IPTC records of tag 33723 as bytes
// (libtiff takes the tag for 32-bit numbers and would swap the bytes of a
// file of the other byte order). A pointer to a further IFD
// (interoperability) is left out: it would point nowhere in the new block.
constexpr uint16_t kInteropIfdTag = 0xA005;
constexpr uint16_t kMaxIfdEntries = 1000;
constexpr size_t kMaxExifValueBytes = 1 << 20;
constexpr size_t kMaxIptcBytes = 16 << 20;
constexpr size_t kClassicEntryBytes = 12;

// The offset is tested before it is cast to a signed type. A short read counts as a failure, so
// callers never use a half-filled buffer.
bool readAt(FILE *f, uint64_t offset, void *to, size_t bytes) {
  return offset <= uint64_t(INT64_MAX) &&
         ::fseeko(f, off_t(offset), SEEK_SET) == 0 &&
         std::fread(to, 1, bytes, f) == bytes;
}

// The entries of the classic-TIFF IFD at `offset` whose tag `keep` takes,
// each value no longer than `maxValueBytes`.
template <typename Keep>
std::vector<ExifField> readIfd(FILE *f, bool big, uint64_t offset,
                               size_t maxValueBytes, Keep keep) {
  std::vector<ExifField> fields;
  // Nothing is sized beyond what the file holds.
  struct stat st;
  const uint64_t fileBytes =
      ::fstat(fileno(f), &st) == 0 ? uint64_t(st.st_size) : 0;
  auto u16 = [big](const uint8_t *p) {
    return uint16_t(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
  };
  auto u32 = [big](const uint8_t *p) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                     uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 |
                     uint32_t(p[1]) << 8 | p[0];
  };
  uint8_t countBytes[2];
  if (!readAt(f, offset, countBytes, 2)) return fields;
  const uint16_t count = std::min(u16(countBytes), kMaxIfdEntries);
  std::vector<uint8_t> entries(size_t(count) * kClassicEntryBytes);
  if (!readAt(f, offset + 2, entries.data(), entries.size())) return fields;
  for (uint16_t k = 0; k < count; ++k) {
    const uint8_t *e = entries.data() + size_t(k) * kClassicEntryBytes;
    ExifField field;
    field.tag = u16(e);
    field.type = u16(e + 2);
    field.count = u32(e + 4);
    const size_t item = ExifTypeBytes(field.type);
    if (!keep(field.tag) || item == 0 || field.count == 0 ||
        field.count > maxValueBytes / item)
      continue;
    const size_t bytes = item * field.count;
    if (bytes <= 4) {
      field.value.assign(e + 8, e + 8 + bytes);
    } else {
      if (u32(e + 8) > fileBytes || bytes > fileBytes - u32(e + 8)) continue;
      field.value.resize(bytes);
      if (!readAt(f, u32(e + 8), field.value.data(), bytes)) continue;
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// The page's EXIF and GPS directories as an EXIF block, and its IPTC.
void readPageMetadata(const std::string &path, TIFF *t, Metadata *m) {
  if (TIFFIsBigTIFF(t)) return;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  const bool big = TIFFIsBigEndian(t) != 0;
  auto subIfd = [&](uint32_t pointer) {
    uint64_t offset = 0;
    if (!TIFFGetField(t, pointer, &offset) || offset == 0)
      return std::vector<ExifField>();
    return readIfd(f, big, offset, kMaxExifValueBytes,
                   [](uint16_t tag) { return tag != kInteropIfdTag; });
  };
  std::vector<ExifField> exif = subIfd(TIFFTAG_EXIFIFD);
  std::vector<ExifField> gps = subIfd(TIFFTAG_GPSIFD);
  if (!exif.empty() || !gps.empty())
    m->exif =
        BuildExif(big, MetadataIfd0(*m, big), std::move(exif), std::move(gps));
  std::vector<ExifField> iptc =
      readIfd(f, big, TIFFCurrentDirOffset(t), kMaxIptcBytes,
              [](uint16_t tag) { return tag == TIFFTAG_RICHTIFFIPTC; });
  if (!iptc.empty()) m->iptc = std::move(iptc.front().value);
  std::fclose(f);
}

}  // namespace

Status ReadTiff(const std::string &label, const std::string &path,
                const ReadOptions &options, std::vector<Image> *pages) {
  installHandlers();
  lastError.clear();
  TiffFile tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return Status::Fail(label + ": unreadable TIFF" + detail());
  TIFF *t = tif.get();
  uint64_t pixels = 0;
  int count = 0;
  do {
    ++count;
    if (options.page != 0 && count != options.page) continue;
    pages->emplace_back();
    Image &page = pages->back();
    page.page = count;
    Status s;
    try {
      s = readPage(label, t, options, pixels, &page);
    } catch (const std::bad_alloc &) {
      s = Status::Fail(label + ": no memory for " + std::to_string(page.width) +
                       " x " + std::to_string(page.height) + " pixels");
    }
    if (!s.ok()) {
      if (count > 1)
        return Status::Fail(s.message + " (page " + std::to_string(count) +
                            ")");
      return s;
    }
    pixels += uint64_t(page.width) * uint64_t(page.height);
    readPageMetadata(path, t, &page.metadata);
  } while (TIFFReadDirectory(t));
  if (options.page > count)
    return Status::Fail(label + ": no page " + std::to_string(options.page) +
                        " (the file has " + std::to_string(count) + ")");
  for (Image &page : *pages) page.pageCount = count;
  return Status::Ok();
}

namespace {

// libtiff's messages name the file it writes, which is the temporary file
// that stands for the target: they are made to name the target.
std::string namingTarget(std::string text, const std::string &temp,
                         const std::string &target) {
  for (size_t at = text.find(temp); at != std::string::npos;
       at = text.find(temp, at + target.size()))
    text.replace(at, temp.size(), target);
  return text;
}

Status writeTiff(const std::string &target, const std::string &temp,
                 const std::vector<Image> &pages, const WriteOptions &options) {
  installHandlers();
  lastError.clear();
  TiffFile tif(TIFFOpen(temp.c_str(), "w"));
  if (!tif) return Status::Fail(target + ": cannot write TIFF" + detail());
  TIFF *t = tif.get();
  for (size_t k = 0; k < pages.size(); ++k) {
    Status s =
        writePage(target, t, pages[k], options, int(k), int(pages.size()));
    if (!s.ok()) return s;
  }
  TIFF *raw = tif.release();
  if (!TIFFFlush(raw)) {
    TIFFClose(raw);
    return Status::Fail(target + ": cannot write TIFF" + detail());
  }
  TIFFClose(raw);
  return Status::Ok();
}

}  // namespace

Status WriteTiff(const std::string &target, const std::string &temp,
                 const std::vector<Image> &pages, const WriteOptions &options) {
  Status s = writeTiff(target, temp, pages, options);
  if (!s.ok()) s.message = namingTarget(s.message, temp, target);
  return s;
}

}  // namespace tcmatch
