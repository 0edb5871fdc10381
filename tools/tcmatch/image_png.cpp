// PNG through libpng: gray, gray with alpha, RGB, RGBA and palette images
// (expanded to RGB), 8 bits a sample (16-bit samples rounded to 8); an iCCP
// chunk is the embedded profile, pHYs the resolution, eXIf the EXIF block, an
// iTXt chunk keyed "XML:com.adobe.xmp" (or ImageMagick's "Raw profile type
// xmp") the XMP packet and a text chunk keyed "Raw profile type iptc" the
// IPTC records.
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

// The error pointer given to libpng. It lives in the frame of ReadPng or WritePng, so the text
// outlives both the jump and the png struct. It stays empty when a failure did not come through
// onError.
struct PngError {
  char message[200] = "";
};

// libpng does not expect an error handler to return, so this jumps to the setjmp in readPng or
// writePng, which then returns 1. The text is copied first, cut to 199 characters and a NUL.
void onError(png_structp png, png_const_charp message) {
  auto *e = static_cast<PngError *>(png_get_error_ptr(png));
  std::snprintf(e->message, sizeof e->message, "%s", message);
  png_longjmp(png, 1);
}

// With no handler libpng would print warnings to stderr; this one drops them and decoding goes on.
void onWarning(png_structp, png_const_charp) {}

// Everything a read keeps outside the function that calls setjmp.
struct PngRead {
  // Freed by ReadPng, on the normal path and after a bad_alloc; readPng never frees it.
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Rows as libpng delivers them, alpha still interleaved. Without alpha this buffer becomes the
  // image's pixels by a swap.
  std::vector<uint8_t> decoded;
  // Pointers into `decoded`, so that vector must not reallocate once they are set.
  std::vector<png_bytep> rows;
  // Depth and colour type as the header gives them, before any transform; the choice of transforms
  // depends on these.
  int bitDepth = 0;
  int colorType = 0;
  Status refused;  // the size is over the limit
};

constexpr char kXmpKey[] = "XML:com.adobe.xmp";
constexpr char kPngXmpRawKey[] = "Raw profile type xmp";
constexpr double kMetresPerInch = 0.0254;

// pHYs, eXIf and the XMP iTXt, wherever in the file they were.
void readMetadata(png_structp png, png_infop info, Metadata *m) {
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) && x > 0 && y > 0) {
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
  if (png_get_eXIf_1(png, info, &exifBytes, &exif) && exif && exifBytes)
    m->exif.assign(exif, exif + exifBytes);
#endif
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int k = 0; k < count; ++k) {
    if (!text[k].key || !text[k].text) continue;
    const size_t length =
        text[k].compression >= 1 ? text[k].itxt_length : text[k].text_length;
    if (std::strcmp(text[k].key, kXmpKey) == 0)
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
  if (m->orientation == 0) m->orientation = ExifOrientation(m->exif);
  m->tiffText = ExifText(m->exif);
}

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         uint32_t(p[3]);
}

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkHeadBytes = 8;  // length, type
constexpr size_t kCrcBytes = 4;

// The iCCP chunk of a PNG, found by walking its chunks up to the first IDAT
// (where a profile must come): libpng drops a chunk it finds fault with (a
// wrong CRC, a profile it thinks does not fit the colour type) without a
// word, and a damaged profile must not pass for none. Fills `data` and says
// whether its CRC was right; false when there is no iCCP chunk.
bool findIccp(FILE *file, std::vector<uint8_t> *data, bool *crcRight) {
  uint8_t head[kChunkHeadBytes];
  bool found = false;
  struct stat st;
  const uint64_t fileBytes =
      ::fstat(fileno(file), &st) == 0 ? uint64_t(st.st_size) : 0;
  if (std::fseek(file, long(kSignatureBytes), SEEK_SET) != 0) return false;
  while (std::fread(head, 1, sizeof head, file) == sizeof head) {
    const uint32_t length = be32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 ||
        std::memcmp(head + 4, "IEND", 4) == 0 || length > 0x7FFFFFFFu)
      break;
    if (std::memcmp(head + 4, "iCCP", 4) != 0) {
      if (::fseeko(file, off_t(length) + off_t(kCrcBytes), SEEK_CUR) != 0)
        break;
      continue;
    }
    // No more than a profile file may hold, and no more than the file has.
    found = true;
    data->clear();
    if (length > kMaxProfileFileBytes || length > fileBytes) break;
    data->resize(length);
    uint8_t crc[kCrcBytes];
    const bool whole = std::fread(data->data(), 1, length, file) == length &&
                       std::fread(crc, 1, kCrcBytes, file) == kCrcBytes;
    if (!whole) data->clear();
    uLong sum = crc32(0L, head + 4, 4);
    sum = crc32(sum, data->data(), uInt(data->size()));
    *crcRight = whole && sum == be32(crc);
    break;
  }
  std::rewind(file);
  return found;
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

