// PNG through libpng: gray, gray with alpha, RGB, RGBA and palette images
// (expanded to RGB), 8 or 16 bits a sample; an iCCP chunk is the embedded
// profile, pHYs the resolution, eXIf the EXIF block, an iTXt chunk keyed
// "XML:com.adobe.xmp" (or ImageMagick's "Raw profile type xmp") the XMP
// packet and a text chunk keyed "Raw profile type iptc" the IPTC records.
// Rows are read and written one at a time; an interlaced file is decoded
// whole first (its passes each cover the whole picture).
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "image_formats.h"
#include "input_file.h"
#include "progress.h"

namespace tcmatch {

namespace {

struct PngError {
  char message[200] = "";
};

void onError(png_structp png, png_const_charp message) {
  auto *e = static_cast<PngError *>(png_get_error_ptr(png));
  std::snprintf(e->message, sizeof e->message, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

constexpr char kXmpKey[] = "XML:com.adobe.xmp";
constexpr char kPngXmpRawKey[] = "Raw profile type xmp";
constexpr double kMetresPerInch = 0.0254;

// pHYs, eXIf, the XMP iTXt and the IPTC text that libpng has read into
// `info`, where `m` does not have them yet.
void readMetadata(png_structp png, png_infop info, Metadata *m) {
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (m->xResolution == 0 && png_get_pHYs(png, info, &x, &y, &unit) && x > 0 &&
      y > 0) {
    if (unit == PNG_RESOLUTION_METER) {
      // Pixels a metre to a inch; 300 dpi is stored as 11811 a metre.
      auto perInch = [](png_uint_32 v) {
        const double d = v * kMetresPerInch;
        const double whole = std::round(d);
        return std::fabs(d - whole) < 0.01 ? whole : d;
      };
      m->xResolution = perInch(x);
      m->yResolution = perInch(y);
      m->unit = ResolutionUnit::Inch;
    } else {
      m->xResolution = x;
      m->yResolution = y;
      m->unit = ResolutionUnit::None;
    }
  }
#ifdef PNG_eXIf_SUPPORTED
  png_uint_32 exifBytes = 0;
  png_bytep exif = nullptr;
  if (m->exif.empty() && png_get_eXIf_1(png, info, &exifBytes, &exif) && exif &&
      exifBytes)
    m->exif.assign(exif, exif + exifBytes);
#endif
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int k = 0; k < count; ++k) {
    if (!text[k].key || !text[k].text) continue;
    const size_t length =
        text[k].compression >= 1 ? text[k].itxt_length : text[k].text_length;
    if (std::strcmp(text[k].key, kXmpKey) == 0 && m->xmp.empty())
      m->xmp.assign(text[k].text, text[k].text + length);
    // ImageMagick's way, when there is no XMP of the standard key.
    if (std::strcmp(text[k].key, kPngXmpRawKey) == 0 && m->xmp.empty())
      m->xmp = PngRawProfileBytes(std::string(text[k].text, length));
    if (std::strcmp(text[k].key, kPngIptcKey) == 0 && m->iptc.empty()) {
      std::vector<uint8_t> bytes =
          PngRawProfileBytes(std::string(text[k].text, length));
      // ImageMagick may hold Photoshop's resources under this key too.
      m->iptc = bytes.size() >= 4 && std::memcmp(bytes.data(), "8BIM", 4) == 0
                    ? IptcOfPhotoshop(bytes)
                    : std::move(bytes);
    }
  }
}

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         uint32_t(p[3]);
}

constexpr size_t kSignatureBytes = 8;
constexpr uint8_t kPngSignature[kSignatureBytes] = {0x89, 'P',  'N',  'G',
                                                    '\r', '\n', 0x1a, '\n'};
constexpr size_t kChunkHeadBytes = 8;  // length, type
constexpr size_t kCrcBytes = 4;

// What a walk over a PNG's chunks finds before libpng reads it: the iCCP
// chunk (libpng drops a chunk it finds fault with, a wrong CRC, a profile it
// thinks does not fit the colour type, without a word, and a damaged
// profile must not pass for none), and the metadata chunks that come after
// the image data, which a file read a row at a time would reach only after
// its last row.
struct ChunkScan {
  bool iccp = false;
  std::vector<uint8_t> iccpData;
  bool iccpCrcRight = false;
  // The chunks (length, type, data, CRC) of text and EXIF after IDAT.
  std::vector<uint8_t> trailing;
};

constexpr size_t kMaxTrailingBytes = size_t(64) << 20;

bool isMetadataChunk(const uint8_t *type) {
  return std::memcmp(type, "tEXt", 4) == 0 ||
         std::memcmp(type, "zTXt", 4) == 0 ||
         std::memcmp(type, "iTXt", 4) == 0 || std::memcmp(type, "eXIf", 4) == 0;
}

ChunkScan scanChunks(FILE *file) {
  ChunkScan scan;
  uint8_t head[kChunkHeadBytes];
  struct stat st;
  const uint64_t fileBytes =
      ::fstat(fileno(file), &st) == 0 ? uint64_t(st.st_size) : 0;
  bool pastData = false;
  if (std::fseek(file, long(kSignatureBytes), SEEK_SET) != 0) return scan;
  while (std::fread(head, 1, sizeof head, file) == sizeof head) {
    const uint32_t length = be32(head);
    if (std::memcmp(head + 4, "IEND", 4) == 0 || length > 0x7FFFFFFFu) break;
    if (std::memcmp(head + 4, "IDAT", 4) == 0) pastData = true;
    const bool iccp = !pastData && std::memcmp(head + 4, "iCCP", 4) == 0;
    // No more than a profile file may hold, and no more than the file has.
    if (iccp) scan.iccp = true;
    if (length > fileBytes || (iccp && length > kMaxProfileFileBytes)) break;
    const bool trailing = pastData && isMetadataChunk(head + 4) &&
                          scan.trailing.size() + length <= kMaxTrailingBytes;
    if (!iccp && !trailing) {
      if (::fseeko(file, off_t(length) + off_t(kCrcBytes), SEEK_CUR) != 0)
        break;
      continue;
    }
    std::vector<uint8_t> data(length);
    uint8_t crc[kCrcBytes];
    const bool whole = std::fread(data.data(), 1, length, file) == length &&
                       std::fread(crc, 1, kCrcBytes, file) == kCrcBytes;
    if (!whole) break;
    if (trailing) {
      scan.trailing.insert(scan.trailing.end(), head, head + sizeof head);
      scan.trailing.insert(scan.trailing.end(), data.begin(), data.end());
      scan.trailing.insert(scan.trailing.end(), crc, crc + kCrcBytes);
      continue;
    }
    uLong sum = crc32(0L, head + 4, 4);
    sum = crc32(sum, data.data(), uInt(data.size()));
    scan.iccpCrcRight = sum == be32(crc);
    scan.iccpData = std::move(data);
  }
  std::rewind(file);
  return scan;
}

// The profile an iCCP chunk holds (a name of 1 to 79 bytes, a NUL, the
// compression method 0 and a zlib stream), into `image`; or why not, as
// its iccProblem.
void readIccp(const std::string &label, const std::vector<uint8_t> &chunk,
              bool crcRight, Image *image) {
  const auto nul = std::find(chunk.begin(), chunk.end(), uint8_t(0));
  if (chunk.empty() || nul == chunk.end() || chunk.end() - nul < 2 ||
      nul[1] != 0) {
    image->iccProblem = chunk.empty()
                            ? "its iCCP chunk is cut short"
                            : "its iCCP chunk is not a named zlib stream";
    return;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    image->iccProblem = "zlib could not start";
    return;
  }
  const size_t start = size_t(nul - chunk.begin()) + 2;
  z.next_in = const_cast<Bytef *>(chunk.data() + start);
  z.avail_in = uInt(chunk.size() - start);
  std::vector<uint8_t> profile;
  uint8_t buffer[1 << 15];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    profile.insert(profile.end(), buffer,
                   buffer + (sizeof buffer - z.avail_out));
    if (profile.size() > kMaxProfileFileBytes) break;
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const std::string zlibText = z.msg ? z.msg : "";
  inflateEnd(&z);
  if (result != Z_STREAM_END) {
    image->iccProblem =
        profile.size() > kMaxProfileFileBytes
            ? "its iCCP chunk inflates to more than any profile"
        : result == Z_BUF_ERROR
            ? "its iCCP chunk's compressed profile ends early"
            : "its iCCP chunk does not inflate (zlib: " +
                  (zlibText.empty() ? std::to_string(result) : zlibText) + ")";
    return;
  }
  image->iccProfile = std::move(profile);
  if (!crcRight)
    image->warnings.push_back(
        label +
        ": the iCCP chunk's CRC is wrong, but its profile "
        "inflates whole and is used");
}

// The host's byte order for 16-bit samples: PNG stores them big-endian.
bool littleEndianHost() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// libpng's calls, each behind its own setjmp: false on a libpng error, whose
// text is then in the struct's PngError. No object with a destructor lives
// in these frames, which longjmp leaves.
bool pngReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// The transforms to 8 bits (palette, low-depth gray) or 16 bits in the
// host's order, alpha from tRNS, and the interlace passes; the number of
// passes in `passes`.
bool pngSetTransforms(png_structp png, png_infop info, int *passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int bitDepth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16 && littleEndianHost()) png_set_swap(png);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool pngReadRows(png_structp png, png_bytep *rows, png_uint_32 count) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (png_uint_32 k = 0; k < count; ++k) png_read_row(png, rows[k], nullptr);
  return true;
}

bool pngReadEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

// A PNG stream in memory, for libpng to read.
struct MemoryStream {
  const std::vector<uint8_t> *bytes;
  size_t at = 0;
};

void readMemory(png_structp png, png_bytep to, png_size_t n) {
  auto *m = static_cast<MemoryStream *>(png_get_io_ptr(png));
  if (n > m->bytes->size() - m->at) png_error(png, "read past the end");
  std::memcpy(to, m->bytes->data() + m->at, n);
  m->at += n;
}

void putBe32(std::vector<uint8_t> *b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b->push_back(uint8_t(v >> (24 - 8 * k)));
}

// The metadata of chunks that come after the image data: libpng reads them
// from a stream of their own (a 1 x 1 header, the chunks, the head of an
// IDAT chunk), which ends before any pixel.
void readTrailingMetadata(const std::vector<uint8_t> &chunks, Metadata *m) {
  std::vector<uint8_t> stream(kPngSignature, kPngSignature + kSignatureBytes);
  const uint8_t ihdr[] = {'I', 'H', 'D', 'R', 0, 0, 0, 1, 0,
                          0,   0,   1,   8,   2, 0, 0, 0};
  putBe32(&stream, uint32_t(sizeof ihdr - 4));
  stream.insert(stream.end(), ihdr, ihdr + sizeof ihdr);
  putBe32(&stream, uint32_t(crc32(0L, ihdr, uInt(sizeof ihdr))));
  stream.insert(stream.end(), chunks.begin(), chunks.end());
  const uint8_t idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  stream.insert(stream.end(), idat, idat + sizeof idat);
  PngError error;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  MemoryStream memory{&stream};
  if (info) {
    png_set_read_fn(png, &memory, readMemory);
    png_set_benign_errors(png, 1);
    png_set_chunk_malloc_max(png, 64u << 20);
    if (pngReadInfo(png, info)) readMetadata(png, info, m);
  }
  png_destroy_read_struct(&png, &info, nullptr);
}

class PngReader : public ImageReader {
 public:
  PngReader(const std::string &label, const ReadOptions &options, FILE *file)
      : ImageReader(label, options), file_(file) {}
  ~PngReader() override {
    png_destroy_read_struct(&png_, &info_, nullptr);
    std::fclose(file_);
  }

