#include "image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "image_formats.h"
#include "output_file.h"
#include "progress.h"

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

bool isPng(const uint8_t *m, size_t n) {
  return n >= 8 && std::memcmp(m, "\x89PNG\r\n\x1a\n", 8) == 0;
}
bool isJpeg(const uint8_t *m, size_t n) {
  return n >= 3 && m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF;
}
// 42 for classic TIFF, 43 for BigTIFF, in either byte order.
bool isTiff(const uint8_t *m, size_t n) {
  return n >= 4 && ((m[0] == 'I' && m[1] == 'I' && (m[2] == 42 || m[2] == 43) &&
                     m[3] == 0) ||
                    (m[0] == 'M' && m[1] == 'M' && m[2] == 0 &&
                     (m[3] == 42 || m[3] == 43)));
}

// More than any image file read from a stream.
constexpr uint64_t kMaxStreamBytes = uint64_t(4) << 30;

// A stream (standard input, a pipe) copied as it comes into a private
// temporary file, which the readers can seek in; only a buffer of it is in
// memory at a time.
class BufferedInput {
 public:
  ~BufferedInput() {
    if (!path_.empty()) std::remove(path_.c_str());
    ForgetTemporary(slot_);
  }
  Status Read(const std::string &path, const std::string &label) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return Status::Fail(label + ": " + std::strerror(errno));
    Status s = copy(fd, label);
    if (fd != STDIN_FILENO) ::close(fd);
    return s;
  }
  const std::string &path() const { return path_; }

 private:
  Status copy(int fd, const std::string &label) {
    Status s = MakePrivateTemporary(label, &path_, &slot_);
    if (!s.ok()) return s;
    FILE *to = std::fopen(path_.c_str(), "wb");
    if (!to) return Status::Fail(label + ": " + std::strerror(errno));
    uint8_t buffer[1 << 16];
    uint8_t magic[8];
    uint64_t total = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        s = Status::Fail(label + ": " + std::strerror(errno));
        break;
      }
      // A stream that is no image (a device of zeros, say) is refused at
      // its start, and none is read past a bound.
      for (ssize_t k = 0; k < n && total + uint64_t(k) < sizeof magic; ++k)
        magic[total + uint64_t(k)] = buffer[k];
      const bool headed = total < sizeof magic;
      total += uint64_t(n);
      if (headed && total >= sizeof magic && !isPng(magic, 8) &&
          !isJpeg(magic, 8) && !isTiff(magic, 8)) {
        s = Status::Fail(label + ": not a PNG, TIFF or JPEG image");
        break;
      }
      if (total > kMaxStreamBytes) {
        s = Status::Fail(label + ": more than " +
                         std::to_string(kMaxStreamBytes >> 30) +
                         " GiB on the stream; give it as a file");
        break;
      }
      if (std::fwrite(buffer, 1, size_t(n), to) != size_t(n)) {
        s = Status::Fail(label + ": cannot keep the stream in " + path_ + ": " +
                         std::strerror(errno));
        break;
      }
    }
    if (std::fclose(to) != 0 && s.ok())
      s = Status::Fail(label + ": cannot keep the stream in " + path_ + ": " +
                       std::strerror(errno));
    return s;
  }

  std::string path_;
  int slot_ = -1;
};

// Rows a band of ReadImages' holds while a whole picture is put together.
constexpr int kWholeReadRows = 64;

}  // namespace

Status CheckPixelCount(const std::string &label, uint64_t width,
                       uint64_t height, uint64_t pixelsBefore,
                       uint64_t maxPixels) {
  const uint64_t pixels = width * height;  // both below 2^32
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

ImageReader::~ImageReader() = default;

Status ImageReader::Open(const std::string &path, const ReadOptions &options,
                         std::unique_ptr<ImageReader> *reader) {
  reader->reset();
  const std::string label = path == "-" ? "standard input" : path;
  std::string file = path;
  auto buffered = std::make_shared<BufferedInput>();
  struct stat st;
  if (path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
                      !S_ISDIR(st.st_mode))) {
    Status s = buffered->Read(path, label);
    if (!s.ok()) return s;
    file = buffered->path();
  }
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Status::Fail(label + ": is a folder");
  FILE *f = std::fopen(file.c_str(), "rb");
  if (!f) return Status::Fail(label + ": " + std::strerror(errno));
  uint8_t magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f);
  std::rewind(f);
  Status s;
  if (isPng(magic, got) || isJpeg(magic, got)) {
    if (options.page > 1) {
      std::fclose(f);
      return Status::Fail(label + ": no page " + std::to_string(options.page) +
                          " (the file has one)");
    }
    s = isPng(magic, got) ? OpenPngReader(label, f, options, reader)
                          : OpenJpegReader(label, f, options, reader);
  } else if (isTiff(magic, got)) {
    std::fclose(f);
    s = OpenTiffReader(label, file, options, reader);
  } else {
    std::fclose(f);
    s = Status::Fail(label + ": not a PNG, TIFF or JPEG image");
  }
  if (!s.ok()) {
    reader->reset();
    return s;
  }
  if (!buffered->path().empty()) (*reader)->input_ = buffered;
  return Status::Ok();
}

