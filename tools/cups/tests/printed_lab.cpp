// What a printed page looks like through the printer's profile: the device
// values of one page of a printer's raster (RGB, or CMYK ink amounts, 8 or
// 16 bits per colour, 16-bit samples as libcups reads them) turned
// into CIELAB by Little CMS through the printer profile (relative
// colorimetric), for the tests of tone options and greyscale printing.
//
//   printed_lab printer.icc result.ras PAGE [X0 Y0 X1 Y1]
//
// Prints "L a b chroma": the mean L*, a* and b* over the page (or the box
// [X0, X1) x [Y0, Y1) of it, in pixels) and the largest chroma of any of its
// pixels. Exit status 0 when the page was read.
#include <cups/raster.h>
#include <fcntl.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 4 && argc != 8) {
    std::fprintf(stderr,
                 "usage: printed_lab printer.icc result.ras PAGE "
                 "[X0 Y0 X1 Y1]\n");
    return 2;
  }
  const int wanted = std::atoi(argv[3]);
  const int fd = ::open(argv[2], O_RDONLY);
  if (fd < 0) return 1;
  cups_raster_t *r = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t h;
  std::vector<uint8_t> px;
  for (int page = 1; r && cupsRasterReadHeader2(r, &h); ++page) {
    px.resize(size_t(h.cupsBytesPerLine) * h.cupsHeight);
    if (cupsRasterReadPixels(r, px.data(), unsigned(px.size())) != px.size())
      return 1;
    if (page == wanted) break;
    px.clear();
  }
  if (r) cupsRasterClose(r);
  ::close(fd);
  const bool wide = h.cupsBitsPerColor == 16;
  if (px.empty() || (h.cupsBitsPerColor != 8 && !wide)) {
    std::fprintf(stderr, "no 8- or 16-bit page %d\n", wanted);
    return 1;
  }
  const bool cmyk = h.cupsNumColors == 4;
  unsigned x0 = 0, y0 = 0, x1 = h.cupsWidth, y1 = h.cupsHeight;
  if (argc == 8) {
    x0 = unsigned(std::atoi(argv[4]));
    y0 = unsigned(std::atoi(argv[5]));
    x1 = unsigned(std::atoi(argv[6]));
    y1 = unsigned(std::atoi(argv[7]));
    if (x1 > h.cupsWidth || y1 > h.cupsHeight || x0 >= x1 || y0 >= y1) return 2;
  }
  cmsHPROFILE printer = cmsOpenProfileFromFile(argv[1], "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  if (!printer || !lab) return 1;
  // CUPS CMYK is ink amounts, as TYPE_CMYK_8 takes them.
  const cmsUInt32Number format = cmyk ? (wide ? TYPE_CMYK_16 : TYPE_CMYK_8)
                                      : (wide ? TYPE_RGB_16 : TYPE_RGB_8);
  cmsHTRANSFORM t =
      cmsCreateTransform(printer, format, lab, TYPE_Lab_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (!t) return 1;
  double sum[3] = {0, 0, 0}, maxChroma = 0;
  const unsigned n = x1 - x0;
  std::vector<cmsCIELab> row(n);
  for (unsigned y = y0; y < y1; ++y) {
    cmsDoTransform(t,
                   px.data() + size_t(y) * h.cupsBytesPerLine +
                       size_t(x0) * (h.cupsBitsPerPixel / 8),
                   row.data(), n);
    for (const cmsCIELab &v : row) {
      sum[0] += v.L;
      sum[1] += v.a;
      sum[2] += v.b;
      maxChroma = std::fmax(maxChroma, std::hypot(v.a, v.b));
    }
  }
  const double count = double(n) * double(y1 - y0);
  std::printf("%.2f %.2f %.2f %.2f\n", sum[0] / count, sum[1] / count,
              sum[2] / count, maxChroma);
  cmsDeleteTransform(t);
  cmsCloseProfile(printer);
  cmsCloseProfile(lab);
  return 0;
}