  Status Open() {
    const ChunkScan scan = scanChunks(file_);
    if (scan.iccp)
      readIccp(label_, scan.iccpData, scan.iccpCrcRight, &description_);
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error_, onError,
                                  onWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_) return Status::Fail(label_ + ": out of memory");
    png_init_io(png_, file_);
    png_set_benign_errors(png_, 1);
#ifdef PNG_SKIP_sRGB_CHECK_PROFILE
    png_set_option(png_, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    // Text chunks are read for the XMP packet; a limit keeps a hostile file
    // from holding much memory in them.
    png_set_chunk_malloc_max(png_, 64u << 20);
    if (!pngReadInfo(png_, info_)) return failed();
    const png_uint_32 width = png_get_image_width(png_, info_);
    const png_uint_32 height = png_get_image_height(png_, info_);
    // Only pixels cost memory: a header alone is read whatever it claims.
    if (options_.pixels) {
      Status s = CheckPixelCount(label_, width, height, 0, options_.maxPixels);
      if (!s.ok()) return s;
    }
    readMetadata(png_, info_, &description_.metadata);
    if (!scan.trailing.empty())
      readTrailingMetadata(scan.trailing, &description_.metadata);
    Metadata &m = description_.metadata;
    m.orientation = ExifOrientation(m.exif);
    m.tiffText = ExifText(m.exif);

    const int colorType = png_get_color_type(png_, info_);
    description_.format = "PNG";
    description_.width = int(width);
    description_.height = int(height);
    description_.depth = png_get_bit_depth(png_, info_) == 16 ? 16 : 8;
    const bool gray = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    description_.space = gray ? ColorSpace::Gray : ColorSpace::RGB;
    description_.channels = gray ? 1 : 3;
    description_.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
                            png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    if (!options_.pixels) return Status::Ok();
    if (!pngSetTransforms(png_, info_, &passes_)) return failed();
    row_.resize(png_get_rowbytes(png_, info_));
    return Status::Ok();
  }