Status ImageReader::NextPage(Image *header, bool *more) {
  *more = false;
  const int next = options_.page ? (page_ == 0 ? options_.page : 0)
                                 : (page_ < pageCount_ ? page_ + 1 : 0);
  if (next == 0) return Status::Ok();
  page_ = next;
  rowsRead_ = 0;
  header_ = Image();
  Status s = startPage(page_, &header_);
  if (!s.ok()) return s;
  header_.page = page_;
  header_.pageCount = pageCount_;
  header_.hasAlpha = header_.hasAlpha || !header_.alpha.empty();
  *header = header_;
  if (header_.depth == 16 && !options_.keep16) {
    header->depth = 8;
    header->rounded16 = true;
  }
  header->rowBytes = 0;
  if (options_.pixels && options_.progress)
    options_.progress->AddWork(kStagesPerRow * long(header_.height));
  *more = true;
  return Status::Ok();
}

Status ImageReader::ReadRows(int rows, Image *band) {
  rows = std::max(0, std::min(rows, header_.height - rowsRead_));
  Status s;
  if (header_.depth == 16 && !options_.keep16) {
    ShapeBand(header_, rows, &deepBand_);
    if (rows > 0) s = readRows(rows, &deepBand_);
    Image eight = header_;
    eight.depth = 8;
    ShapeBand(eight, rows, band);
    if (s.ok()) {
      ConvertSamples(deepBand_.pixels.data(), 16, band->pixels.data(), 8,
                     band->pixels.size());
      ConvertSamples(deepBand_.alpha.data(), 16, band->alpha.data(), 8,
                     band->alpha.size());
    }
  } else {
    ShapeBand(header_, rows, band);
    if (rows > 0) s = readRows(rows, band);
  }
  if (!s.ok()) return s;
  rowsRead_ += rows;
  if (options_.progress && rows > 0) options_.progress->Advance(rows);
  return Status::Ok();
}

Status ImageReader::FinishPage(std::vector<std::string> *warnings) {
  return finishPage(warnings);
}

Status ReadImages(const std::string &path, std::vector<Image> *pages,
                  const ReadOptions &options) {
  pages->clear();
  std::unique_ptr<ImageReader> reader;
  Status s = ImageReader::Open(path, options, &reader);
  if (!s.ok()) return s;
  const std::string label = path == "-" ? "standard input" : path;
  Image band;
  for (;;) {
    Image page;
    bool more = false;
    s = reader->NextPage(&page, &more);
    if (!s.ok() || !more) break;
    if (!options.pixels) {
      pages->push_back(std::move(page));
      continue;
    }
    // An interleaved picture is reserved and filled band by band: a file
    // that claims more rows than it holds fails at its end without the
    // memory of the claim being touched.
    const size_t sample = page.sampleBytes();
    const size_t w = size_t(page.width), h = size_t(page.height);
    try {
      ShapeBand(page, 0, &band);
      page.rowBytes = band.rowBytes;
      if (page.planar)
        page.pixels.resize(size_t(page.channels) * h * page.rowBytes);
      else
        page.pixels.reserve(h * page.rowBytes);
      if (page.hasAlpha) page.alpha.reserve(w * h * sample);
      for (int y = 0; y < page.height && s.ok(); y += band.height) {
        s = reader->ReadRows(kWholeReadRows, &band);
        if (!s.ok() || band.height == 0) break;
        const size_t bytes = size_t(band.height) * band.rowBytes;
        if (page.planar) {
          for (int c = 0; c < page.channels; ++c)
            std::memcpy(page.plane(c) + size_t(y) * page.rowBytes,
                        band.plane(c), bytes);
        } else {
          page.pixels.insert(page.pixels.end(), band.pixels.begin(),
                             band.pixels.begin() + std::ptrdiff_t(bytes));
        }
        page.alpha.insert(page.alpha.end(), band.alpha.begin(),
                          band.alpha.end());
      }
    } catch (const std::bad_alloc &) {
      s = Status::Fail(label + ": no memory for " + std::to_string(page.width) +
                       " x " + std::to_string(page.height) + " pixels");
    }
    if (s.ok()) s = reader->FinishPage(&page.warnings);
    if (!s.ok()) break;
    pages->push_back(std::move(page));
  }
  if (!s.ok()) pages->clear();
  return s;
}

