// Checks a printer's raster against the library's own result: every page of
// `reference` (the rasteriser's RGB pages, or sGray pages, taken as the
// neutral RGB (v, v, v)) is matched whole, in one call, through a colour
// world made directly from the two profiles, and must equal the same page
// of `result` sample for sample (CMYK as ink amounts, the complement of the
// library's four-channel values). `result` may be CUPS, PWG or Apple raster.
// 8-bit pages are matched by SDKCMMatchPixelMap; 16-bit ones by
// SDKCMMatchPixelMap16 in a precise world, and in the specified world (F 0)
// rounded to 8 bits ((v + 128) / 257), matched at 8 bits and widened
// (v * 257), and the result must be 16-bit too. A 16-bit PWG result must
// also hold its samples big-endian in the file, as PWG raster has them
// whatever the host (the first page, decoded here without libcups).
//
//   raster_match_check [--intent N] [--flags F] [--in-curves E0,E1,E2,E3,E4]
//                      [--out-curves E0,...] [--device] [--paper-white]
//                      source.icc printer.icc reference.ras result.ras
//
// F is SDKCMCreateColorWorldEx's flags (decimal or 0x hexadecimal): 1 a
// precise world, 3 a precise world with black point compensation; 0, the
// default, the specified world. --device checks calibration mode instead:
// the result is the reference's device values, unmatched (to CMYK as the
// complements in C, M and Y with no black). --paper-white expects white
// (255 on every reference channel) to print as the paper, with no ink, as
// the printer application prints it.
//
// Prints the number of pages compared; exit status 0 when all are equal.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"

