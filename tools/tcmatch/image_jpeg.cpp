// JPEG through libjpeg-turbo: gray, RGB (YCbCr) and CMYK (CMYK or YCCK; written
// as YCCK). The embedded profile travels in APP2 chunks, EXIF and XMP in
// APP1, the resolution in the JFIF header (or in EXIF). Adobe's CMYK JPEGs
// (those with an APP14 "Adobe" marker, which libjpeg writes for every CMYK
// file) store 255 - ink; this reader and writer keep that convention, so ink
// amounts in the Image are the same as TIFF's.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "image_formats.h"
#include "progress.h"

namespace tcmatch {

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  bool truncated = false;  // the data ended before the image did
};

void onError(j_common_ptr info) {
  auto *e = reinterpret_cast<JpegError *>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr) {}

// libjpeg only warns when the data end early (the file, or the scan at a
// marker) and fills the rest of the image with grey; a conversion must not
// pass that off as the picture, and stops there rather than decode the grey
// (a header that lies about the size would otherwise cost the whole claimed
// image).
void onEmit(j_common_ptr info, int level) {
  auto *e = reinterpret_cast<JpegError *>(info->err);
  if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF ||
                    info->err->msg_code == JWRN_HIT_MARKER)) {
    e->truncated = true;
    std::longjmp(e->jump, 1);
  }
}

constexpr char kExifPrefix[] = "Exif\0";  // and a second NUL: 6 bytes
constexpr size_t kExifPrefixBytes = 6;
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";  // and a NUL
constexpr size_t kXmpPrefixBytes = sizeof kXmpPrefix;
constexpr size_t kMaxMarkerBytes = 65533;
// libjpeg's own working memory (coefficient buffers of progressive files,
// 2 bytes a sample) is held to what the largest allowed image needs, at
// least this.
constexpr long kMinJpegMemory = 256L << 20;

void readMetadata(jpeg_decompress_struct *info, Metadata *m) {
  for (jpeg_saved_marker_ptr k = info->marker_list; k; k = k->next) {
    if (k->marker != JPEG_APP0 + 1) continue;
    if (k->data_length > kExifPrefixBytes && m->exif.empty() &&
        std::memcmp(k->data, kExifPrefix, kExifPrefixBytes) == 0)
      m->exif.assign(k->data + kExifPrefixBytes, k->data + k->data_length);
    else if (k->data_length > kXmpPrefixBytes && m->xmp.empty() &&
             std::memcmp(k->data, kXmpPrefix, kXmpPrefixBytes) == 0)
      m->xmp.assign(k->data + kXmpPrefixBytes, k->data + k->data_length);
  }
  if (info->saw_JFIF_marker && info->X_density > 0 && info->Y_density > 0 &&
      info->density_unit >= 1 && info->density_unit <= 2) {
    m->xResolution = info->X_density;
    m->yResolution = info->Y_density;
    m->unit = info->density_unit == 1 ? ResolutionUnit::Inch
                                      : ResolutionUnit::Centimetre;
  } else {
    ExifResolution(m->exif, m);
  }
  m->orientation = ExifOrientation(m->exif);
  m->tiffText = ExifText(m->exif);
}

struct JpegRead {
  jpeg_decompress_struct info;
  JpegError error;
  std::vector<uint8_t> row;
  int precision = 8;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  int components = 0;
  Status refused;  // over the size limit, or no memory for the pixels
};