Status ReadImage(const std::string &path, Image *image,
                 const ReadOptions &options) {
  std::vector<Image> pages;
  Status s = ReadImages(path, &pages, options);
  if (!s.ok()) return s;
  *image = std::move(pages.front());
  return Status::Ok();
}

Image DescriptionOf(const Image &image) {
  Image d;
  d.width = image.width;
  d.height = image.height;
  d.space = image.space;
  d.channels = image.channels;
  d.depth = image.depth;
  d.planar = image.planar;
  d.hasAlpha = image.hasAlpha || !image.alpha.empty();
  d.iccProfile = image.iccProfile;
  d.iccProblem = image.iccProblem;
  d.warnings = image.warnings;
  d.format = image.format;
  d.tiffCompression = image.tiffCompression;
  d.tileWidth = image.tileWidth;
  d.tileLength = image.tileLength;
  d.rounded16 = image.rounded16;
  d.page = image.page;
  d.pageCount = image.pageCount;
  d.metadata = image.metadata;
  return d;
}

void ShapeBand(const Image &header, int rows, Image *band) {
  band->width = header.width;
  band->height = rows;
  band->space = header.space;
  band->channels = header.channels;
  band->depth = header.depth;
  band->planar = header.planar;
  band->hasAlpha = header.hasAlpha;
  const size_t sample = header.sampleBytes();
  const size_t w = size_t(header.width);
  band->rowBytes =
      header.planar ? w * sample : w * size_t(header.channels) * sample;
  band->pixels.resize(size_t(rows) * band->rowBytes *
                      (header.planar ? size_t(header.channels) : 1));
  band->alpha.resize(header.hasAlpha ? size_t(rows) * w * sample : 0);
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
  if (space == ColorSpace::CMYK && *format == "PNG")
    return Status::Fail(path + ": PNG cannot hold CMYK; write .tif or .jpg");
  return Status::Ok();
}

ImageWriter::~ImageWriter() = default;

Status ImageWriter::Open(const std::string &target, const std::string &temp,
                         const std::string &format, int pages,
                         const WriteOptions &options,
                         std::unique_ptr<ImageWriter> *writer) {
  if (format != "TIFF" && pages > 1)
    return Status::Fail(target + ": " + std::to_string(pages) +
                        " pages, and only TIFF holds more than one; write "
                        ".tif");
  if (format == "PNG") return OpenPngWriter(target, temp, options, writer);
  if (format == "JPEG") return OpenJpegWriter(target, temp, options, writer);
  return OpenTiffWriter(target, temp, pages, options, writer);
}

Status WriteImage(const std::string &path, const Image &image,
                  const WriteOptions &options) {
  return WriteImages(path, std::vector<Image>{image}, options);
}

Status WriteImages(const std::string &path, const std::vector<Image> &pages,
                   const WriteOptions &options) {
  if (pages.empty()) return Status::Fail(path + ": no image to write");
  std::string format = options.format;
  if (format.empty()) {
    Status s = OutputFormat(path, pages.front().space, &format);
    if (!s.ok()) return s;
  }
  if (format == "PNG" && pages.front().space == ColorSpace::CMYK)
    return Status::Fail(path + ": PNG cannot hold CMYK; write TIFF or JPEG");
  return WriteAtomically(path, [&](const std::string &temp) {
    std::unique_ptr<ImageWriter> writer;
    Status s = ImageWriter::Open(path, temp, format, int(pages.size()), options,
                                 &writer);
    for (size_t k = 0; k < pages.size() && s.ok(); ++k) {
      s = writer->BeginPage(DescriptionOf(pages[k]));
      if (s.ok()) s = writer->WriteRows(pages[k]);
      if (s.ok()) s = writer->EndPage();
    }
    if (s.ok()) s = writer->Finish();
    return s;
  });
}

