#include "image.h"

#include <cerrno>
#include <cstring>

#include "image_formats.h"
#include "output_file.h"

namespace tcmatch {

namespace {

std::string lowerExtension(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string();
  std::string ext = path.substr(dot);
  for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

Status ReadImage(const std::string &path, Image *image) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return Status::Fail(path + ": " + std::strerror(errno));
  uint8_t magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f);
  std::rewind(f);
  *image = Image{};
  Status s;
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
    s = ReadPng(path, f, image);
    image->format = "PNG";
  } else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 &&
             magic[2] == 0xFF) {
    s = ReadJpeg(path, f, image);
    image->format = "JPEG";
  } else if (got >= 4 &&
             (std::memcmp(magic, "II", 2) == 0 ||
              std::memcmp(magic, "MM", 2) == 0) &&
             // 42 for classic TIFF, 43 for BigTIFF, in either byte order.
             ((magic[0] == 'I' && (magic[2] == 42 || magic[2] == 43) &&
               magic[3] == 0) ||
              (magic[0] == 'M' && magic[2] == 0 &&
               (magic[3] == 42 || magic[3] == 43)))) {
    std::fclose(f);
    f = nullptr;
    s = ReadTiff(path, image);
    image->format = "TIFF";
  } else {
    s = Status::Fail(path + ": not a PNG, TIFF or JPEG image");
  }
  if (f) std::fclose(f);
  return s;
}

Status OutputFormat(const std::string &path, ColorSpace space,
                    std::string *format) {
  const std::string ext = lowerExtension(path);
  if (ext == ".png")
    *format = "PNG";
  else if (ext == ".tif" || ext == ".tiff")
    *format = "TIFF";
  else if (ext == ".jpg" || ext == ".jpeg")
    *format = "JPEG";
  else
    return Status::Fail(
        path + ": unknown image format " +
        (ext.empty() ? std::string("(no extension)") : "'" + ext + "'") +
        "; use .png, .tif or .jpg");
  if (space == ColorSpace::CMYK && *format == "PNG")
    return Status::Fail(path + ": PNG cannot hold CMYK; write .tif or .jpg");
  return Status::Ok();
}

Status WriteImage(const std::string &path, const Image &image) {
  return WriteImage(path, image, WriteOptions{});
}

Status WriteImage(const std::string &path, const Image &image,
                  const WriteOptions &options) {
  std::string format;
  Status s = OutputFormat(path, image.space, &format);
  if (!s.ok()) return s;
  return WriteAtomically(path, [&](const std::string &temp) {
    if (format == "PNG") return WritePng(path, temp, image);
    if (format == "JPEG")
      return WriteJpeg(path, temp, image, options.jpegQuality);
    return WriteTiff(path, temp, image, options.tiffCompression);
  });
}

void InterleavedRow(const Image &image, int y, bool withAlpha, uint8_t *row) {
  const int n = image.channels;
  const int step = n + (withAlpha ? 1 : 0);
  const size_t w = size_t(image.width);
  if (image.planar) {
    for (int c = 0; c < n; ++c) {
      const uint8_t *p = image.plane(c) + size_t(y) * image.rowBytes;
      for (size_t x = 0; x < w; ++x) row[x * size_t(step) + size_t(c)] = p[x];
    }
  } else {
    const uint8_t *p = image.row(y);
    if (!withAlpha) {
      std::memcpy(row, p, w * size_t(n));
      return;
    }
    for (size_t x = 0; x < w; ++x)
      std::memcpy(row + x * size_t(step), p + x * size_t(n), size_t(n));
  }
  if (withAlpha) {
    const uint8_t *a = image.alpha.data() + size_t(y) * w;
    for (size_t x = 0; x < w; ++x) row[x * size_t(step) + size_t(n)] = a[x];
  }
}

Image GrayToRGB(const Image &gray) {
  Image rgb;
  rgb.width = gray.width;
  rgb.height = gray.height;
  rgb.space = ColorSpace::RGB;
  rgb.channels = 3;
  rgb.planar = gray.planar;
  rgb.alpha = gray.alpha;
  rgb.iccProfile = gray.iccProfile;
  rgb.format = gray.format;
  rgb.tiffCompression = gray.tiffCompression;
  const size_t w = size_t(gray.width);
  if (gray.planar) {
    rgb.rowBytes = gray.rowBytes;
    rgb.pixels.resize(3 * size_t(gray.height) * rgb.rowBytes);
    for (int c = 0; c < 3; ++c)
      std::memcpy(rgb.plane(c), gray.plane(0),
                  size_t(gray.height) * gray.rowBytes);
    return rgb;
  }
  rgb.rowBytes = 3 * w;
  rgb.pixels.resize(size_t(gray.height) * rgb.rowBytes);
  for (int y = 0; y < gray.height; ++y) {
    const uint8_t *g = gray.row(y);
    uint8_t *p = rgb.row(y);
    for (size_t x = 0; x < w; ++x)
      p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = g[x];
  }
  return rgb;
}

}  // namespace tcmatch