// 0 read, 1 libjpeg error, 2 not 8-bit, 3 a colour space not handled, 4
// refused (the size).
int readJpeg(FILE *file, const ReadOptions &options, const std::string &label,
             JpegRead *r, Image *image) {
  if (setjmp(r->error.jump)) return 1;
  jpeg_create_decompress(&r->info);
  r->info.mem->max_memory_to_use = long(std::min<uint64_t>(
      LONG_MAX / 4,
      std::max<uint64_t>(uint64_t(kMinJpegMemory), 2 * options.maxPixels)));
  jpeg_stdio_src(&r->info, file);
  jpeg_save_markers(&r->info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&r->info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&r->info, TRUE);
  r->precision = r->info.data_precision;
  r->space = r->info.jpeg_color_space;
  r->components = r->info.num_components;
  r->refused = CheckPixelCount(label, r->info.image_width, r->info.image_height,
                               0, options.maxPixels);
  if (!r->refused.ok()) return 4;
  if (r->precision != 8) return 2;
  readMetadata(&r->info, &image->metadata);

  JOCTET *profile = nullptr;
  unsigned int profileBytes = 0;
  if (jpeg_read_icc_profile(&r->info, &profile, &profileBytes) && profile) {
    image->iccProfile.assign(profile, profile + profileBytes);
    std::free(profile);
  }
  switch (r->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      r->info.out_color_space = JCS_GRAYSCALE;
      image->space = ColorSpace::Gray;
      image->channels = 1;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      r->info.out_color_space = JCS_RGB;
      image->space = ColorSpace::RGB;
      image->channels = 3;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      r->info.out_color_space = JCS_CMYK;
      image->space = ColorSpace::CMYK;
      image->channels = 4;
      break;
    default:
      return 3;
  }
  jpeg_start_decompress(&r->info);
  image->width = int(r->info.output_width);
  image->height = int(r->info.output_height);
  image->rowBytes = size_t(image->width) * size_t(image->channels);
  // Reserved, and filled row by row: a file that claims more rows than it
  // holds fails at its end without the memory of the claim being touched.
  try {
    image->pixels.reserve(image->rowBytes * size_t(image->height));
  } catch (const std::bad_alloc &) {
    r->refused =
        Status::Fail(label + ": no memory for " + std::to_string(image->width) +
                     " x " + std::to_string(image->height) + " pixels");
    return 4;
  }
  if (options.progress)
    options.progress->AddWork(kStagesPerRow * long(image->height));
  while (r->info.output_scanline < r->info.output_height) {
    image->pixels.resize(image->rowBytes * (r->info.output_scanline + 1));
    JSAMPROW row = image->row(int(r->info.output_scanline));
    jpeg_read_scanlines(&r->info, &row, 1);
    if (options.progress) options.progress->Advance(1);
  }
  const bool inverted =
      image->space == ColorSpace::CMYK && r->info.saw_Adobe_marker;
  jpeg_finish_decompress(&r->info);
  if (inverted)
    for (uint8_t &v : image->pixels) v = uint8_t(255 - v);
  return 0;
}

struct JpegWrite {
  jpeg_compress_struct info;
  JpegError error;
  std::vector<uint8_t> row;
};

void writeMarker(jpeg_compress_struct *info, const char *prefix,
                 size_t prefixBytes, const std::vector<uint8_t> &data) {
  if (data.empty() || data.size() > kMaxMarkerBytes - prefixBytes) return;
  std::vector<uint8_t> marker(prefix, prefix + prefixBytes);
  marker.insert(marker.end(), data.begin(), data.end());
  jpeg_write_marker(info, JPEG_APP0 + 1, marker.data(),
                    unsigned(marker.size()));
}