void InterleavedRow(const Image &image, int y, bool withAlpha, uint8_t *row) {
  const size_t sample = image.sampleBytes();
  const size_t n = size_t(image.channels);
  const size_t pixel = (n + (withAlpha ? 1 : 0)) * sample;
  const size_t w = size_t(image.width);
  if (image.planar) {
    for (size_t c = 0; c < n; ++c) {
      const uint8_t *p = image.plane(int(c)) + size_t(y) * image.rowBytes;
      for (size_t x = 0; x < w; ++x)
        std::memcpy(row + x * pixel + c * sample, p + x * sample, sample);
    }
  } else {
    const uint8_t *p = image.row(y);
    if (!withAlpha) {
      std::memcpy(row, p, w * n * sample);
      return;
    }
    for (size_t x = 0; x < w; ++x)
      std::memcpy(row + x * pixel, p + x * n * sample, n * sample);
  }
  if (withAlpha) {
    const uint8_t *a = image.alphaRow(y);
    for (size_t x = 0; x < w; ++x)
      std::memcpy(row + x * pixel + n * sample, a + x * sample, sample);
  }
}

void SplitInterleavedRow(const uint8_t *row, int y, Image *band) {
  const size_t sample = band->sampleBytes();
  const size_t n = size_t(band->channels);
  const bool alpha = !band->alpha.empty();
  const size_t pixel = (n + (alpha ? 1 : 0)) * sample;
  const size_t w = size_t(band->width);
  if (band->planar) {
    for (size_t c = 0; c < n; ++c) {
      uint8_t *p = band->plane(int(c)) + size_t(y) * band->rowBytes;
      for (size_t x = 0; x < w; ++x)
        std::memcpy(p + x * sample, row + x * pixel + c * sample, sample);
    }
  } else if (!alpha) {
    std::memcpy(band->row(y), row, w * n * sample);
  } else {
    uint8_t *p = band->row(y);
    for (size_t x = 0; x < w; ++x)
      std::memcpy(p + x * n * sample, row + x * pixel, n * sample);
  }
  if (alpha) {
    uint8_t *a = band->alphaRow(y);
    for (size_t x = 0; x < w; ++x)
      std::memcpy(a + x * sample, row + x * pixel + n * sample, sample);
  }
}

void ConvertSamples(const uint8_t *from, int fromDepth, uint8_t *to,
                    int toDepth, size_t count, bool complement) {
  const uint16_t flip16 = complement ? 0xFFFF : 0;
  const uint8_t flip8 = complement ? 0xFF : 0;
  if (fromDepth == 8 && toDepth == 8) {
    if (!complement) {
      if (from != to) std::memmove(to, from, count);
      return;
    }
    for (size_t k = 0; k < count; ++k) to[k] = uint8_t(from[k] ^ flip8);
  } else if (fromDepth == 16 && toDepth == 16) {
    if (!complement) {
      if (from != to) std::memmove(to, from, 2 * count);
      return;
    }
    for (size_t k = 0; k < count; ++k) {
      uint16_t v;
      std::memcpy(&v, from + 2 * k, 2);
      v = uint16_t(v ^ flip16);
      std::memcpy(to + 2 * k, &v, 2);
    }
  } else if (fromDepth == 16) {
    for (size_t k = 0; k < count; ++k) {
      uint16_t v;
      std::memcpy(&v, from + 2 * k, 2);
      to[k] = uint8_t(Round16To8(v) ^ flip8);
    }
  } else {
    for (size_t k = 0; k < count; ++k) {
      const uint16_t v = uint16_t((from[k] ^ flip8) * 257u);
      std::memcpy(to + 2 * k, &v, 2);
    }
  }
}

Image GrayToRGB(const Image &gray) {
  Image rgb = DescriptionOf(gray);
  rgb.space = ColorSpace::RGB;
  rgb.channels = 3;
  rgb.alpha = gray.alpha;
  const size_t sample = gray.sampleBytes();
  const size_t w = size_t(gray.width);
  if (gray.planar) {
    rgb.rowBytes = gray.rowBytes;
    rgb.pixels.resize(3 * size_t(gray.height) * rgb.rowBytes);
    for (int c = 0; c < 3; ++c)
      std::memcpy(rgb.plane(c), gray.plane(0),
                  size_t(gray.height) * gray.rowBytes);
    return rgb;
  }
  rgb.rowBytes = 3 * w * sample;
  rgb.pixels.resize(size_t(gray.height) * rgb.rowBytes);
  for (int y = 0; y < gray.height; ++y) {
    const uint8_t *g = gray.row(y);
    uint8_t *p = rgb.row(y);
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < 3; ++c)
        std::memcpy(p + (3 * x + c) * sample, g + x * sample, sample);
  }
  return rgb;
}

}  // namespace tcmatch
