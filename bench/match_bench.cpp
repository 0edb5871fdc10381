// Matching and creation speed against Little CMS 2 on the same profiles and
// pixels, one thread, side by side:
//
//   tcm_bench [--reps=N] [--variants] [--rgb-printer=FILE]
//   [--cmyk-printer=FILE]
//             [--photo=FILE.jpg ...]
//
// For each of the ten kernels (five colour worlds, interleaved and planar)
// and each image (random pixels, a photo-like image with 80 % of its pixels
// equal to their predecessor, real photographs decoded with libjpeg) it prints
// our rate, Little CMS's (cmsDoTransform, default flags, perceptual intent,
// 8-bit formats, planar formats for planar data), the lookup-only loop's and
// the ratios; then creation times against cmsCreateTransform. Rates are the
// best of N runs in megapixels per second. With --variants it adds a column
// per SIMD level that has kernels of its own.
#include <lcms2.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/simd_level.h"
#include "bench_common.h"
#include "jpeg_image.h"
#include "core/kernels.h"

namespace {

using bench::Image;
using bench::Pair;
using bench::startsWith;

// The photograph as CMYK device data, as our four-channel worlds take them,
// made once with the library's own sRGB -> CMYK world.
Image toCmyk(const Image &rgb, ColorWorldHandle srgbToCmyk) {
  Image cmyk{rgb.name, rgb.width, rgb.height, 4, {}};
  cmyk.bytes.resize(size_t(rgb.pixels()) * 4);
  PixelMap s = {rgb.width, rgb.height, 3, rgb.width * 3,
                const_cast<uint8_t *>(rgb.bytes.data())};
  PixelMap d = {rgb.width, rgb.height, 4, rgb.width * 4, cmyk.bytes.data()};
  if (SDKCMMatchPixelMap(srgbToCmyk, &s, &d) != 0) cmyk.bytes.clear();
  return cmyk;
}

cmsUInt32Number lcmsFormat(int channels, bool planar) {
  if (channels == 3) return planar ? TYPE_RGB_8_PLANAR : TYPE_RGB_8;
  return planar ? TYPE_CMYK_8_PLANAR : TYPE_CMYK_8;
}

// Little CMS's rate over the same image. Planar buffers hold each channel's
// plane after the other, as cmsDoTransform expects them for one run.
double lcmsRate(const Pair &pair, const Image &image, bool planar, int reps) {
  cmsHPROFILE src = cmsOpenProfileFromFile(pair.source.c_str(), "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(pair.destination.c_str(), "r");
  cmsHTRANSFORM xf = nullptr;
  if (src && dst)
    xf = cmsCreateTransform(src, lcmsFormat(pair.inChannels, planar), dst,
                            lcmsFormat(pair.outChannels, planar),
                            INTENT_PERCEPTUAL, 0);
  double rate = -1;
  if (xf) {
    const std::vector<uint8_t> in =
        planar ? bench::toPlanes(image) : image.bytes;
    std::vector<uint8_t> out(size_t(image.pixels()) * size_t(pair.outChannels));
    const double s = bench::bestSeconds(reps, [&] {
      cmsDoTransform(xf, in.data(), out.data(),
                     static_cast<cmsUInt32Number>(image.pixels()));
    });
    rate = double(image.pixels()) / s / 1e6;
    cmsDeleteTransform(xf);
  }
  if (src) cmsCloseProfile(src);
  if (dst) cmsCloseProfile(dst);
  return rate;
}

// cmsCreateTransform on freshly opened profiles (Little CMS keeps the tags it
// has read with an open profile, so each run opens them anew; the opening is
// not timed, as ours is not).
double lcmsCreationMs(const Pair &pair, int reps) {
  double best = 1e30;
  for (int r = 0; r <= reps; ++r) {
    cmsHPROFILE src = cmsOpenProfileFromFile(pair.source.c_str(), "r");
    cmsHPROFILE dst = cmsOpenProfileFromFile(pair.destination.c_str(), "r");
    if (!src || !dst) return -1;
    cmsHTRANSFORM xf = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    xf = cmsCreateTransform(src, lcmsFormat(pair.inChannels, false), dst,
                            lcmsFormat(pair.outChannels, false),
                            INTENT_PERCEPTUAL, 0);
    const auto t1 = std::chrono::steady_clock::now();
    if (!xf) return -1;
    cmsDeleteTransform(xf);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    if (r > 0)
      best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best * 1e3;
}

// Creation of ours on freshly opened profiles too, for the same reason.
double ourCreationMs(const Pair &pair, int reps) {
  double best = 1e30;
  for (int r = 0; r <= reps; ++r) {
    ProfileHandle src = nullptr, dst = nullptr;
    if (SDKCMOpenProfile(pair.source.c_str(), &src) != 0) return -1;
    if (SDKCMOpenProfile(pair.destination.c_str(), &dst) != 0) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    ColorWorldHandle world =
        SDKCMCreateColorWorld(0, &src, nullptr, &dst, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    if (!world) return -1;
    SDKCMDisposeColorWorld(world);
    SDKCMCloseProfile(&src);
    SDKCMCloseProfile(&dst);
    if (r > 0)
      best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best * 1e3;
}

}  // namespace

int main(int argc, char **argv) {
  int reps = 5;
  bool variants = false;
  std::string rgbPrinter = TCM_BENCH_RGB_PRINTER;
  std::string cmykPrinter = TCM_BENCH_CMYK_PRINTER;
  std::vector<std::string> photos;
  for (int i = 1; i < argc; ++i) {
    const char *v = nullptr;
    if (startsWith(argv[i], "--reps=", &v))
      reps = std::max(1, std::atoi(v));
    else if (std::strcmp(argv[i], "--variants") == 0)
      variants = true;
    else if (startsWith(argv[i], "--rgb-printer=", &v))
      rgbPrinter = v;
    else if (startsWith(argv[i], "--cmyk-printer=", &v))
      cmykPrinter = v;
    else if (startsWith(argv[i], "--photo=", &v))
      photos.push_back(v);
    else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (photos.empty())
    for (const char *name : {"LadyBird.jpg", "Storm.jpg", "RainDrops.jpg"})
      photos.push_back(std::string(TCM_BENCH_PHOTO_DIR) + "/" + name);

  const std::vector<Pair> pairs =
      bench::standardPairs(TCM_BENCH_ICC_DIR, rgbPrinter, cmykPrinter);

  // Images by input channel count: random, photo-like, then the photographs.
  std::vector<Image> images[2];
  for (int c = 0; c < 2; ++c) {
    images[c].push_back(bench::randomImage(3 + c));
    images[c].push_back(bench::photoLikeImage(3 + c));
  }
  ColorWorldHandle toCmykWorld = bench::createWorld(pairs[2]);
  for (const std::string &path : photos) {
    Image rgb = bench::DecodeJpeg(path);
    if (rgb.bytes.empty()) {
      std::fprintf(stderr, "cannot read %s; left out\n", path.c_str());
      continue;
    }
    if (toCmykWorld) images[1].push_back(toCmyk(rgb, toCmykWorld));
    images[0].push_back(std::move(rgb));
  }
  SDKCMDisposeColorWorld(toCmykWorld);

  std::printf("Images (share of pixels equal to their predecessor):\n");
  for (const Image &im : images[0])
    std::printf("  %-16s %5d x %-5d RGB %4.1f %%  CMYK %4.1f %%\n",
                im.name.c_str(), im.width, im.height,
                100 * bench::repeatShare(im), [&] {
                  for (const Image &c : images[1])
                    if (c.name == im.name) return 100 * bench::repeatShare(c);
                  return 0.0;
                }());
  std::printf(
      "\nMatching, Mpixel/s, one thread, best of %d "
      "(ours: %s kernels)\n",
      reps, SimdLevelName(KernelSimdLevel(ActiveSimdLevel())));
  std::printf("%-24s %-8s %-16s %8s %8s %8s %7s %7s", "world", "layout",
              "image", "ours", "lcms", "lookup", "x lcms", "/lookup");
  if (variants)
    for (int v = 0; v < kSimdLevelCount; ++v)
      if (KernelSimdLevel(v) == v) std::printf(" %8s", SimdLevelName(v));
  std::printf("\n");

  const int best = ActiveSimdLevel();
  for (const Pair &pair : pairs) {
    ColorWorldHandle world = bench::createWorld(pair);
    if (!world) {
      std::printf("%-24s  no colour world\n", pair.name);
      continue;
    }
    for (int planar = 0; planar < 2; ++planar) {
      for (const Image &im : images[pair.inChannels == 4]) {
        SelectSimdLevelForTesting(best);
        const double ours =
            bench::matchRate(world, im, pair.outChannels, planar != 0, reps);
        const double lcms = lcmsRate(pair, im, planar != 0, reps);
        const double lookup =
            bench::lookupRate(im, pair.outChannels, planar != 0, reps);
        std::printf("%-24s %-8s %-16s %8.0f %8.0f %8.0f %7.1f %7.2f", pair.name,
                    planar ? "planar" : "interl.", im.name.c_str(), ours, lcms,
                    lookup, ours / lcms, ours / lookup);
        if (variants) {
          for (int v = 0; v < kSimdLevelCount; ++v) {
            if (KernelSimdLevel(v) != v) continue;  // a lower level's kernels
            if (!SelectSimdLevelForTesting(v)) {
              std::printf(" %8s", "-");
              continue;
            }
            std::printf(" %8.0f", bench::matchRate(world, im, pair.outChannels,
                                                   planar != 0, reps));
          }
          SelectSimdLevelForTesting(best);
        }
        std::printf("\n");
        std::fflush(stdout);
      }
    }
    SDKCMDisposeColorWorld(world);
  }

  const int creationReps = std::max(reps * 3, 5);
  std::printf(
      "\nCreation, ms, one thread, best of %d "
      "(SDKCMCreateColorWorld against cmsCreateTransform, both on "
      "freshly opened profiles)\n",
      creationReps);
  std::printf("%-24s %8s %8s %7s\n", "world", "ours", "lcms", "x faster");
  for (const Pair &pair : pairs) {
    const double ours = ourCreationMs(pair, creationReps);
    const double lcms = lcmsCreationMs(pair, creationReps);
    std::printf("%-24s %8.2f %8.2f %7.1f\n", pair.name, ours, lcms,
                lcms / ours);
  }
  return 0;
}