int writeJpeg(FILE *file, JpegWrite *w, const Image &image,
              const WriteOptions &options, const std::vector<uint8_t> &exif) {
  const int quality = options.jpegQuality;
  if (setjmp(w->error.jump)) return 1;
  jpeg_create_compress(&w->info);
  jpeg_stdio_dest(&w->info, file);
  w->info.image_width = JDIMENSION(image.width);
  w->info.image_height = JDIMENSION(image.height);
  w->info.input_components = image.channels;
  w->info.in_color_space = image.channels == 1   ? JCS_GRAYSCALE
                           : image.channels == 3 ? JCS_RGB
                                                 : JCS_CMYK;
  jpeg_set_defaults(&w->info);
  jpeg_set_quality(&w->info, quality, TRUE);
  // CMYK goes as YCCK, as Photoshop and libjpeg's cjpeg write it, with the
  // Adobe marker that says so (and that the inks are inverted).
  if (image.space == ColorSpace::CMYK) {
    jpeg_set_colorspace(&w->info, JCS_YCCK);
    w->info.write_Adobe_marker = TRUE;
  }
  // Chroma at full resolution from quality 90 up, where 4:2:0 would cost
  // more than the quantization saves; components 1 and 2 are the chroma of
  // both YCbCr and YCCK.
  Sampling sampling = options.jpegSampling;
  if (sampling == Sampling::Auto)
    sampling = quality >= 90 ? Sampling::S444 : Sampling::S420;
  if (image.channels >= 3) {
    const int h = sampling == Sampling::S444 ? 1 : 2;
    const int v = sampling == Sampling::S420 ? 2 : 1;
    w->info.comp_info[0].h_samp_factor = h;
    w->info.comp_info[0].v_samp_factor = v;
    for (int c = 1; c < w->info.num_components; ++c) {
      w->info.comp_info[c].h_samp_factor = 1;
      w->info.comp_info[c].v_samp_factor = 1;
    }
    // K of YCCK at the resolution of Y.
    if (w->info.num_components == 4) {
      w->info.comp_info[3].h_samp_factor = h;
      w->info.comp_info[3].v_samp_factor = v;
    }
  }
  const Metadata &m = image.metadata;
  if (m.xResolution > 0 && m.yResolution > 0 && m.xResolution < 65535.5 &&
      m.yResolution < 65535.5) {
    w->info.write_JFIF_header =
        w->info.write_JFIF_header || image.channels != 4;
    w->info.density_unit = m.unit == ResolutionUnit::Inch         ? 1
                           : m.unit == ResolutionUnit::Centimetre ? 2
                                                                  : 0;
    w->info.X_density = UINT16(std::max(1L, std::lround(m.xResolution)));
    w->info.Y_density = UINT16(std::max(1L, std::lround(m.yResolution)));
  }
  jpeg_start_compress(&w->info, TRUE);
  writeMarker(&w->info, kExifPrefix, kExifPrefixBytes, exif);
  writeMarker(&w->info, kXmpPrefix, kXmpPrefixBytes, m.xmp);
  if (!image.iccProfile.empty())
    jpeg_write_icc_profile(&w->info, image.iccProfile.data(),
                           unsigned(image.iccProfile.size()));
  w->row.resize(size_t(image.width) * size_t(image.channels));
  while (w->info.next_scanline < w->info.image_height) {
    InterleavedRow(image, int(w->info.next_scanline), false, w->row.data());
    if (image.space == ColorSpace::CMYK)
      for (uint8_t &v : w->row) v = uint8_t(255 - v);
    JSAMPROW row = w->row.data();
    jpeg_write_scanlines(&w->info, &row, 1);
    if (options.progress) options.progress->Advance(1);
  }
  jpeg_finish_compress(&w->info);
  return 0;
}

}  // namespace

Status ReadJpeg(const std::string &path, FILE *file, const ReadOptions &options,
                Image *image) {
  JpegRead r;
  r.info.err = jpeg_std_error(&r.error.manager);
  r.error.manager.error_exit = onError;
  r.error.manager.output_message = onMessage;
  r.error.manager.emit_message = onEmit;
  const int result = readJpeg(file, options, path, &r, image);
  jpeg_destroy_decompress(&r.info);
  if (r.error.truncated)
    return Status::Fail(path +
                        ": truncated JPEG (the data end before the "
                        "image does)");
  switch (result) {
    case 0:
      return Status::Ok();
    case 4:
      return r.refused;
    case 2:
      return Status::Fail(path + ": " + std::to_string(r.precision) +
                          "-bit JPEG samples are not supported; only 8-bit");
    case 3:
      return Status::Fail(path + ": a JPEG of " + std::to_string(r.components) +
                          " components in colour space " +
                          std::to_string(int(r.space)) +
                          " (libjpeg's numbering) is not supported; only gray, "
                          "RGB and CMYK");
    default:
      if (r.error.manager.msg_code == JERR_NO_BACKING_STORE ||
          r.error.manager.msg_code == JERR_OUT_OF_MEMORY)
        return Status::Fail(
            path + ": a JPEG of " + std::to_string(r.info.image_width) + " x " +
            std::to_string(r.info.image_height) +
            " pixels needs more working memory than is allowed or available "
            "(--max-pixels raises the allowance)");
      return Status::Fail(path + ": unreadable JPEG: " + r.error.message);
  }
}

Status WriteJpeg(const std::string &target, const std::string &temp,
                 const Image &image, const WriteOptions &options) {
  FILE *file = std::fopen(temp.c_str(), "wb");
  if (!file) return Status::Fail(target + ": cannot write");
  JpegWrite w;
  w.info.err = jpeg_std_error(&w.error.manager);
  w.error.manager.error_exit = onError;
  w.error.manager.output_message = onMessage;
  const std::vector<uint8_t> exif =
      ExifToWrite(image.metadata, image.space != ColorSpace::CMYK);
  const int result = writeJpeg(file, &w, image, options, exif);
  jpeg_destroy_compress(&w.info);
  const bool closed = std::fclose(file) == 0;
  if (result != 0)
    return Status::Fail(target + ": cannot write JPEG: " + w.error.message);
  if (!closed) return Status::Fail(target + ": write failed");
  return Status::Ok();
}

}  // namespace tcmatch
