/*
 * Finds out which of the three formats a file holds and hands it to that format's reader or
 * writer, with the checks they share. Reading goes by the leading bytes: ReadImages first turns a
 * stream into a temporary file, then calls ReadPng, ReadJpeg or ReadTiff. Writing goes by a given
 * format or the extension, and runs the writer inside WriteAtomically. Errors name the caller's
 * path or "standard input", not the temporary file. InterleavedRow and GrayToRGB work on the pixel
 * layouts that Image describes.
 */
#include "image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image_formats.h"
#include "output_file.h"
#include "progress.h"

namespace tcmatch {

namespace {

std::string lowerExtension(const std::string &path) {
  // A dot before the last slash belongs to a folder: "/a.b/scan" has its dot at 2 and its slash at
  // 4, so there is no extension. "/a/Scan.TIF" gives ".tif", dot included.
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string();
  std::string ext = path.substr(dot);
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast.
  for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool isPng(const uint8_t *m, size_t n) {
  return n >= 8 && std::memcmp(m, "\x89PNG\r\n\x1a\n", 8) == 0;
}
bool isJpeg(const uint8_t *m, size_t n) {
  return n >= 3 && m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF;
}
// 42 for classic TIFF, 43 for BigTIFF, in either byte order.
bool isTiff(const uint8_t *m, size_t n) {
  // The length test must come first, since a short or empty buffer has no m[3] to look at. The
  // number 42 or 43 is 16 bits wide, so its zero byte comes last after "II" and first after "MM".
  return n >= 4 && ((m[0] == 'I' && m[1] == 'I' && (m[2] == 42 || m[2] == 43) &&
                     m[3] == 0) ||
                    (m[0] == 'M' && m[1] == 'M' && m[2] == 0 &&
                     (m[3] == 42 || m[3] == 43)));
}

// More than any image file read from a stream.
constexpr size_t kMaxStreamBytes = size_t(4) << 30;

// The whole of a stream (standard input, a pipe) in memory, then in a
// private temporary file, which the readers can seek in.
class BufferedInput {
 public:
  // The temporary file lives as long as this object, so the object must outlive every use of
  // path(). path_ stays empty when Read was not called or failed before making the file, and then
  // nothing is removed.
  ~BufferedInput() {
    if (!path_.empty()) std::remove(path_.c_str());
    ForgetTemporary(slot_);
  }
  Status Read(const std::string &path, const std::string &label) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return Status::Fail(label + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    Status s;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        s = Status::Fail(label + ": " + std::strerror(errno));
        break;
      }
      // The start is tested once, on the read that brings the total to 8 bytes or more: reads of 5
      // and 6 bytes give 11, and 11 - 6 = 5 is below 8. A stream that ends sooner passes here and
      // is left to the test in ReadImages.
      bytes.insert(bytes.end(), buffer, buffer + n);
      // A stream that is no image (a device of zeros, say) is refused at
      // its start, and none is read past a bound.
      if (bytes.size() >= 8 && bytes.size() - size_t(n) < 8 &&
          !isPng(bytes.data(), 8) && !isJpeg(bytes.data(), 8) &&
          !isTiff(bytes.data(), 8)) {
        s = Status::Fail(label + ": not a PNG, TIFF or JPEG image");
        break;
      }
      // Tested after the append, so memory can pass the bound by at most one buffer; a stream of
      // exactly 4 GiB is accepted.
      if (bytes.size() > kMaxStreamBytes) {
        s = Status::Fail(label + ": more than " +
                         std::to_string(kMaxStreamBytes >> 30) +
                         " GiB on the stream; give it as a file");
        break;
      }
    }
    // Standard input was not opened here, so it stays open.
    if (fd != STDIN_FILENO) ::close(fd);
    if (!s.ok()) return s;
    // path_ is set before the bytes are written, so the destructor removes the file even when
    // WriteBytes fails.
    s = MakePrivateTemporary(label, &path_, &slot_);
    if (!s.ok()) return s;
    return WriteBytes(label, path_, bytes.data(), bytes.size());
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;
};

}  // namespace

Status CheckPixelCount(const std::string &label, uint64_t width,
                       uint64_t height, uint64_t pixelsBefore,
                       uint64_t maxPixels) {
  const uint64_t pixels = width * height;  // both below 2^32
  // Comparing with the difference avoids a sum that could wrap, and the first test keeps the
  // difference from going below zero. With a limit of 1000 million, a page of 900 million after
  // 200 million fails, as only 100 million are left.
  if (pixels <= maxPixels && pixelsBefore <= maxPixels - pixels)
    return Status::Ok();
  char size[64];
  std::snprintf(size, sizeof size, "%.1f", double(pixels) / 1e6);
  return Status::Fail(
      label + ": the header claims " + std::to_string(width) + " x " +
      std::to_string(height) + " pixels (" + size + " megapixels)" +
      (pixelsBefore ? std::string(" after earlier pages") : std::string()) +
      ", more than the limit of " + std::to_string(maxPixels) +
      " (--max-pixels)");
}

Status ReadImages(const std::string &path, std::vector<Image> *pages,
                  const ReadOptions &options) {
  pages->clear();
  const std::string label = path == "-" ? "standard input" : path;
  std::string file = path;
  BufferedInput buffered;
  struct stat st;
  // A path that stat cannot find skips this branch and fails at fopen below, whose errno gives the
  // message.
  if (path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
                      !S_ISDIR(st.st_mode))) {
    Status s = buffered.Read(path, label);
    if (!s.ok()) return s;
    file = buffered.path();
  }
  // Tested apart because fopen can open a folder for reading on Linux, and only the reads would
  // fail.
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Status::Fail(label + ": is a folder");
  FILE *f = std::fopen(file.c_str(), "rb");
  if (!f) return Status::Fail(label + ": " + std::strerror(errno));
  uint8_t magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f);
  // The readers expect the file at its start.
  std::rewind(f);
  Status s;
  if (isPng(magic, got) || isJpeg(magic, got)) {
    const bool png = isPng(magic, got);
    if (options.page > 1) {
      std::fclose(f);
      return Status::Fail(label + ": no page " + std::to_string(options.page) +
                          " (the file has one)");
    }
    pages->resize(1);
    s = png ? ReadPng(label, f, options, &pages->front())
            : ReadJpeg(label, f, options, &pages->front());
    pages->front().format = png ? "PNG" : "JPEG";
    std::fclose(f);
  } else if (isTiff(magic, got)) {
    // ReadTiff opens the file by path, so this handle is no longer needed.
    std::fclose(f);
    s = ReadTiff(label, file, options, pages);
    for (Image &page : *pages) page.format = "TIFF";
  } else {
    std::fclose(f);
    s = Status::Fail(label + ": not a PNG, TIFF or JPEG image");
  }
  // A reader may have filled part of an image before it failed; the caller gets none of it.
  if (!s.ok()) pages->clear();
  return s;
}

