// Checks a printer's raster against the library's own result: every page of
// `reference` (the rasteriser's 8-bit RGB pages, or sGray pages, taken as
// the neutral RGB (v, v, v)) is matched whole, in one call, through a colour
// world made directly from the two profiles, and must equal the same page
// of `result` byte for byte (CMYK as ink amounts, the complement of the
// library's four-channel values). `result` may be CUPS, PWG or Apple raster.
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
    if (rh.cupsBitsPerPixel != (grey ? 8u : 24u) ||
        sh.cupsWidth != rh.cupsWidth || sh.cupsHeight != rh.cupsHeight ||
        sh.cupsBitsPerPixel != unsigned(8 * out) ||
        sh.cupsColorSpace != unsigned(out == 4 ? 6 : 1)) {
      std::fprintf(stderr,
                   "page %d: reference %ux%u %u bits, result %ux%u %u bits "
                   "colour space %u\n",
                   pages, rh.cupsWidth, rh.cupsHeight, rh.cupsBitsPerPixel,
                   sh.cupsWidth, sh.cupsHeight, sh.cupsBitsPerPixel,
                   sh.cupsColorSpace);
      return 1;
    }
    const size_t w = rh.cupsWidth, h = rh.cupsHeight;
    std::vector<uint8_t> rgb(rh.cupsBytesPerLine * h);
    std::vector<uint8_t> expected(w * size_t(out) * h);
    std::vector<uint8_t> got(sh.cupsBytesPerLine * h);
    if (cupsRasterReadPixels(ref.r, rgb.data(), unsigned(rgb.size())) !=
            rgb.size() ||
        cupsRasterReadPixels(res.r, got.data(), unsigned(got.size())) !=
            got.size()) {
      std::fprintf(stderr, "page %d: short pixel data\n", pages);
      return 1;
    }
    if (grey) {
      std::vector<uint8_t> g = rgb;
      rgb.resize(w * 3 * h);
      for (size_t i = 0; i < w * h; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = g[i];
    }
    if (device) {
      for (size_t i = 0; i < w * h; ++i)
        for (int c = 0; c < out; ++c)
          expected[i * size_t(out) + size_t(c)] =
              out == 3 ? rgb[3 * i + size_t(c)]
              : c < 3  ? uint8_t(255 - rgb[3 * i + size_t(c)])
                       : uint8_t(0);
    } else {
      PixelMap s{int32_t(w), int32_t(h), 3, int32_t(w * 3), rgb.data()};
      PixelMap d{int32_t(w), int32_t(h), out, int32_t(w) * out,
                 expected.data()};
      if (SDKCMMatchPixelMap(world, &s, &d) != 0) {
        std::fprintf(stderr, "page %d: the library refused the page\n", pages);
        return 1;
      }
      if (out == 4)
        for (uint8_t &v : expected) v = uint8_t(255 - v);
      if (paperWhite)
        for (size_t i = 0; i < w * h; ++i)
          if ((rgb[3 * i] & rgb[3 * i + 1] & rgb[3 * i + 2]) == 255)
            for (int c = 0; c < out; ++c)
              expected[i * size_t(out) + size_t(c)] = out == 4 ? 0 : 255;
    }
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i)
      if (expected[i] != got[i] && differ++ == 0) first = i;
    if (differ) {
      std::fprintf(stderr,
                   "page %d: %zu bytes differ, the first at row %zu byte %zu "
                   "(library %u, result %u)\n",
                   pages, differ, first / (w * size_t(out)),
                   first % (w * size_t(out)), expected[first], got[first]);
      status = 1;
    }
  }
  SDKCMDisposeColorWorld(world);
  std::printf("%d pages compared\n", pages);
  return pages > 0 ? status : 1;
}
