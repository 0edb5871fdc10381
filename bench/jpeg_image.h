// Photographs for the benchmarks: 8-bit RGB decoded with libjpeg.
#ifndef TCM_BENCH_JPEG_IMAGE_H
#define TCM_BENCH_JPEG_IMAGE_H

#include <cstddef>
#include <cstdio>
// clang-format off
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// clang-format on
#include <string>

#include "bench_common.h"

namespace bench {

// 8-bit RGB from a JPEG file; empty when it cannot be read.
inline Image DecodeJpeg(const std::string &path) {
  Image image;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return image;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  image.width = int(cinfo.output_width);
  image.height = int(cinfo.output_height);
  image.channels = 3;
  image.bytes.resize(size_t(image.width) * size_t(image.height) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        &image.bytes[size_t(cinfo.output_scanline) * size_t(image.width) * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  const size_t slash = path.find_last_of('/');
  image.name = slash == std::string::npos ? path : path.substr(slash + 1);
  return image;
}

}  // namespace bench

#endif  // TCM_BENCH_JPEG_IMAGE_H