// Returns 0 when read, 1 on a libpng error, 3 for a size over the limit.
int readPng(FILE *file, const ReadOptions &options, const std::string &label,
            PngRead *r, Image *image) {
  {
    std::vector<uint8_t> iccp;
    bool crcRight = false;
    if (findIccp(file, &iccp, &crcRight))
      readIccp(label, iccp, crcRight, image);
  }
  if (setjmp(png_jmpbuf(r->png))) return 1;
  png_init_io(r->png, file);
  png_set_benign_errors(r->png, 1);
#ifdef PNG_SKIP_sRGB_CHECK_PROFILE
  png_set_option(r->png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
  // Text chunks are read for the XMP packet; a limit keeps a hostile file
  // from holding much memory in them.
  png_set_chunk_malloc_max(r->png, 64u << 20);
  png_read_info(r->png, r->info);
  r->bitDepth = png_get_bit_depth(r->png, r->info);
  r->colorType = png_get_color_type(r->png, r->info);
  // Only pixels cost memory: a header alone is read whatever it claims.
  if (options.pixels)
    r->refused = CheckPixelCount(label, png_get_image_width(r->png, r->info),
                                 png_get_image_height(r->png, r->info), 0,
                                 options.maxPixels);
  if (!r->refused.ok()) return 3;
  if (r->bitDepth == 16) {
#ifdef PNG_READ_SCALE_16_TO_8_SUPPORTED
    png_set_scale_16(r->png);  // rounds; strip_16 would cut
#else
    png_set_strip_16(r->png);
#endif
    image->rounded16 = true;
  }

  if (!options.pixels) {
    image->width = int(png_get_image_width(r->png, r->info));
    image->height = int(png_get_image_height(r->png, r->info));
    const bool gray = (r->colorType & PNG_COLOR_MASK_COLOR) == 0;
    image->space = gray ? ColorSpace::Gray : ColorSpace::RGB;
    image->channels = gray ? 1 : 3;
    return 0;
  }
  if (r->colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (r->colorType == PNG_COLOR_TYPE_GRAY && r->bitDepth < 8)
    png_set_expand_gray_1_2_4_to_8(r->png);
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS))
    png_set_tRNS_to_alpha(r->png);
  const int passes = png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);

  const png_uint_32 width = png_get_image_width(r->png, r->info);
  const png_uint_32 height = png_get_image_height(r->png, r->info);
  const int channels = png_get_channels(r->png, r->info);
  const size_t rowBytes = png_get_rowbytes(r->png, r->info);
  // Reserved, and for a file that is not interlaced filled row by row: a
  // file that claims more rows than it holds fails at its end without the
  // memory of the claim being touched.
  r->decoded.reserve(rowBytes * height);
  if (passes > 1) r->decoded.resize(rowBytes * height);
  r->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    r->rows[y] = r->decoded.data() + size_t(y) * rowBytes;
  if (options.progress) options.progress->AddWork(kStagesPerRow * long(height));
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) {
      if (passes == 1) r->decoded.resize(rowBytes * (y + 1));
      png_read_row(r->png, r->rows[y], nullptr);
      if (pass == passes - 1 && options.progress) options.progress->Advance(1);
    }
  png_read_end(r->png, r->info);
  readMetadata(r->png, r->info, &image->metadata);

  image->width = int(width);
  image->height = int(height);
  const bool alpha = channels == 2 || channels == 4;
  image->channels = alpha ? channels - 1 : channels;
  image->space = image->channels == 1 ? ColorSpace::Gray : ColorSpace::RGB;
  image->rowBytes = size_t(width) * size_t(image->channels);
  if (!alpha) {
    image->pixels.swap(r->decoded);
    image->rowBytes = rowBytes;
    return 0;
  }
  image->pixels.resize(image->rowBytes * height);
  image->alpha.resize(size_t(width) * height);
  const size_t n = size_t(image->channels);
  for (png_uint_32 y = 0; y < height; ++y) {
    const uint8_t *from = r->rows[y];
    uint8_t *to = image->row(int(y));
    uint8_t *a = image->alpha.data() + size_t(y) * width;
    for (png_uint_32 x = 0; x < width; ++x) {
      std::memcpy(to + x * n, from + x * (n + 1), n);
      a[x] = from[x * (n + 1) + n];
    }
  }
  return 0;
}

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> row;
  // libpng takes a text's length from its terminating NUL.
  std::string xmp;
  std::string iptc;
};

