// Colour difference of two CMYK (or RGB) TIFFs of the same size, both read
// through one profile to Lab with Little CMS (relative colorimetric): mean,
// 95th percentile and worst ΔE76 over all pixels.
//
// Usage: tcm_tiff_delta_e PROFILE A.tif B.tif
#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Sample i of pixel (x, y) sits at (y * width + x) * samples + i, with no row padding.
struct Raster {
  uint32_t width = 0, height = 0;
  uint16_t samples = 0;
  std::vector<uint8_t> pixels;  // interleaved
};

// Fills `r` only from layouts the transform can take as they are. An absent bits or samples tag
// falls back to libtiff's default of 1, so such a file is refused. Each exit after the open closes
// the handle.
bool readTiff(const char *path, Raster *r) {
  TIFF *t = TIFFOpen(path, "r");
  if (!t) return false;
  uint16_t bits = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r->width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r->height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &r->samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  if (bits != 8 || planar != PLANARCONFIG_CONTIG ||
      (r->samples != 3 && r->samples != 4)) {
    std::fprintf(stderr, "%s: only contiguous 8-bit RGB or CMYK\n", path);
    TIFFClose(t);
    return false;
  }
  // Widened before multiplying, so large images don't wrap in 32 bits.
  const size_t row = size_t(r->width) * r->samples;
  r->pixels.resize(row * r->height);
  // Rows are read in ascending order, which compressed strips need for sequential decoding.
  for (uint32_t y = 0; y < r->height; ++y)
    if (TIFFReadScanline(t, r->pixels.data() + y * row, y, 0) < 0) {
      TIFFClose(t);
      return false;
    }
  TIFFClose(t);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROFILE A.tif B.tif\n", argv[0]);
    return 2;
  }
  Raster a, b;
  if (!readTiff(argv[2], &a) || !readTiff(argv[3], &b)) return 1;
  if (a.width != b.width || a.height != b.height || a.samples != b.samples) {
    std::fprintf(stderr, "the two images differ in size or channels\n");
    return 1;
  }
  cmsHPROFILE profile = cmsOpenProfileFromFile(argv[1], "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  if (!profile || !lab) return 1;
  // One transform serves both images, which is why their sample counts had to match. TYPE_Lab_DBL
  // makes the output an array of cmsCIELab, and the flags keep the full pipeline instead of a
  // resampled shortcut.
  cmsHTRANSFORM toLab = cmsCreateTransform(
      profile, a.samples == 4 ? TYPE_CMYK_8 : TYPE_RGB_8, lab, TYPE_Lab_DBL,
      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  if (!toLab) return 1;

  const size_t pixels = size_t(a.width) * a.height;
  std::vector<float> de(pixels);
  constexpr size_t kChunk = 1 << 16;
  std::vector<cmsCIELab> la(kChunk), lb(kChunk);
  double sum = 0;
  // Works in chunks so the Lab buffers stay small: 100000 pixels take one pass of 65536 and one of
  // 34464. `start` counts pixels, hence the factor `samples` in the byte offsets.
  for (size_t start = 0; start < pixels; start += kChunk) {
    const size_t n = std::min(kChunk, pixels - start);
    cmsDoTransform(toLab, a.pixels.data() + start * a.samples, la.data(),
                   cmsUInt32Number(n));
    cmsDoTransform(toLab, b.pixels.data() + start * b.samples, lb.data(),
                   cmsUInt32Number(n));
    for (size_t i = 0; i < n; ++i) {
      const double d = cmsDeltaE(&la[i], &lb[i]);
      de[start + i] = float(d);
      sum += d;
    }
  }
  // Counts channel bytes, not pixels: a CMYK pixel differing only in K still adds 3 of its 4.
  size_t same = 0;
  for (size_t i = 0; i < pixels * a.samples; ++i)
    same += a.pixels[i] == b.pixels[i];
  std::vector<float> sorted = de;
  // Nearest-rank percentile as a zero-based index: 50 pixels give ceil(47.5) - 1 = 47, the 48th
  // smallest. nth_element puts that value in place without a full sort.
  const size_t p95 =
      std::min(pixels - 1, size_t(std::ceil(0.95 * double(pixels))) - 1);
  std::nth_element(sorted.begin(), sorted.begin() + long(p95), sorted.end());
  const float worst = *std::max_element(de.begin(), de.end());
  std::printf(
      "pixels %zu\nmean %.3f\np95 %.3f\nworst %.3f\nequal samples "
      "%.2f%%\n",
      pixels, sum / double(pixels), double(sorted[p95]), double(worst),
      100.0 * double(same) / double(pixels * a.samples));
  cmsDeleteTransform(toLab);
  cmsCloseProfile(profile);
  cmsCloseProfile(lab);
  return 0;
}