 protected:
  Status startPage(int, Image *header) override {
    *header = description_;
    return Status::Ok();
  }

  Status readRows(int rows, Image *band) override {
    const size_t rowBytes = row_.size();
    if (passes_ > 1) {
      // Every pass covers the whole picture: the rows are decoded whole,
      // reserved and filled pass by pass, and handed out from there.
      if (whole_.empty()) {
        const size_t height = size_t(description_.height);
        whole_.resize(rowBytes * height);
        std::vector<png_bytep> pointers(height);
        for (size_t y = 0; y < height; ++y)
          pointers[y] = whole_.data() + y * rowBytes;
        for (int pass = 0; pass < passes_; ++pass)
          if (!pngReadRows(png_, pointers.data(), png_uint_32(height)))
            return failed();
      }
      for (int r = 0; r < rows; ++r)
        SplitInterleavedRow(whole_.data() + size_t(next_ + r) * rowBytes, r,
                            band);
    } else {
      for (int r = 0; r < rows; ++r) {
        png_bytep row = row_.data();
        if (!pngReadRows(png_, &row, 1)) return failed();
        SplitInterleavedRow(row, r, band);
      }
    }
    next_ += rows;
    return Status::Ok();
  }

  Status finishPage(std::vector<std::string> *) override {
    if (!pngReadEnd(png_)) return failed();
    whole_ = std::vector<uint8_t>();
    return Status::Ok();
  }

