// CUPS raster streams held in memory, for feeding the filter's parts and the
// filter itself: written and read with libcups through callbacks.
#ifndef RASTERTOTARVEL_TESTS_RASTER_BYTES_H
#define RASTERTOTARVEL_TESTS_RASTER_BYTES_H

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rastertotarvel_test {

struct Sink {
  std::vector<uint8_t> bytes;
};

inline ssize_t WriteToSink(void *ctx, unsigned char *buffer, size_t length) {
  auto *s = static_cast<Sink *>(ctx);
  s->bytes.insert(s->bytes.end(), buffer, buffer + length);
  return ssize_t(length);
}

struct Source {
  const std::vector<uint8_t> *bytes;
  size_t at = 0;
};

inline ssize_t ReadFromSource(void *ctx, unsigned char *buffer, size_t length) {
  auto *s = static_cast<Source *>(ctx);
  const size_t n = std::min(length, s->bytes->size() - s->at);
  std::memcpy(buffer, s->bytes->data() + s->at, n);
  s->at += n;
  return ssize_t(n);
}

// An 8-bit chunky RGB page header as a rasteriser writes it.
inline cups_page_header2_t RgbHeader(unsigned width, unsigned height) {
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  h.HWResolution[0] = h.HWResolution[1] = 300;
  h.PageSize[0] = width * 72 / 300;
  h.PageSize[1] = height * 72 / 300;
  h.cupsWidth = width;
  h.cupsHeight = height;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 24;
  h.cupsBytesPerLine = width * 3;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = CUPS_CSPACE_RGB;
  h.cupsNumColors = 3;
  h.NumCopies = 1;
  std::strcpy(h.MediaType, "Glossy");
  return h;
}

// Pixels that reach every cell of a colour world's grid: a fixed
// pseudo-random sequence.
inline std::vector<uint8_t> PagePixels(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> p(bytes);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t &v : p) {
    x = x * 1664525u + 1013904223u;
    v = uint8_t(x >> 24);
  }
  return p;
}

// An uncompressed raster stream of the given pages (all with `header`).
inline std::vector<uint8_t> RasterStream(
    const cups_page_header2_t &header,
    const std::vector<std::vector<uint8_t>> &pages) {
  Sink sink;
  cups_raster_t *r = cupsRasterOpenIO(WriteToSink, &sink, CUPS_RASTER_WRITE);
  for (const auto &p : pages) {
    cups_page_header2_t h = header;
    cupsRasterWriteHeader2(r, &h);
    cupsRasterWritePixels(r, const_cast<unsigned char *>(p.data()),
                          unsigned(p.size()));
  }
  cupsRasterClose(r);
  return sink.bytes;
}

// Where a header field lies in an uncompressed stream's first page: the
// stream starts with a 4-byte sync word, then the header as libcups lays it
// out in the writer's byte order.
constexpr size_t kSyncBytes = 4;
constexpr size_t kHeaderBytes = sizeof(cups_page_header2_t);

}  // namespace rastertotarvel_test

#endif