Status ReadImage(const std::string &path, Image *image,
                 const ReadOptions &options) {
  // The options pass unchanged, so page 0 asks for all pages and only the first is kept. On
  // failure *image is left as it was.
  std::vector<Image> pages;
  Status s = ReadImages(path, &pages, options);
  if (!s.ok()) return s;
  *image = std::move(pages.front());
  return Status::Ok();
}

std::string ImageFormatOf(const std::vector<uint8_t> &bytes) {
  if (isPng(bytes.data(), bytes.size())) return "PNG";
  if (isJpeg(bytes.data(), bytes.size())) return "JPEG";
  if (isTiff(bytes.data(), bytes.size())) return "TIFF";
  return std::string();
}

std::string FormatByName(const std::string &name) {
  std::string word;
  for (char c : name) word += char(std::tolower(static_cast<unsigned char>(c)));
  if (word == "png") return "PNG";
  if (word == "tiff" || word == "tif") return "TIFF";
  if (word == "jpeg" || word == "jpg") return "JPEG";
  return std::string();
}

std::string FormatExtension(const std::string &format) {
  if (format == "PNG") return ".png";
  if (format == "JPEG") return ".jpg";
  return ".tif";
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
  // *format is already set to "PNG" when this fails.
  if (space == ColorSpace::CMYK && *format == "PNG")
    return Status::Fail(path + ": PNG cannot hold CMYK; write .tif or .jpg");
  return Status::Ok();
}

Status WriteImage(const std::string &path, const Image &image,
                  const WriteOptions &options) {
  return WriteImages(path, std::vector<Image>{image}, options);
}

Status WriteImages(const std::string &path, const std::vector<Image> &pages,
                   const WriteOptions &options) {
  if (pages.empty()) return Status::Fail(path + ": no image to write");
  // A given format wins over the extension: "PNG" with out.jpg writes PNG data under that name.
  std::string format = options.format;
  if (format.empty()) {
    Status s = OutputFormat(path, pages.front().space, &format);
    if (!s.ok()) return s;
  }
  // OutputFormat makes the same test, but it is not called when the format was given.
  if (format == "PNG" && pages.front().space == ColorSpace::CMYK)
    return Status::Fail(path + ": PNG cannot hold CMYK; write TIFF or JPEG");
  if (format != "TIFF" && pages.size() > 1)
    return Status::Fail(path + ": " + std::to_string(pages.size()) +
                        " pages, and only TIFF holds more than one; write "
                        ".tif");
  return WriteAtomically(path, [&](const std::string &temp) {
    if (format == "PNG") return WritePng(path, temp, pages.front(), options);
    if (format == "JPEG") return WriteJpeg(path, temp, pages.front(), options);
    return WriteTiff(path, temp, pages, options);
  });
}

void InterleavedRow(const Image &image, int y, bool withAlpha, uint8_t *row) {
  const int n = image.channels;
  // `row` must have room for width * step bytes. In RGB with alpha the step is 4, so green (c = 1)
  // of pixel 2 lands at 2 * 4 + 1 = 9.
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
    // Alpha rows are packed at `width` bytes, whatever rowBytes is. With `withAlpha` the image
    // must have alpha, as an empty one is not checked for.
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
  rgb.tileWidth = gray.tileWidth;
  rgb.tileLength = gray.tileLength;
  rgb.rounded16 = gray.rounded16;
  rgb.metadata = gray.metadata;
  const size_t w = size_t(gray.width);
  if (gray.planar) {
    // plane() computes its offset from height and rowBytes, so both must be set before the copies.
    // Row padding is kept.
    rgb.rowBytes = gray.rowBytes;
    rgb.pixels.resize(3 * size_t(gray.height) * rgb.rowBytes);
    for (int c = 0; c < 3; ++c)
      std::memcpy(rgb.plane(c), gray.plane(0),
                  size_t(gray.height) * gray.rowBytes);
    return rgb;
  }
  // Interleaved rows come out packed, without the padding the gray rows may have.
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