 private:
  Status failed() const {
    return Status::Fail(label_ + ": unreadable PNG: " + error_.message);
  }

  FILE *file_;
  PngError error_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  Image description_;
  int passes_ = 1;
  int next_ = 0;                // the next row handed out
  std::vector<uint8_t> row_;    // one decoded row
  std::vector<uint8_t> whole_;  // an interlaced picture's rows
};

bool pngWriteHeader(png_structp png, png_infop info, FILE *file, bool swap) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_write_info(png, info);
  if (swap) png_set_swap(png);
  return true;
}

bool pngSetHeader(png_structp png, png_infop info, const Image &image,
                  const std::vector<uint8_t> &exif, png_text *texts,
                  int textCount) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_benign_errors(png, 1);
  int type = image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  if (image.hasAlpha) type |= PNG_COLOR_MASK_ALPHA;
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height),
               image.depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!image.iccProfile.empty())
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                 image.iccProfile.data(), png_uint_32(image.iccProfile.size()));
  const Metadata &m = image.metadata;
  if (m.xResolution > 0 && m.yResolution > 0) {
    const double scale = m.unit == ResolutionUnit::Inch ? 1 / kMetresPerInch
                         : m.unit == ResolutionUnit::Centimetre ? 100.0
                                                                : 1.0;
    png_set_pHYs(png, info, png_uint_32(std::lround(m.xResolution * scale)),
                 png_uint_32(std::lround(m.yResolution * scale)),
                 m.unit == ResolutionUnit::None ? PNG_RESOLUTION_UNKNOWN
                                                : PNG_RESOLUTION_METER);
  }
