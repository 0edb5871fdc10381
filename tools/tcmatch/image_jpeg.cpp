// JPEG through libjpeg-turbo: gray, RGB (YCbCr) and CMYK (CMYK or YCCK). The
// embedded profile travels in APP2 chunks. Adobe's CMYK JPEGs (those with an
// APP14 "Adobe" marker, which libjpeg writes for every CMYK file) store
// 255 - ink; this reader and writer keep that convention, so ink amounts in
// the Image are the same as TIFF's.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "image_formats.h"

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

// libjpeg only warns when the data end early and fills the rest of the image
// with grey; a conversion must not pass that off as the picture.
void onEmit(j_common_ptr info, int level) {
  auto *e = reinterpret_cast<JpegError *>(info->err);
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
}

struct JpegRead {
  jpeg_decompress_struct info;
  JpegError error;
  std::vector<uint8_t> row;
  int precision = 8;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  int components = 0;
};

// 0 read, 1 libjpeg error, 2 not 8-bit, 3 a colour space not handled.
int readJpeg(FILE *file, JpegRead *r, Image *image) {
  if (setjmp(r->error.jump)) return 1;
  jpeg_create_decompress(&r->info);
  jpeg_stdio_src(&r->info, file);
  jpeg_save_markers(&r->info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&r->info, TRUE);
  r->precision = r->info.data_precision;
  r->space = r->info.jpeg_color_space;
  r->components = r->info.num_components;
  if (r->precision != 8) return 2;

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
  image->pixels.resize(image->rowBytes * size_t(image->height));
  while (r->info.output_scanline < r->info.output_height) {
    JSAMPROW row = image->row(int(r->info.output_scanline));
    jpeg_read_scanlines(&r->info, &row, 1);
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

int writeJpeg(FILE *file, JpegWrite *w, const Image &image, int quality) {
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
  // CMYK is stored as it is, with the Adobe marker that says it is inverted.
  if (image.space == ColorSpace::CMYK) {
    jpeg_set_colorspace(&w->info, JCS_CMYK);
    w->info.write_Adobe_marker = TRUE;
  }
  jpeg_start_compress(&w->info, TRUE);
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
  }
  jpeg_finish_compress(&w->info);
  return 0;
}

}  // namespace

Status ReadJpeg(const std::string &path, FILE *file, Image *image) {
  JpegRead r;
  r.info.err = jpeg_std_error(&r.error.manager);
  r.error.manager.error_exit = onError;
  r.error.manager.output_message = onMessage;
  r.error.manager.emit_message = onEmit;
  const int result = readJpeg(file, &r, image);
  jpeg_destroy_decompress(&r.info);
  switch (result) {
    case 0:
      if (r.error.truncated)
        return Status::Fail(path +
                            ": truncated JPEG (the data end before the "
                            "image does)");
      return Status::Ok();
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
      return Status::Fail(path + ": unreadable JPEG: " + r.error.message);
  }
}

Status WriteJpeg(const std::string &target, const std::string &temp,
                 const Image &image, int quality) {
  FILE *file = std::fopen(temp.c_str(), "wb");
  if (!file) return Status::Fail(target + ": cannot write");
  JpegWrite w;
  w.info.err = jpeg_std_error(&w.error.manager);
  w.error.manager.error_exit = onError;
  w.error.manager.output_message = onMessage;
  const int result = writeJpeg(file, &w, image, quality);
  jpeg_destroy_compress(&w.info);
  const bool closed = std::fclose(file) == 0;
  if (result != 0)
    return Status::Fail(target + ": cannot write JPEG: " + w.error.message);
  if (!closed) return Status::Fail(target + ": write failed");
  return Status::Ok();
}

}  // namespace tcmatch