namespace {

bool readExponents(const char *text, std::array<int32_t, 5> *e) {
  return std::sscanf(text, "%d,%d,%d,%d,%d", &(*e)[0], &(*e)[1], &(*e)[2],
                     &(*e)[3], &(*e)[4]) == 5;
}

struct Raster {
  int fd = -1;
  cups_raster_t *r = nullptr;
  bool Open(const char *path) {
    fd = ::open(path, O_RDONLY);
    if (fd < 0) return false;
    r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    return r != nullptr;
  }
  ~Raster() {
    if (r) cupsRasterClose(r);
    if (fd >= 0) ::close(fd);
  }
};

// The samples of the first page of a PWG raster file, read from the file's
// bytes as big-endian numbers (PWG raster's order on any host) without
// libcups; empty for a file that is not PWG raster. After the sync word and
// a 1796-byte header, each line group is a repeat count (lines - 1) and
// runs: a count c below 128 is one pixel for c + 1 pixels, one above 128 is
// 257 - c pixels as they are.
std::vector<unsigned> pwgFirstPage(const char *path, size_t width,
                                   size_t height, size_t pixelBytes) {
  constexpr size_t kHeader = 4 + 1796;
  FILE *f = std::fopen(path, "rb");
  if (!f) return {};
  std::vector<uint8_t> file;
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    file.insert(file.end(), buf, buf + n);
  std::fclose(f);
  if (file.size() < kHeader || std::memcmp(file.data(), "RaS2", 4) != 0)
    return {};
  const size_t lineBytes = width * pixelBytes;
  std::vector<uint8_t> page;
  size_t at = kHeader;
  while (page.size() < lineBytes * height && at < file.size()) {
    const size_t lines = size_t(file[at++]) + 1;
    std::vector<uint8_t> line;
    while (line.size() < lineBytes && at < file.size()) {
      const unsigned c = file[at++];
      const size_t count = c < 128 ? 1 : 257 - c;
      if (at + count * pixelBytes > file.size()) return {};
      for (size_t k = 0; k < (c < 128 ? c + 1 : 1); ++k)
        line.insert(line.end(), file.begin() + long(at),
                    file.begin() + long(at + count * pixelBytes));
      at += count * pixelBytes;
    }
    for (size_t k = 0; k < lines; ++k)
      page.insert(page.end(), line.begin(), line.end());
  }
  page.resize(std::min(page.size(), lineBytes * height));
  std::vector<unsigned> samples(page.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = unsigned(page[2 * i] << 8 | page[2 * i + 1]);
  return samples;
}

}  // namespace

int main(int argc, char **argv) {
  int intent = 0;
  uint32_t flags = 0;
  std::array<int32_t, 5> inCurves{}, outCurves{};
  bool useIn = false, useOut = false, device = false, paperWhite = false;
  int a = 1;
  for (; a + 1 < argc && std::strncmp(argv[a], "--", 2) == 0; a += 2) {
    if (std::strcmp(argv[a], "--device") == 0) {
      device = true;
      --a;  // no value
    } else if (std::strcmp(argv[a], "--paper-white") == 0) {
      paperWhite = true;
      --a;
    } else if (std::strcmp(argv[a], "--intent") == 0) {
      intent = std::atoi(argv[a + 1]);
    } else if (std::strcmp(argv[a], "--flags") == 0) {
      char *end = nullptr;
      const unsigned long f = std::strtoul(argv[a + 1], &end, 0);
      if (*argv[a + 1] == '\0' || *end != '\0' || f > UINT32_MAX) return 2;
      flags = uint32_t(f);
    } else if (std::strcmp(argv[a], "--in-curves") == 0) {
      useIn = readExponents(argv[a + 1], &inCurves);
      if (!useIn) return 2;
    } else if (std::strcmp(argv[a], "--out-curves") == 0) {
      useOut = readExponents(argv[a + 1], &outCurves);
      if (!useOut) return 2;
    } else {
      return 2;
    }
  }
  if (argc - a != 4) {
    std::fprintf(stderr,
                 "usage: raster_match_check [--intent N] [--flags F] "
                 "[--in-curves E,..] "
                 "[--out-curves E,..] source.icc printer.icc reference "
                 "result\n");
    return 2;
  }
  ProfileHandle src, dst;
  if (SDKCMOpenProfile(argv[a], &src) != 0 ||
      SDKCMOpenProfile(argv[a + 1], &dst) != 0) {
    std::fprintf(stderr, "cannot open the profiles\n");
    return 1;
  }
  std::vector<uint8_t> inSet(SDKCM_TONE_CURVE_SET_BYTES),
      outSet(SDKCM_TONE_CURVE_SET_BYTES);
  if (useIn)
    SDKCMCreatLUT(inCurves[0], inCurves[1], inCurves[2], inCurves[3],
                  inCurves[4], inSet.data());
  if (useOut)
    SDKCMCreatLUT(outCurves[0], outCurves[1], outCurves[2], outCurves[3],
                  outCurves[4], outSet.data());
  ColorWorldHandle world =
      SDKCMCreateColorWorldEx(intent, &src, useIn ? inSet.data() : nullptr,
                              &dst, useOut ? outSet.data() : nullptr, flags);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  if (!world) {
    std::fprintf(stderr, "no colour world\n");
    return 1;
  }
  const int out = SDKCMGetNumsOfOutPixComp(world);

  Raster ref, res;
  if (!ref.Open(argv[a + 2]) || !res.Open(argv[a + 3])) {
    std::fprintf(stderr, "cannot read the rasters\n");
    return 1;
  }
  int pages = 0;
  int status = 0;
  cups_page_header2_t rh, sh;
  for (;;) {
    const bool moreRef = cupsRasterReadHeader2(ref.r, &rh) != 0;
    const bool moreRes = cupsRasterReadHeader2(res.r, &sh) != 0;
    if (!moreRef && !moreRes) break;
    ++pages;
    if (moreRef != moreRes) {
      std::fprintf(stderr, "page %d: only in the %s\n", pages,
                   moreRef ? "reference" : "result");
      return 1;
    }
    const bool grey = rh.cupsColorSpace == CUPS_CSPACE_SW;
    const unsigned bits = rh.cupsBitsPerColor;
    if ((bits != 8 && bits != 16) ||
        rh.cupsBitsPerPixel != bits * (grey ? 1u : 3u) ||
        sh.cupsWidth != rh.cupsWidth || sh.cupsHeight != rh.cupsHeight ||
        sh.cupsBitsPerColor != bits ||
        sh.cupsBitsPerPixel != bits * unsigned(out) ||
        sh.cupsColorSpace != unsigned(out == 4 ? 6 : 1)) {
      std::fprintf(stderr,
                   "page %d: reference %ux%u %u bits, result %ux%u %u bits "
                   "colour space %u\n",
                   pages, rh.cupsWidth, rh.cupsHeight, rh.cupsBitsPerPixel,
                   sh.cupsWidth, sh.cupsHeight, sh.cupsBitsPerPixel,
                   sh.cupsColorSpace);
      return 1;
    }
    const size_t w = rh.cupsWidth, h = rh.cupsHeight, n = w * h;
    const size_t perPixel = size_t(out);
    std::vector<uint8_t> reference(size_t(rh.cupsBytesPerLine) * h);
    std::vector<uint8_t> got(size_t(sh.cupsBytesPerLine) * h);
    if (cupsRasterReadPixels(ref.r, reference.data(),
                             unsigned(reference.size())) != reference.size() ||
        cupsRasterReadPixels(res.r, got.data(), unsigned(got.size())) !=
            got.size()) {
      std::fprintf(stderr, "page %d: short pixel data\n", pages);
      return 1;
    }
    // Every sample as a number (16-bit ones in host order, as libcups
    // reads them), grey as (v, v, v).
    auto sampleAt = [&](const std::vector<uint8_t> &page, size_t i) {
      if (bits == 8) return unsigned(page[i]);
      uint16_t v;
      std::memcpy(&v, page.data() + 2 * i, 2);
      return unsigned(v);
    };
    std::vector<uint16_t> rgb(n * 3);
    for (size_t i = 0; i < n * 3; ++i)
      rgb[i] = uint16_t(sampleAt(reference, grey ? i / 3 : i));
    const unsigned max = bits == 8 ? 255 : 65535;
    std::vector<uint16_t> expected(n * perPixel);
    if (device) {
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < out; ++c)
          expected[i * perPixel + size_t(c)] =
              out == 3 ? rgb[3 * i + size_t(c)]
              : c < 3  ? uint16_t(max - rgb[3 * i + size_t(c)])
                       : uint16_t(0);
    } else {
      int32_t matched;
      if (bits == 16 && (flags & SDKCM_WORLD_PRECISE)) {
        PixelMap16 s{int32_t(w), int32_t(h), 3, int32_t(w * 6), rgb.data()};
        PixelMap16 d{int32_t(w), int32_t(h), out, int32_t(w) * out * 2,
                     expected.data()};
        matched = SDKCMMatchPixelMap16(world, &s, &d);
      } else {
        std::vector<uint8_t> rgb8(rgb.size()), out8(expected.size());
        for (size_t i = 0; i < rgb.size(); ++i)
          rgb8[i] = uint8_t(bits == 8 ? rgb[i] : (rgb[i] + 128) / 257);
        PixelMap s{int32_t(w), int32_t(h), 3, int32_t(w * 3), rgb8.data()};
        PixelMap d{int32_t(w), int32_t(h), out, int32_t(w) * out, out8.data()};
        matched = SDKCMMatchPixelMap(world, &s, &d);
        for (size_t i = 0; i < out8.size(); ++i)
          expected[i] = uint16_t(bits == 8 ? out8[i] : out8[i] * 257);
      }
      if (matched != 0) {
        std::fprintf(stderr, "page %d: the library refused the page\n", pages);
        return 1;
      }
      if (out == 4)
        for (uint16_t &v : expected) v = uint16_t(max - v);
      if (paperWhite)
        for (size_t i = 0; i < w * h; ++i)
          if (rgb[3 * i] == max && rgb[3 * i + 1] == max &&
              rgb[3 * i + 2] == max)
            for (int c = 0; c < out; ++c)
              expected[i * size_t(out) + size_t(c)] =
                  out == 4 ? uint16_t(0) : uint16_t(max);
    }
    if (bits == 16 && pages == 1) {
      const std::vector<unsigned> wire =
          pwgFirstPage(argv[a + 3], w, h, 2 * perPixel);
      size_t turned = 0;
      for (size_t i = 0; i < wire.size(); ++i)
        if (wire[i] != sampleAt(got, i)) ++turned;
      if (!wire.empty() && (wire.size() != n * perPixel || turned > 0)) {
        std::fprintf(stderr,
                     "page 1: %zu of the PWG file's %zu samples, read as "
                     "big-endian, are not what libcups reads\n",
                     turned, wire.size());
        status = 1;
      }
    }
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i)
      if (expected[i] != sampleAt(got, i) && differ++ == 0) first = i;
    if (differ) {
      std::fprintf(stderr,
                   "page %d: %zu samples differ, the first at row %zu sample "
                   "%zu (library %u, result %u)\n",
                   pages, differ, first / (w * perPixel),
                   first % (w * perPixel), unsigned(expected[first]),
                   sampleAt(got, first));
      status = 1;
    }
  }
  SDKCMDisposeColorWorld(world);
  std::printf("%d pages compared\n", pages);
  return pages > 0 ? status : 1;
}
