// TIFF through libtiff: gray, RGB and CMYK (inks C, M, Y, K), 8 bits a
// sample, an optional alpha channel, contiguous or separate planes. A planar
// file is read plane by plane into a planar Image and written back the same
// way, so it never needs an interleaved copy.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "image_formats.h"

namespace tcmatch {

namespace {

// libtiff reports through process-wide handlers; the last error of this
// thread is what a failure names.
thread_local std::string lastError;

void onError(const char *module, const char *format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  lastError = text;
  (void)module;
}

void onWarning(const char *, const char *, va_list) {}

void installHandlers() {
  TIFFSetErrorHandler(onError);
  TIFFSetWarningHandler(onWarning);
}

struct TiffCloser {
  void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

std::string detail() {
  return lastError.empty() ? std::string() : ": " + lastError;
}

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

// An 8-bit palette image expanded to interleaved RGB (and alpha).
Status readPalette(const std::string &path, TIFF *t, uint32_t width,
                   uint32_t height, bool hasAlpha, uint16_t planar,
                   Image *image) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue))
    return Status::Fail(path + ": palette TIFF without a colour map");
  // Colour maps hold 16-bit values, truncated to 8 bits (as ImageMagick
  // reads them); a few writers put 8-bit values in them.
  bool eightBit = true;
  for (int k = 0; k < 256; ++k)
    if (red[k] > 255 || green[k] > 255 || blue[k] > 255) eightBit = false;
  auto level = [eightBit](uint16_t v) {
    return uint8_t(eightBit ? v : uint32_t(v) * 255 / 65535);
  };
  image->width = int(width);
  image->height = int(height);
  image->channels = 3;
  image->planar = false;
  image->rowBytes = size_t(width) * 3;
  image->pixels.resize(image->rowBytes * height);
  const size_t w = width;
  const bool separate = planar == PLANARCONFIG_SEPARATE && hasAlpha;
  const size_t step = hasAlpha && !separate ? 2 : 1;
  std::vector<uint8_t> row(std::max(size_t(TIFFScanlineSize(t)), step * w));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(t, row.data(), y, 0) < 0)
      return Status::Fail(path + ": unreadable TIFF" + detail());
    uint8_t *to = image->row(int(y));
    for (size_t x = 0; x < w; ++x) {
      const uint8_t index = row[x * step];
      to[3 * x] = level(red[index]);
      to[3 * x + 1] = level(green[index]);
      to[3 * x + 2] = level(blue[index]);
      if (step == 2) image->alpha[y * w + x] = row[x * step + 1];
    }
  }
  if (separate)
    for (uint32_t y = 0; y < height; ++y)
      if (TIFFReadScanline(t, image->alpha.data() + y * w, y, 1) < 0)
        return Status::Fail(path + ": unreadable TIFF" + detail());
  return Status::Ok();
}

}  // namespace

Status ReadTiff(const std::string &path, Image *image) {
  installHandlers();
  lastError.clear();
  TiffFile tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) return Status::Fail(path + ": unreadable TIFF" + detail());
  TIFF *t = tif.get();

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
  if (bits != 8)
    return Status::Fail(path + ": " + std::to_string(bits) +
                        "-bit samples are not supported; only 8-bit");
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  if (format != SAMPLEFORMAT_UINT)
    return Status::Fail(path +
                        ": signed or floating-point samples are not "
                        "supported");
  if (TIFFIsTiled(t))
    return Status::Fail(path + ": tiled TIFF is not supported; only strips");
  if (width == 0 || height == 0 || width > 0x7FFFFFF0u / 4 ||
      height > 0x7FFFFFF0u)
    return Status::Fail(path + ": image of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");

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
  if (hasAlpha) image->alpha.resize(size_t(width) * height);
  if (photometric == PHOTOMETRIC_PALETTE)
    return readPalette(path, t, width, height, hasAlpha, planar, image);

  image->width = int(width);
  image->height = int(height);
  image->channels = channels;
  image->planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
  const size_t w = width;

  if (image->planar) {
    image->rowBytes = w;
    image->pixels.resize(size_t(channels) * height * w);
    for (int s = 0; s < int(samples); ++s) {
      uint8_t *plane = s < channels ? image->plane(s) : image->alpha.data();
      for (uint32_t y = 0; y < height; ++y)
        if (TIFFReadScanline(t, plane + y * w, y, uint16_t(s)) < 0)
          return Status::Fail(path + ": unreadable TIFF" + detail());
    }
    return Status::Ok();
  }
  image->rowBytes = w * size_t(channels);
  image->pixels.resize(image->rowBytes * height);
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
  if (row.size() < w * samples)
    return Status::Fail(path + ": unreadable TIFF (short scanlines)");
  for (uint32_t y = 0; y < height; ++y) {
    if (!hasAlpha) {
      if (TIFFReadScanline(t, image->row(int(y)), y, 0) < 0)
        return Status::Fail(path + ": unreadable TIFF" + detail());
      continue;
    }
    if (TIFFReadScanline(t, row.data(), y, 0) < 0)
      return Status::Fail(path + ": unreadable TIFF" + detail());
    uint8_t *to = image->row(int(y));
    uint8_t *a = image->alpha.data() + size_t(y) * w;
    const size_t n = size_t(channels);
    for (size_t x = 0; x < w; ++x) {
      std::memcpy(to + x * n, row.data() + x * (n + 1), n);
      a[x] = row[x * (n + 1) + n];
    }
  }
  return Status::Ok();
}

Status WriteTiff(const std::string &target, const std::string &temp,
                 const Image &image, int compression) {
  installHandlers();
  lastError.clear();
  TiffFile tif(TIFFOpen(temp.c_str(), "w"));
  if (!tif) return Status::Fail(target + ": cannot write TIFF" + detail());
  TIFF *t = tif.get();
  const bool alpha = !image.alpha.empty();
  const uint16_t samples = uint16_t(image.channels + (alpha ? 1 : 0));
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG,
               image.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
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
  // Strips of about 256 KiB: few enough for large images to write quickly.
  const size_t rowBytes = size_t(image.width) * samples;
  TIFFSetField(
      t, TIFFTAG_ROWSPERSTRIP,
      TIFFDefaultStripSize(
          t, uint32_t(std::max<size_t>(1, (size_t(256) << 10) / rowBytes))));
  if (!image.iccProfile.empty())
    TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(image.iccProfile.size()),
                 image.iccProfile.data());

  const size_t w = size_t(image.width);
  auto fail = [&] {
    return Status::Fail(target + ": cannot write TIFF" + detail());
  };
  if (image.planar) {
    std::vector<uint8_t> row(w);
    for (int s = 0; s < int(samples); ++s)
      for (int y = 0; y < image.height; ++y) {
        const uint8_t *from = s < image.channels
                                  ? image.plane(s) + size_t(y) * image.rowBytes
                                  : image.alpha.data() + size_t(y) * w;
        // TIFFWriteScanline may encode in place (predictors): a copy.
        std::memcpy(row.data(), from, w);
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(s)) < 0)
          return fail();
      }
  } else {
    std::vector<uint8_t> row(w * samples);
    for (int y = 0; y < image.height; ++y) {
      InterleavedRow(image, y, alpha, row.data());
      if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) return fail();
    }
  }
  TIFF *raw = tif.release();
  if (!TIFFFlush(raw)) {
    TIFFClose(raw);
    return fail();
  }
  TIFFClose(raw);
  return Status::Ok();
}

}  // namespace tcmatch