int writePng(FILE *file, PngWrite *w, const Image &image,
             const WriteOptions &options, const std::vector<uint8_t> &exif) {
  if (setjmp(png_jmpbuf(w->png))) return 1;
  png_init_io(w->png, file);
  png_set_benign_errors(w->png, 1);
  const bool alpha = !image.alpha.empty();
  int type = image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  if (alpha) type |= PNG_COLOR_MASK_ALPHA;
  png_set_IHDR(w->png, w->info, png_uint_32(image.width),
               png_uint_32(image.height), 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!image.iccProfile.empty())
    png_set_iCCP(w->png, w->info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                 image.iccProfile.data(), png_uint_32(image.iccProfile.size()));
  const Metadata &m = image.metadata;
  if (m.xResolution > 0 && m.yResolution > 0) {
    const double scale = m.unit == ResolutionUnit::Inch ? 1 / kMetresPerInch
                         : m.unit == ResolutionUnit::Centimetre ? 100.0
                                                                : 1.0;
    png_set_pHYs(w->png, w->info,
                 png_uint_32(std::lround(m.xResolution * scale)),
                 png_uint_32(std::lround(m.yResolution * scale)),
                 m.unit == ResolutionUnit::None ? PNG_RESOLUTION_UNKNOWN
                                                : PNG_RESOLUTION_METER);
  }
#ifdef PNG_eXIf_SUPPORTED
  if (!exif.empty())
    png_set_eXIf_1(w->png, w->info, png_uint_32(exif.size()),
                   const_cast<png_bytep>(exif.data()));
#endif
  png_text xmp{};
  if (!m.xmp.empty()) {
    xmp.compression = PNG_ITXT_COMPRESSION_NONE;
    xmp.key = const_cast<png_charp>(kXmpKey);
    w->xmp.assign(m.xmp.begin(), m.xmp.end());
    xmp.text = w->xmp.data();
    xmp.itxt_length = w->xmp.size();
    png_set_text(w->png, w->info, &xmp, 1);
  }
  png_text iptc{};
  if (!m.iptc.empty()) {
    iptc.compression = PNG_TEXT_COMPRESSION_zTXt;
    iptc.key = const_cast<png_charp>(kPngIptcKey);
    w->iptc = PngRawProfileText("iptc", m.iptc);
    iptc.text = w->iptc.data();
    iptc.text_length = w->iptc.size();
    png_set_text(w->png, w->info, &iptc, 1);
  }
  png_write_info(w->png, w->info);
  w->row.resize(size_t(image.width) * size_t(image.channels + (alpha ? 1 : 0)));
  for (int y = 0; y < image.height; ++y) {
    InterleavedRow(image, y, alpha, w->row.data());
    png_write_row(w->png, w->row.data());
    if (options.progress) options.progress->Advance(1);
  }
  png_write_end(w->png, nullptr);
  return 0;
}

}  // namespace

// The caller keeps ownership of `file`, which is not closed here.
Status ReadPng(const std::string &path, FILE *file, const ReadOptions &options,
               Image *image) {
  PngError error;
  PngRead r;
  r.png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
  if (!r.png) return Status::Fail(path + ": out of memory");
  r.info = png_create_info_struct(r.png);
  // Stays 1, a failure, if the info struct could not be made.
  int result = 1;
  try {
    if (r.info) result = readPng(file, options, path, &r, image);
  } catch (const std::bad_alloc &) {
    // The size is asked before the struct holding it is destroyed.
    const std::string size =
        std::to_string(png_get_image_width(r.png, r.info)) + " x " +
        std::to_string(png_get_image_height(r.png, r.info));
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    return Status::Fail(path + ": no memory for " + size + " pixels");
  }
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  if (result == 3) return r.refused;
  if (result != 0)
    return Status::Fail(path + ": unreadable PNG: " + error.message);
  return Status::Ok();
}

Status WritePng(const std::string &target, const std::string &temp,
                const Image &image, const WriteOptions &options) {
  // Refused before the temporary file is created. Messages name `target`, though the bytes go to
  // `temp`.
  if (image.space == ColorSpace::CMYK)
    return Status::Fail(target + ": PNG cannot hold CMYK; write .tif or .jpg");
  FILE *file = std::fopen(temp.c_str(), "wb");
  if (!file) return Status::Fail(target + ": cannot write");
  PngError error;
  PngWrite w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError,
                                  onWarning);
  w.info = w.png ? png_create_info_struct(w.png) : nullptr;
  const std::vector<uint8_t> exif = ExifToWrite(image.metadata);
  const int result = w.info ? writePng(file, &w, image, options, exif) : 1;
  png_destroy_write_struct(&w.png, &w.info);
  // Closing flushes the last buffered bytes, so a full disk may show only here. A libpng error is
  // reported first, as it says more.
  const bool closed = std::fclose(file) == 0;
  if (result != 0)
    return Status::Fail(target + ": cannot write PNG: " + error.message);
  if (!closed) return Status::Fail(target + ": write failed");
  return Status::Ok();
}

}  // namespace tcmatch
