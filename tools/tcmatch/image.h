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
  // What the file was: "PNG", "TIFF" or "JPEG", and for TIFF its compression
  // (a TIFFTAG_COMPRESSION value). Set by ReadImage, not read by WriteImage.
  std::string format;
  int tiffCompression = 0;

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

// Reads a PNG, TIFF or JPEG file (chosen by its contents), 8 bits a sample.
// TIFF with separate planes comes back planar; everything else interleaved.
Status ReadImage(const std::string &path, Image *image);

// One interleaved row of `image` (colour channels, then alpha when
// `withAlpha`), whether the image is planar or not.
void InterleavedRow(const Image &image, int y, bool withAlpha, uint8_t *row);

// Writes by the extension of `path` (.png, .tif/.tiff, .jpg/.jpeg), with
// `image.iccProfile` embedded, through a temporary file beside `path` that is
// renamed when complete. CMYK goes only to TIFF or JPEG.
Status WriteImage(const std::string &path, const Image &image);

struct WriteOptions {
  int tiffCompression =
      5;  // a TIFFTAG_COMPRESSION value: 1 none, 5 LZW, 8 Deflate
  int jpegQuality = 92;
};
Status WriteImage(const std::string &path, const Image &image,
                  const WriteOptions &options);

// The format WriteImage would choose for `path` ("PNG", "TIFF", "JPEG"), or a
// failure naming the extension; with `space` also whether it can hold it.
Status OutputFormat(const std::string &path, ColorSpace space,
                    std::string *format);

// A copy of a gray image as RGB (each gray value on all three channels).
Image GrayToRGB(const Image &gray);

}  // namespace tcmatch

#endif