#ifdef PNG_eXIf_SUPPORTED
  if (!exif.empty())
    png_set_eXIf_1(png, info, png_uint_32(exif.size()),
                   const_cast<png_bytep>(exif.data()));
#endif
  if (textCount > 0) png_set_text(png, info, texts, textCount);
  return true;
}

bool pngWriteRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool pngWriteEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, nullptr);
  return true;
}

class PngWriter : public ImageWriter {
 public:
  PngWriter(const std::string &target, const WriteOptions &options, FILE *file)
      : target_(target), options_(options), file_(file) {}
  ~PngWriter() override {
    if (png_) png_destroy_write_struct(&png_, &info_);
    if (file_) std::fclose(file_);
  }

  Status BeginPage(const Image &header) override {
    if (header.space == ColorSpace::CMYK)
      return Status::Fail(target_ +
                          ": PNG cannot hold CMYK; write .tif or .jpg");
    header_ = header;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, onError,
                                   onWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_) return Status::Fail(target_ + ": out of memory");
    exif_ = ExifToWrite(header.metadata);
    // libpng takes a text's length from its terminating NUL.
    const Metadata &m = header.metadata;
    png_text texts[2] = {};
    int count = 0;
    if (!m.xmp.empty()) {
      xmp_.assign(m.xmp.begin(), m.xmp.end());
      texts[count].compression = PNG_ITXT_COMPRESSION_NONE;
      texts[count].key = const_cast<png_charp>(kXmpKey);
      texts[count].text = xmp_.data();
      texts[count].itxt_length = xmp_.size();
      ++count;
    }
    if (!m.iptc.empty()) {
      iptc_ = PngRawProfileText("iptc", m.iptc);
      texts[count].compression = PNG_TEXT_COMPRESSION_zTXt;
      texts[count].key = const_cast<png_charp>(kPngIptcKey);
      texts[count].text = iptc_.data();
      texts[count].text_length = iptc_.size();
      ++count;
    }
    if (!pngSetHeader(png_, info_, header, exif_, texts, count) ||
        !pngWriteHeader(png_, info_, file_,
                        header.depth == 16 && littleEndianHost()))
      return failed();
    row_.resize(size_t(header.width) *
                size_t(header.channels + (header.hasAlpha ? 1 : 0)) *
                header.sampleBytes());
    return Status::Ok();
  }

  Status WriteRows(const Image &band) override {
    for (int y = 0; y < band.height; ++y) {
      InterleavedRow(band, y, header_.hasAlpha, row_.data());
      if (!pngWriteRow(png_, row_.data())) return failed();
      if (options_.progress) options_.progress->Advance(1);
    }
    return Status::Ok();
  }

  Status EndPage() override {
    if (!pngWriteEnd(png_)) return failed();
    return Status::Ok();
  }

  Status Finish() override {
    png_destroy_write_struct(&png_, &info_);
    png_ = nullptr;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) return Status::Fail(target_ + ": write failed");
    return Status::Ok();
  }

 private:
  Status failed() const {
    return Status::Fail(target_ + ": cannot write PNG: " + error_.message);
  }

  std::string target_;
  WriteOptions options_;
  FILE *file_;
  PngError error_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  Image header_;
  std::vector<uint8_t> exif_, row_;
  std::string xmp_, iptc_;
};

}  // namespace

Status OpenPngReader(const std::string &label, FILE *file,
                     const ReadOptions &options,
                     std::unique_ptr<ImageReader> *reader) {
  auto png = std::make_unique<PngReader>(label, options, file);
  Status s = png->Open();
  if (!s.ok()) return s;
  *reader = std::move(png);
  return Status::Ok();
}

Status OpenPngWriter(const std::string &target, const std::string &temp,
                     const WriteOptions &options,
                     std::unique_ptr<ImageWriter> *writer) {
  FILE *file = std::fopen(temp.c_str(), "wb");
  if (!file) return Status::Fail(target + ": cannot write");
  *writer = std::make_unique<PngWriter>(target, options, file);
  return Status::Ok();
}

}  // namespace tcmatch
