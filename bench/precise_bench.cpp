// Precise colour worlds side by side with specified worlds and Little CMS 2:
//
//   tcm_precise_bench [--reps=N] [--quick] [--only16] [--speed]
//                     [--ramp=FILE.png] [--proof=FILE.png] [--sweep]
//                     [--profiles=DIR]...
//
// Quality: for each pair, every 8-bit RGB input (CMYK sources: the 18^4
// lattice of steps of 15 and 2^20 random inputs) through our specified world,
// our precise world and Little CMS's default 8-bit transform, each result
// seen through the destination profile as Lab (Little CMS, floating point,
// unoptimised), against Little CMS's unoptimised floating-point transform
// seen the same way: mean, 95th and 99th percentile and worst CIE 1976
// colour difference. Then the same with black point compensation (precise
// worlds with SDKCM_WORLD_BLACK_POINT_COMPENSATION, Little CMS with
// cmsFLAGS_BLACKPOINTCOMPENSATION). Then the identity (sRGB to itself) and
// the grey axis (L* of the result along R = G = B) of the precise worlds.
//
// Speed: matching rates of precise and specified worlds and of Little CMS's
// 8-bit transform on the same pixels, of sRGB to itself's per-channel
// precise world as a copy and with tone curves, and creation times against
// cmsCreateTransform, one thread, best of N. Beside the rates of the grid
// and matrix/TRC pairs: skcms's, the one-table-load floor's (bench_common.h)
// and the instructions a pixel of our matching calls (instruction_count.h:
// the hardware counter, or callgrind in a second run of this program with
// --count-pass). --speed runs the speed tables alone. --quick samples 2^20 RGB
// inputs instead of all. --ramp writes a PNG of a grey ramp through each world
// of the RGB sources (specified, then precise), --proof one of a photograph
// beside its soft proofs on the CMYK printer through both worlds.
//
// Matrix/TRC and table pairs (precise_pairs.h): sRGB, Adobe RGB, ProPhoto,
// Display P3, Rec. 2020, colord's, Ghostscript's and version 4 parametric
// profiles written here with Little CMS, both ways, into the printers and
// back, at intents 0, 1 and 3 with and without compensation, beside Little
// CMS 8-bit and skcms (when built with TCM_SKCMS_DIR, the folder of a built
// skcms: skcms.h and libskcms.a), and their matching rates and creation
// times. --sweep instead takes every RGB and CMYK profile below the ICC
// folder, Argyll's reference folder, the printers' folder, the written
// profiles and each --profiles folder, to and from sRGB, Adobe RGB and both
// printers, on a sample of inputs, and sums up how many configurations
// meet each goal and the largest misses.
// At 16 bits (SDKCMMatchPixelMap16 of the precise worlds beside Little CMS's
// 16-bit transform, TYPE_RGB_16 and friends, default flags; --only16 runs
// this part alone): the same colour differences over 2^24 random 16-bit
// RGB inputs (--quick: 2^20; CMYK: the 18^4 lattice of steps of 65535 / 17
// and 2^20 random); a grey ramp of all 65536 values (how many distinct
// results, how often L* seen through the destination falls); sRGB to itself
// on every 16-bit value of each channel and 2^24 random pixels; matching
// rates on random, photo-like and photographic 16-bit images, one thread,
// into outputs placed half a page from their inputs (Output16).
#include <dirent.h>
#include <lcms2.h>
#include <png.h>
#include <sys/stat.h>
#if defined(TCM_HAVE_SKCMS)
#include <skcms.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/memory.h"
#include "api/simd_level.h"
#include "bench_common.h"
#include "core/color_world.h"
#include "core/kernel_codes.h"
#include "instruction_count.h"
#include "jpeg_image.h"

namespace {

using bench::Image;
using bench::startsWith;

// One source and destination to compare. The intent number goes unchanged to our world creation
// and, cast, to cmsCreateTransform, so it has to mean the same in both: 0 is perceptual and 1
// relative colorimetric. Channel counts are 3 or 4; the format helpers below treat anything other
// than 3 as CMYK.
struct QualityPair {
  const char *name;
  std::string source;
  std::string destination;
  int inChannels;
  int outChannels;
  int intent;
};

// Runs f(begin, end) over [0, n) on the machine's cores (at most 8).
void parallelFor(size_t n, const std::function<void(size_t, size_t)> &f) {
  // hardware_concurrency may return 0 when the count is unknown; the outer max turns that into one
  // thread and keeps the division below valid.
  const unsigned cores =
      std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  // Rounded up so that the chunks together cover all of n. With n = 10 and 8 cores a chunk is 2:
  // five threads take [0, 2) to [8, 10), and the other three would start at 10 and are not
  // created.
  const size_t chunk = (n + cores - 1) / cores;
  for (unsigned t = 0; t < cores; ++t) {
    const size_t b = std::min(n, size_t(t) * chunk);
    const size_t e = std::min(n, b + chunk);
    // Each thread holds its own copy of f, but whatever f captured by reference is shared. The
    // ranges don't overlap, so callers need no lock as long as they write only to the slots of
    // their own range.
    if (b < e) threads.emplace_back(f, b, e);
  }
  // Joining here lets callers read the results straight after the call, and keeps their captured
  // locals alive for as long as a thread uses them.
  for (std::thread &t : threads) t.join();
}

// The value ranges these formats expect are the ones lcmsDouble produces, so the two have to
// change together.
cmsUInt32Number doubleFormat(int channels) {
  return channels == 3 ? TYPE_RGB_DBL : TYPE_CMYK_DBL;
}
cmsUInt32Number byteFormat(int channels) {
  return channels == 3 ? TYPE_RGB_8 : TYPE_CMYK_8;
}

// Our pixel values as Little CMS's floating-point device values (RGB 0..1,
// CMYK ink 0..100 %, our four-channel pixels being complements) and as its
// 8-bit values (CMYK ink 0..255).
double lcmsDouble(uint8_t v, int channels) {
  return channels == 3 ? v / 255.0 : 100.0 * (255 - v) / 255.0;
}
// The same of our 16-bit values.
double lcmsDouble(uint16_t v, int channels) {
  return channels == 3 ? v / 65535.0 : 100.0 * (65535 - v) / 65535.0;
}
uint8_t lcmsByte(uint8_t v, int channels) {
  return channels == 3 ? v : uint8_t(255 - v);
}
uint8_t ourByte(uint8_t v, int channels) { return lcmsByte(v, channels); }

// The inputs of a pair as our pixels, packed.
std::vector<uint8_t> qualityInputs(int channels, bool quick) {
  std::vector<uint8_t> px;
  // The fixed seed gives the same inputs on each run, so figures from two runs can be compared.
  bench::Noise noise{0x1234567u};
  if (channels == 3) {
    const size_t n = quick ? size_t{1} << 20 : size_t{1} << 24;
    px.resize(3 * n);
    for (size_t i = 0; i < n; ++i) {
      // In the full set the index itself is the colour, with red in the low byte: i = 0x010203
      // gives R = 3, G = 2, B = 1. Counting to 2^24 thus visits each RGB value exactly once,
      // whereas the quick set takes the low 24 bits of random numbers and may repeat some.
      const uint32_t v = quick ? noise.next() : uint32_t(i);
      px[3 * i] = uint8_t(v);
      px[3 * i + 1] = uint8_t(v >> 8);
      px[3 * i + 2] = uint8_t(v >> 16);
    }
    return px;
  }
  // Eighteen levels in steps of 15 reach both ends of the range, as 15 * 17 = 255. That makes 18^4
  // = 104976 lattice pixels, including no ink and full ink in every combination of channels.
  for (int a = 0; a < 18; ++a)
    for (int b = 0; b < 18; ++b)
      for (int c = 0; c < 18; ++c)
        for (int d = 0; d < 18; ++d)
          for (int v : {a, b, c, d}) px.push_back(uint8_t(15 * v));
  // Random pixels fall between the lattice levels too. With the lattice they make 1153552 inputs,
  // whether or not the quick mode is on.
  for (size_t i = 0; i < (size_t{1} << 20); ++i) {
    const uint32_t v = noise.next();
    for (int k = 0; k < 4; ++k) px.push_back(uint8_t(v >> (8 * k)));
  }
  return px;
}

// Lab of our pixels of `channels` seen through `profile`.
struct LabView {
  cmsHTRANSFORM toLab = nullptr;
  int channels = 0;
  template <typename T>  // uint8_t or uint16_t samples
  void labOf(const T *px, size_t n, double *lab) const {
    std::vector<double> dev(n * size_t(channels));
    for (size_t i = 0; i < dev.size(); ++i)
      dev[i] = lcmsDouble(px[i], channels);
    cmsDoTransform(toLab, dev.data(), lab, cmsUInt32Number(n));
  }
};

// The figures mean something only when `valid` is set. A default Stats stands for a column that
// was not measured, and printStats shows it as a dash.
struct Stats {
  double mean = 0, p95 = 0, p99 = 0, worst = 0;
  bool valid = false;
};

// Reorders `d` while finding the percentiles, so afterwards its entries no longer correspond to
// input pixels. Empty input gives an invalid Stats.
Stats statsOf(std::vector<float> &d) {
  Stats s;
  if (d.empty()) return s;
  // Summed in double because there can be 2^24 values; a float total that large would start to
  // lose the small differences added to it.
  double sum = 0;
  for (float v : d) sum += v;
  s.mean = sum / double(d.size());
  auto at = [&](double q) {
    // The rank is truncated and then kept within the vector: for ten values at q = 0.95, 9.5
    // becomes index 9, the largest. nth_element places only that one element, which is cheaper
    // than a full sort, and it needs no particular starting order, so the calls can follow one
    // another.
    const size_t k = std::min(d.size() - 1, size_t(q * double(d.size())));
    std::nth_element(d.begin(), d.begin() + long(k), d.end());
    return double(d[k]);
  };
  s.p95 = at(0.95);
  s.p99 = at(0.99);
  s.worst = *std::max_element(d.begin(), d.end());
  s.valid = true;
  return s;
}

// The reference transform's results for our packed inputs `px` (8- or
// 16-bit, `in` samples a pixel), seen as Lab through `view`.
template <typename T>
std::vector<double> referenceLab(cmsHTRANSFORM reference, const LabView &view,
                                 const std::vector<T> &px, int in) {
  const size_t n = px.size() / size_t(in);
  const size_t out = size_t(view.channels);
  std::vector<double> lab(3 * n);
  parallelFor(n, [&](size_t b, size_t e) {
    std::vector<double> dev((e - b) * size_t(in)), res((e - b) * out);
    for (size_t i = 0; i < dev.size(); ++i)
      dev[i] = lcmsDouble(px[b * size_t(in) + i], in);
    cmsDoTransform(reference, dev.data(), res.data(), cmsUInt32Number(e - b));
    cmsDoTransform(view.toLab, res.data(), &lab[3 * b], cmsUInt32Number(e - b));
  });
  return lab;
}

// CIE 1976 colour differences of our results (8- or 16-bit, packed) seen
// through `view` against `reference` (referenceLab's).
template <typename T>
Stats deltaEStats(const LabView &view, const std::vector<double> &reference,
                  const std::vector<T> &results) {
  const size_t n = reference.size() / 3;
  const size_t out = size_t(view.channels);
  std::vector<float> d(n);
  parallelFor(n, [&](size_t b, size_t e) {
    std::vector<double> labs(3 * (e - b));
    view.labOf(&results[b * out], e - b, labs.data());
    for (size_t i = b; i < e; ++i) {
      const double *r = &reference[3 * i];
      const double *o = &labs[3 * (i - b)];
      d[i] = float(std::sqrt((r[0] - o[0]) * (r[0] - o[0]) +
                             (r[1] - o[1]) * (r[1] - o[1]) +
                             (r[2] - o[2]) * (r[2] - o[2])));
    }
  });
  return statsOf(d);
}

// Like bench::createWorld, but with intent, flags and optional tone curves. Returns null when a
// profile doesn't open or creation fails. The profiles are closed before the world is returned, so
// a caller has only the world to dispose of.
ColorWorldHandle createWorld(const std::string &source,
                             const std::string &destination, int intent,
                             uint32_t flags, const uint8_t *inCurves = nullptr,
                             const uint8_t *outCurves = nullptr) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(source.c_str(), &src) != 0) return nullptr;
  if (SDKCMOpenProfile(destination.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return nullptr;
  }
  ColorWorldHandle w =
      SDKCMCreateColorWorldEx(intent, &src, inCurves, &dst, outCurves, flags);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  return w;
}

// Matches `px` through `world` on several threads (one row per chunk).
std::vector<uint8_t> matchAll(ColorWorldHandle world, const uint8_t *px,
                              size_t n, int in, int out) {
  // Sized before the threads start: each one writes into its own part, and growing the vector
  // meanwhile would move the memory under them.
  std::vector<uint8_t> result(n * size_t(out));
  parallelFor(n, [&](size_t b, size_t e) {
    // A range of pixels is described as an image one row high, with row bytes equal to width times
    // channels. The largest set here, 2^24 pixels, stays well inside int32_t even at four
    // channels.
    PixelMap s = {int32_t(e - b), 1, in, int32_t(e - b) * in,
                  const_cast<uint8_t *>(px + b * size_t(in))};
    PixelMap d = {int32_t(e - b), 1, out, int32_t(e - b) * out,
                  result.data() + b * size_t(out)};
    SDKCMMatchPixelMap(world, &s, &d);
  });
  return result;
}

// The columns of one quality row: specified, precise, Little CMS 8-bit.
struct QualityRow {
  // A column that measureQuality doesn't reach keeps its default, invalid Stats.
  Stats specified, precise, lcms8;
};

QualityRow measureQuality(const QualityPair &p, bool bpc, bool quick) {
  QualityRow row;
  cmsHPROFILE src = cmsOpenProfileFromFile(p.source.c_str(), "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(p.destination.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  if (!src || !dst || !lab) return row;
  const cmsUInt32Number bpcFlag = bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
  cmsHTRANSFORM reference = cmsCreateTransform(
      src, doubleFormat(p.inChannels), dst, doubleFormat(p.outChannels),
      cmsUInt32Number(p.intent), cmsFLAGS_NOOPTIMIZE | bpcFlag);
  cmsHTRANSFORM lcms8 = cmsCreateTransform(src, byteFormat(p.inChannels), dst,
                                           byteFormat(p.outChannels),
                                           cmsUInt32Number(p.intent), bpcFlag);
  LabView view{
      cmsCreateTransform(dst, doubleFormat(p.outChannels), lab, TYPE_Lab_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE),
      p.outChannels};
  const std::vector<uint8_t> px = qualityInputs(p.inChannels, quick);
  const size_t n = px.size() / size_t(p.inChannels);
  const int in = p.inChannels, out = p.outChannels;

  const std::vector<double> refLab = referenceLab(reference, view, px, in);
  auto deltaE = [&](const std::vector<uint8_t> &results) {
    return deltaEStats(view, refLab, results);
  };

  if (!bpc) {
    ColorWorldHandle w = createWorld(p.source, p.destination, p.intent, 0);
    if (w) row.specified = deltaE(matchAll(w, px.data(), n, in, out));
    SDKCMDisposeColorWorld(w);
  }
  const uint32_t flags =
      SDKCM_WORLD_PRECISE | (bpc ? SDKCM_WORLD_BLACK_POINT_COMPENSATION : 0u);
  ColorWorldHandle w = createWorld(p.source, p.destination, p.intent, flags);
  if (w) row.precise = deltaE(matchAll(w, px.data(), n, in, out));
  SDKCMDisposeColorWorld(w);
  if (lcms8) {
    std::vector<uint8_t> results(n * size_t(out));
    parallelFor(n, [&](size_t b, size_t e) {
      std::vector<uint8_t> a((e - b) * size_t(in)), r((e - b) * size_t(out));
      for (size_t i = 0; i < a.size(); ++i)
        a[i] = lcmsByte(px[b * size_t(in) + i], in);
      cmsDoTransform(lcms8, a.data(), r.data(), cmsUInt32Number(e - b));
      for (size_t i = 0; i < r.size(); ++i)
        results[b * size_t(out) + i] = ourByte(r[i], out);
    });
    row.lcms8 = deltaE(results);
  }
  cmsDeleteTransform(view.toLab);
  if (lcms8) cmsDeleteTransform(lcms8);
  if (reference) cmsDeleteTransform(reference);
  cmsCloseProfile(lab);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  return row;
}

void printStats(const Stats &s) {
  if (!s.valid) {
    // 27 characters is the width of four %6.3f figures with three spaces between them (4 * 6 + 3),
    // which keeps the columns after a dash aligned.
    std::printf(" | %27s", "-");
    return;
  }
  std::printf(" | %6.3f %6.3f %6.3f %6.3f", s.mean, s.p95, s.p99, s.worst);
}

// L* along the grey axis of an RGB source through the precise world: how
// often and how far it falls from one input level to the next.
void greyAxis(const QualityPair &p, bool bpc) {
  cmsHPROFILE dst = cmsOpenProfileFromFile(p.destination.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  LabView view{
      cmsCreateTransform(dst, doubleFormat(p.outChannels), lab, TYPE_Lab_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE),
      p.outChannels};
  const uint32_t flags =
      SDKCM_WORLD_PRECISE | (bpc ? SDKCM_WORLD_BLACK_POINT_COMPENSATION : 0u);
  ColorWorldHandle w = createWorld(p.source, p.destination, p.intent, flags);
  // One pixel per grey level, so pixel v of the result belongs to input level v. The source must
  // have three channels, which main checks before calling.
  std::vector<uint8_t> grey(256 * 3);
  for (int v = 0; v < 256; ++v)
    grey[size_t(3 * v)] = grey[size_t(3 * v + 1)] = grey[size_t(3 * v + 2)] =
        uint8_t(v);
  const std::vector<uint8_t> out =
      matchAll(w, grey.data(), 256, 3, p.outChannels);
  std::vector<double> labs(3 * 256);
  view.labOf(out.data(), 256, labs.data());
  int falls = 0;
  double worst = 0;
  for (int v = 1; v < 256; ++v) {
    // Each Lab triple starts with L*, so index 3 * v is the lightness of level v. If level 99
    // gives 50.0 and level 100 gives 49.8, the drop is 0.2 and counts as one fall; equal
    // neighbours don't count.
    const double drop = labs[size_t(3 * (v - 1))] - labs[size_t(3 * v)];
    if (drop > 0) {
      ++falls;
      worst = std::max(worst, drop);
    }
  }
  // L* of input 0 is printed as well because it shows how dark black comes out, the figure to
  // compare between the runs with and without compensation.
  std::printf(
      "  %-26s %-4s L* of input 0: %6.2f, falls %d times (worst %.3f)\n",
      p.name, bpc ? "bpc" : "", labs[0], falls, worst);
  SDKCMDisposeColorWorld(w);
  cmsDeleteTransform(view.toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(dst);
}

// Little CMS's 8-bit matching rate, default flags.
double lcmsRate(const QualityPair &p, const Image &image, int reps) {
  cmsHPROFILE src = cmsOpenProfileFromFile(p.source.c_str(), "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(p.destination.c_str(), "r");
  cmsHTRANSFORM xf = cmsCreateTransform(src, byteFormat(p.inChannels), dst,
                                        byteFormat(p.outChannels),
                                        cmsUInt32Number(p.intent), 0);
  // Allocated before timing, so the measured runs contain only the conversion. The image must have
  // as many channels as the pair's source.
  std::vector<uint8_t> out(size_t(image.pixels()) * size_t(p.outChannels));
  const double s = bench::bestSeconds(reps, [&] {
    cmsDoTransform(xf, image.bytes.data(), out.data(),
                   cmsUInt32Number(image.pixels()));
  });
  cmsDeleteTransform(xf);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  // Pixels per second scaled to millions: 4194304 pixels in 0.02 s give about 210 Mpixel/s.
  return double(image.pixels()) / s / 1e6;
}

// Creation on freshly opened profiles, best of `reps` (ms).
double ourCreationMs(const QualityPair &p, uint32_t flags, int reps) {
  double best = 1e30;
  // Runs reps + 1 rounds; round 0 only warms up and is left out of the minimum below. Opening and
  // closing the profiles in each round stays outside the two clock readings.
  for (int r = 0; r <= reps; ++r) {
    ProfileHandle src = nullptr, dst = nullptr;
    if (SDKCMOpenProfile(p.source.c_str(), &src) != 0) return -1;
    if (SDKCMOpenProfile(p.destination.c_str(), &dst) != 0) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    ColorWorldHandle w =
        SDKCMCreateColorWorldEx(p.intent, &src, nullptr, &dst, nullptr, flags);
    const auto t1 = std::chrono::steady_clock::now();
    SDKCMDisposeColorWorld(w);
    SDKCMCloseProfile(&src);
    SDKCMCloseProfile(&dst);
    if (!w) return -1;
    if (r > 0)
      best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best * 1e3;
}

// Follows the same scheme as ourCreationMs, with an unrecorded first round. The profiles are
// opened anew each time because Little CMS keeps tags it has read with an open profile, which
// would make later rounds cheaper.
double lcmsCreationMs(const QualityPair &p, int reps) {
  double best = 1e30;
  for (int r = 0; r <= reps; ++r) {
    cmsHPROFILE src = cmsOpenProfileFromFile(p.source.c_str(), "r");
    cmsHPROFILE dst = cmsOpenProfileFromFile(p.destination.c_str(), "r");
    const auto t0 = std::chrono::steady_clock::now();
    cmsHTRANSFORM xf = cmsCreateTransform(src, byteFormat(p.inChannels), dst,
                                          byteFormat(p.outChannels),
                                          cmsUInt32Number(p.intent), 0);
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

// An 8-bit RGB PNG of `rows` (height rows of 3 x width bytes).
bool writePng(const std::string &path, int width, int height,
              const std::vector<uint8_t> &rows) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // With no error callbacks given, libpng uses its default handler, which prints a message and
  // jumps to the setjmp point below.
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error in any later call comes back here with a nonzero value. Nothing with a
  // destructor is created between this point and the end of writing, and it should stay that way,
  // since longjmp would skip the destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png,
                  const_cast<png_bytep>(&rows[size_t(y) * size_t(width) * 3]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only at this point, so a failing fclose, on a full disk for
  // instance, has to count as a failed write.
  return std::fclose(f) == 0;
}

// A grey ramp (256 levels, left to right) through each world of the RGB
// sources to sRGB-viewable pixels: one band per world, the input ramp on top.
// Four-channel results are shown through Little CMS (destination to sRGB).
bool writeRamp(const std::string &path, const std::vector<QualityPair> &pairs,
               const std::string &srgb) {
  constexpr int kWidth = 768, kBand = 40;
  std::vector<std::vector<uint8_t>> bands;
  std::vector<uint8_t> ramp(kWidth * 3);
  // Integer division spreads the 256 levels over 768 columns: columns 0 to 3 are level 0, column 4
  // is level 1 (1020 / 767), and only the last column reaches 255.
  for (int x = 0; x < kWidth; ++x)
    ramp[size_t(3 * x)] = ramp[size_t(3 * x + 1)] = ramp[size_t(3 * x + 2)] =
        uint8_t(x * 255 / (kWidth - 1));
  bands.push_back(ramp);
  cmsHPROFILE view = cmsOpenProfileFromFile(srgb.c_str(), "r");
  for (const QualityPair &p : pairs) {
    if (p.inChannels != 3) continue;
    // Flags 0 gives the specified world, so each pair adds its specified band and then its precise
    // one. With all three RGB sources the picture has 1 + 3 * 2 = 7 bands, 280 rows.
    for (uint32_t flags : {0u, uint32_t{SDKCM_WORLD_PRECISE}}) {
      ColorWorldHandle w =
          createWorld(p.source, p.destination, p.intent, flags);
      // A world that can't be made leaves no gap: the bands after it move up.
      if (!w) continue;
      std::vector<uint8_t> out =
          matchAll(w, ramp.data(), kWidth, 3, p.outChannels);
      SDKCMDisposeColorWorld(w);
      cmsHPROFILE dst = cmsOpenProfileFromFile(p.destination.c_str(), "r");
      // TYPE_CMYK_8_REV reads bytes as complements of ink, which is how our four-channel pixels
      // are stored, so `out` goes in without conversion.
      cmsHTRANSFORM shown = cmsCreateTransform(
          dst, p.outChannels == 3 ? TYPE_RGB_8 : TYPE_CMYK_8_REV, view,
          TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
      std::vector<uint8_t> rgb(kWidth * 3);
      cmsDoTransform(shown, out.data(), rgb.data(), kWidth);
      cmsDeleteTransform(shown);
      cmsCloseProfile(dst);
      bands.push_back(rgb);
    }
  }
  cmsCloseProfile(view);
  std::vector<uint8_t> rows;
  for (const std::vector<uint8_t> &band : bands)
    for (int y = 0; y < kBand; ++y)
      rows.insert(rows.end(), band.begin(), band.end());
  return writePng(path, kWidth, int(bands.size()) * kBand, rows);
}

// A photograph (reduced 8 : 1) beside its soft proofs on the CMYK printer
// through the specified and the precise world, each shown back through
// Little CMS (printer to sRGB, relative colorimetric).
bool writePhotoProof(const std::string &path, const Image &photo,
                     const std::string &srgb, const std::string &printer) {
  constexpr int kReduce = 8;
  const int w = photo.width / kReduce, h = photo.height / kReduce;
  if (w <= 0 || h <= 0) return false;
  std::vector<uint8_t> small(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        int sum = 0;
        for (int dy = 0; dy < kReduce; ++dy)
          for (int dx = 0; dx < kReduce; ++dx)
            sum += photo.bytes[(size_t(y * kReduce + dy) * size_t(photo.width) +
                                size_t(x * kReduce + dx)) *
                                   3 +
                               size_t(k)];
        small[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(k)] =
            uint8_t((sum + kReduce * kReduce / 2) / (kReduce * kReduce));
      }
  cmsHPROFILE view = cmsOpenProfileFromFile(srgb.c_str(), "r");
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(printer.c_str(), "r");
  cmsHTRANSFORM shown = cmsCreateTransform(
      cmyk, TYPE_CMYK_8_REV, view, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<std::vector<uint8_t>> panels = {small};
  for (uint32_t flags : {0u, uint32_t{SDKCM_WORLD_PRECISE}}) {
    ColorWorldHandle world = createWorld(srgb, printer, 0, flags);
    std::vector<uint8_t> ink =
        matchAll(world, small.data(), size_t(w) * size_t(h), 3, 4);
    SDKCMDisposeColorWorld(world);
    std::vector<uint8_t> rgb(small.size());
    cmsDoTransform(shown, ink.data(), rgb.data(), cmsUInt32Number(w * h));
    panels.push_back(rgb);
  }
  cmsDeleteTransform(shown);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(view);
  std::vector<uint8_t> rows;
  for (int y = 0; y < h; ++y)
    for (const std::vector<uint8_t> &p : panels)
      rows.insert(rows.end(), p.begin() + long(size_t(y) * size_t(w) * 3),
                  p.begin() + long(size_t(y + 1) * size_t(w) * 3));
  return writePng(path, 3 * w, h, rows);
}

#include "precise_pairs.h"

// Inputs of the sweep: 2^16 random RGB inputs and every input of the
// darkest 16 levels (where the destination's curves are steepest); for
// CMYK sources the 18^4 lattice of steps of 15.
std::vector<uint8_t> sweepInputs(int channels) {
  std::vector<uint8_t> px;
  if (channels == 4) {
    for (int a = 0; a < 18; ++a)
      for (int b = 0; b < 18; ++b)
        for (int c = 0; c < 18; ++c)
          for (int d = 0; d < 18; ++d)
            for (int v : {a, b, c, d}) px.push_back(uint8_t(15 * v));
    return px;
  }
  bench::Noise noise{0x5EED1234u};
  for (int i = 0; i < (1 << 16); ++i) {
    const uint32_t v = noise.next();
    for (int k = 0; k < 3; ++k) px.push_back(uint8_t(v >> (8 * k)));
  }
  for (int r = 0; r < 16; ++r)
    for (int g = 0; g < 16; ++g)
      for (int b = 0; b < 16; ++b)
        for (int v : {r, g, b}) px.push_back(uint8_t(v));
  return px;
}

// Matching rate of skcms between any two of the pairs' profiles (four
// channels as RGBA_8888, CMYK), Mpixel/s; negative without it or where
// skcms cannot take the pair.
double skcmsTableRate(const QualityPair &p, const Image &image, int reps) {
#if defined(TCM_HAVE_SKCMS)
  const std::vector<uint8_t> sb = pairs::fileBytes(p.source),
                             db = pairs::fileBytes(p.destination);
  skcms_ICCProfile src{}, dst{};
  if (!skcms_Parse(sb.data(), sb.size(), &src) ||
      !skcms_Parse(db.data(), db.size(), &dst) ||
      !skcms_MakeUsableAsDestination(&dst))
    return -1;
  auto format = [](int channels) {
    return channels == 3 ? skcms_PixelFormat_RGB_888
                         : skcms_PixelFormat_RGBA_8888;
  };
  std::vector<uint8_t> out(size_t(image.pixels()) * size_t(p.outChannels));
  bool ok = true;
  const double s = bench::bestSeconds(reps, [&] {
    ok = ok && skcms_Transform(image.bytes.data(), format(p.inChannels),
                               skcms_AlphaFormat_Opaque, &src, out.data(),
                               format(p.outChannels), skcms_AlphaFormat_Opaque,
                               &dst, size_t(image.pixels()));
  });
  return ok ? double(image.pixels()) / s / 1e6 : -1;
#else
  (void)p, (void)image, (void)reps;
  return -1;
#endif
}

// The sweep: every RGB and CMYK profile found, to and from each hub, every
// configuration, on the sweep's inputs; then how many configurations meet
// each goal and the worst misses.
int sweep(const std::vector<std::string> &dirs,
          const std::vector<std::string> &hubs) {
  std::vector<std::string> files;
  for (const std::string &d : dirs) pairs::listProfiles(d, &files);
  std::vector<pairs::Config> configs;
  for (const std::string &hub : hubs) {
    const int hubChannels = pairs::channelsOf(hub);
    for (const std::string &f : files) {
      const int ch = pairs::channelsOf(f);
      if (ch == 0 || f == hub) continue;
      for (int dir = 0; dir < 2; ++dir) {
        const std::string &s = dir ? hub : f, &d = dir ? f : hub;
        const std::string name =
            pairs::baseName(s) + " -> " + pairs::baseName(d);
        for (const pairs::Config &c : pairs::configsOf(
                 name, s, d, dir ? hubChannels : ch, dir ? ch : hubChannels))
          configs.push_back(c);
      }
    }
  }
  std::printf(
      "\nSweep: %zu profiles, %zu hubs, %zu configurations (2^16 "
      "random RGB inputs and the 16^3 darkest; CMYK 18^4)\n",
      files.size(), hubs.size(), configs.size());
  pairs::printHeader();
  const std::vector<uint8_t> inputs[2] = {sweepInputs(3), sweepInputs(4)};
  struct Miss {
    double excess;
    std::string what;
  };
  std::vector<Miss> misses;
  int measured = 0, mean = 0, p99 = 0, worst = 0, all = 0;
  for (const pairs::Config &c : configs) {
    const pairs::Row r = pairs::measure(c, inputs[c.in == 4]);
    if (!r.precise.valid || !r.lcms8.valid) continue;  // a world not made
    pairs::printRow(c, r);
    const pairs::Goals g = pairs::goalsOf(r);
    ++measured;
    mean += g.mean;
    p99 += g.p99;
    worst += g.worst;
    all += g.all();
    if (!g.all()) {
      char what[512];
      std::snprintf(what, sizeof what,
                    "%s intent %d%s (%s): %.3f / %.3f / %.2f against %.3f / "
                    "%.3f / %.2f",
                    c.name.c_str(), c.intent, c.bpc ? " bpc" : "",
                    pairs::formOf(r.kernel), r.precise.mean, r.precise.p99,
                    r.precise.worst, r.lcms8.mean, r.lcms8.p99, r.lcms8.worst);
      const double excess =
          std::max({r.precise.mean - r.lcms8.mean, r.precise.p99 - r.lcms8.p99,
                    r.precise.worst - std::max(3.0, r.lcms8.worst)});
      misses.push_back({excess, what});
    }
  }
  std::printf(
      "\nSweep summary: %d configurations measured; mean at most "
      "Little CMS 8-bit's in %d, p99 in %d, worst at most max(3, its "
      "worst) in %d, all three in %d\n",
      measured, mean, p99, worst, all);
  std::sort(misses.begin(), misses.end(),
            [](const Miss &a, const Miss &b) { return a.excess > b.excess; });
  std::printf(
      "Largest misses (precise mean / p99 / worst against Little CMS "
      "8-bit's):\n");
  for (size_t i = 0; i < misses.size() && i < 25; ++i)
    std::printf("  %+.3f  %s\n", misses[i].excess, misses[i].what.c_str());
  return 0;
}

// The photograph of the speed tables (Debian's mate-backgrounds) and the
// same as CMYK on the printer (through the specified world); false, both
// empty, without it.
bool loadPhotos(const std::string &srgb, const std::string &cmykPrinter,
                Image *photo, Image *cmyk) {
  *photo =
      bench::DecodeJpeg(std::string(TCM_BENCH_PHOTO_DIR) + "/LadyBird.jpg");
  if (photo->bytes.empty()) return false;
  ColorWorldHandle toCmyk = createWorld(srgb, cmykPrinter, 0, 0);
  *cmyk = Image{photo->name, photo->width, photo->height, 4, {}};
  cmyk->bytes =
      matchAll(toCmyk, photo->bytes.data(), size_t(photo->pixels()), 3, 4);
  SDKCMDisposeColorWorld(toCmyk);
  return true;
}

// The speed tables: the grid pairs (precise and specified worlds beside
// Little CMS, skcms and the one-load floor) and the matrix/TRC pairs
// (precise beside Little CMS and skcms), each with instructions a pixel of
// our matching calls. With `counts` null this is the count pass, run under
// callgrind: every row's call once, counted, and nothing timed.
void speedTables(const std::vector<QualityPair> &gridPairs,
                 const std::vector<QualityPair> &matrixPairs,
                 const std::vector<Image> (&images)[2],
                 const bench::Counts *counts, int reps) {
  const bool countPass = counts == nullptr;
  // Instructions a pixel of matching `im` through `world` once (in the
  // count pass: counted and dumped, 0 returned).
  auto instructions = [counts](const std::string &key, ColorWorldHandle world,
                               const Image &im, int out) {
    std::vector<uint8_t> dst(size_t(im.pixels()) * size_t(out));
    auto once = [&] { bench::matchOnce(world, im, out, dst.data()); };
    if (!counts) {
      bench::Counts::CountPass(key, im.pixels(), once);
      return 0.0;
    }
    return counts->perPixel(key, im.pixels(), once);
  };
  if (!countPass) {
    std::printf(
        "\nMatching, Mpixel/s, one thread, best of %d, interleaved (%s "
        "kernels; Little CMS 8-bit, default flags; skcms%s; floor: one table "
        "load a pixel, measured on the same image; instructions a pixel of "
        "our calls: %s)\n",
        reps, SimdLevelName(ActiveSimdLevel()),
#if defined(TCM_HAVE_SKCMS)
        "",
#else
        " not built",
#endif
        counts->source());
    std::printf("%-28s %-12s %8s %8s %8s %8s %7s %7s %7s %8s %7s %7s %7s\n",
                "pair", "image", "precise", "specif.", "lcms", "skcms",
                "x lcms", "x skcms", "sp x lc", "floor", "/floor", "ins/px",
                "sp i/px");
  }
  for (const QualityPair &p : gridPairs) {
    ColorWorldHandle precise =
        createWorld(p.source, p.destination, p.intent, SDKCM_WORLD_PRECISE);
    ColorWorldHandle specified =
        createWorld(p.source, p.destination, p.intent, 0);
    for (const Image &im : images[p.inChannels == 4]) {
      const std::string key = std::string(p.name) + "|" + im.name;
      const double ia =
          instructions(key + "|precise", precise, im, p.outChannels);
      const double ib =
          instructions(key + "|specified", specified, im, p.outChannels);
      if (countPass) continue;
      // Little CMS takes ink amounts where our four-channel pixels are their
      // complements; the rate does not depend on it.
      const double a =
          bench::matchRate(precise, im, p.outChannels, false, reps);
      const double b =
          bench::matchRate(specified, im, p.outChannels, false, reps);
      const double c = lcmsRate(p, im, reps);
      const double k = skcmsTableRate(p, im, reps);
      const double f = bench::floorRate(im, p.outChannels, reps);
      std::printf(
          "%-28s %-12s %8.0f %8.0f %8.0f %8.0f %7.1f %7.1f %7.1f %8.0f %7.2f "
          "%7.1f %7.1f\n",
          p.name, im.name.c_str(), a, b, c, k, a / c, k > 0 ? a / k : 0.0,
          b / c, f, a / f, ia, ib);
      std::fflush(stdout);
    }
    SDKCMDisposeColorWorld(precise);
    SDKCMDisposeColorWorld(specified);
  }
  if (!countPass) {
    std::printf(
        "\nMatrix/TRC pairs, Mpixel/s, one thread, best of %d, interleaved: "
        "precise, Little CMS 8-bit (default flags), skcms%s\n",
        reps,
#if defined(TCM_HAVE_SKCMS)
        ""
#else
        " (not built)"
#endif
    );
    std::printf("%-28s %-12s %8s %8s %8s %7s %7s %8s %7s %7s\n", "pair",
                "image", "precise", "lcms", "skcms", "x lcms", "x skcms",
                "floor", "/floor", "ins/px");
  }
  for (const QualityPair &p : matrixPairs) {
    ColorWorldHandle precise =
        createWorld(p.source, p.destination, p.intent, SDKCM_WORLD_PRECISE);
    for (const Image &im : images[0]) {
      const std::string key = std::string(p.name) + "|" + im.name;
      const double ia = instructions(key + "|precise", precise, im, 3);
      if (countPass) continue;
      const double a = bench::matchRate(precise, im, 3, false, reps);
      const double b = lcmsRate(p, im, reps);
      const double k = skcmsTableRate(p, im, reps);
      const double f = bench::floorRate(im, 3, reps);
      std::printf(
          "%-28s %-12s %8.0f %8.0f %8.0f %7.1f %7.1f %8.0f %7.2f %7.1f\n",
          p.name, im.name.c_str(), a, b, k, a / b, k > 0 ? a / k : 0.0, f,
          a / f, ia);
      std::fflush(stdout);
    }
    SDKCMDisposeColorWorld(precise);
  }
}

// ---- 16 bits ---------------------------------------------------------------

cmsUInt32Number wordFormat(int channels) {
  return channels == 3 ? TYPE_RGB_16 : TYPE_CMYK_16;
}
// Our 16-bit values as Little CMS's 16-bit values (CMYK ink 0..65535), our
// four-channel values being complements.
uint16_t lcmsWord(uint16_t v, int channels) {
  return channels == 3 ? v : uint16_t(65535 - v);
}

// The 16-bit inputs of a pair as our pixels, packed.
std::vector<uint16_t> qualityInputs16(int channels, bool quick) {
  std::vector<uint16_t> px;
  bench::Noise noise{0x7654321u};
  if (channels == 3) {
    const size_t n = quick ? size_t{1} << 20 : size_t{1} << 24;
    for (size_t i = 0; i < 3 * n; ++i)
      px.push_back(uint16_t(noise.next() >> 16));
    return px;
  }
  for (int a = 0; a < 18; ++a)
    for (int b = 0; b < 18; ++b)
      for (int c = 0; c < 18; ++c)
        for (int d = 0; d < 18; ++d)
          for (int v : {a, b, c, d}) px.push_back(uint16_t(3855 * v));
  for (size_t i = 0; i < 4 * (size_t{1} << 20); ++i)
    px.push_back(uint16_t(noise.next() >> 16));
  return px;
}

// Matches 16-bit `px` through `world` on several threads.
std::vector<uint16_t> matchAll16(ColorWorldHandle world, const uint16_t *px,
                                 size_t n, int in, int out) {
  std::vector<uint16_t> result(n * size_t(out));
  parallelFor(n, [&](size_t b, size_t e) {
    PixelMap16 s = {int32_t(e - b), 1, in, 2 * int32_t(e - b) * in,
                    const_cast<uint16_t *>(px + b * size_t(in))};
    PixelMap16 d = {int32_t(e - b), 1, out, 2 * int32_t(e - b) * out,
                    result.data() + b * size_t(out)};
    SDKCMMatchPixelMap16(world, &s, &d);
  });
  return result;
}

// Little CMS's 16-bit transform of our pixels, as our pixels.
std::vector<uint16_t> lcmsAll16(cmsHTRANSFORM xf,
                                const std::vector<uint16_t> &px, int in,
                                int out) {
  const size_t n = px.size() / size_t(in);
  std::vector<uint16_t> result(n * size_t(out));
  parallelFor(n, [&](size_t b, size_t e) {
    std::vector<uint16_t> a((e - b) * size_t(in)), r((e - b) * size_t(out));
    for (size_t i = 0; i < a.size(); ++i)
      a[i] = lcmsWord(px[b * size_t(in) + i], in);
    cmsDoTransform(xf, a.data(), r.data(), cmsUInt32Number(e - b));
    for (size_t i = 0; i < r.size(); ++i)
      result[b * size_t(out) + i] = lcmsWord(r[i], out);
  });
  return result;
}

// The Little CMS side of a pair at 16 bits: the reference, the 16-bit
// transform and the view through the destination.
struct Lcms16 {
  cmsHPROFILE src, dst, lab;
  cmsHTRANSFORM reference, words;
  LabView view;
  explicit Lcms16(const QualityPair &p)
      : src(cmsOpenProfileFromFile(p.source.c_str(), "r")),
        dst(cmsOpenProfileFromFile(p.destination.c_str(), "r")),
        lab(cmsCreateLab4Profile(nullptr)) {
    reference = cmsCreateTransform(
        src, doubleFormat(p.inChannels), dst, doubleFormat(p.outChannels),
        cmsUInt32Number(p.intent), cmsFLAGS_NOOPTIMIZE);
    words = cmsCreateTransform(src, wordFormat(p.inChannels), dst,
                               wordFormat(p.outChannels),
                               cmsUInt32Number(p.intent), 0);
    view = {
        cmsCreateTransform(dst, doubleFormat(p.outChannels), lab, TYPE_Lab_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE),
        p.outChannels};
  }
  ~Lcms16() {
    cmsDeleteTransform(view.toLab);
    cmsDeleteTransform(words);
    cmsDeleteTransform(reference);
    cmsCloseProfile(lab);
    cmsCloseProfile(dst);
    cmsCloseProfile(src);
  }
  Lcms16(const Lcms16 &) = delete;
  Lcms16 &operator=(const Lcms16 &) = delete;
};

struct Quality16Row {
  Stats precise, lcms16;
};

Quality16Row measureQuality16(const QualityPair &p, bool quick) {
  Quality16Row row;
  const Lcms16 lcms(p);
  const std::vector<uint16_t> px = qualityInputs16(p.inChannels, quick);
  const int in = p.inChannels, out = p.outChannels;
  const size_t n = px.size() / size_t(in);
  const std::vector<double> refLab =
      referenceLab(lcms.reference, lcms.view, px, in);
  auto deltaE = [&](const std::vector<uint16_t> &results) {
    return deltaEStats(lcms.view, refLab, results);
  };
  ColorWorldHandle w =
      createWorld(p.source, p.destination, p.intent, SDKCM_WORLD_PRECISE);
  if (w) row.precise = deltaE(matchAll16(w, px.data(), n, in, out));
  SDKCMDisposeColorWorld(w);
  if (lcms.words) row.lcms16 = deltaE(lcmsAll16(lcms.words, px, in, out));
  return row;
}

// Along a ramp of all 65536 grey values of an RGB source: the distinct
// results, how often L* (through the destination) falls from one value to
// the next and by how much at worst.
struct Ramp16 {
  size_t distinct = 0;
  int falls = 0;
  double worst = 0;
};

Ramp16 rampOf(const std::vector<uint16_t> &out, int channels,
              const LabView &view) {
  Ramp16 r;
  const size_t n = out.size() / size_t(channels);
  std::vector<uint64_t> keys(n);
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < channels; ++k)
      keys[i] = keys[i] << 16 | out[i * size_t(channels) + size_t(k)];
  std::sort(keys.begin(), keys.end());
  r.distinct = size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
  std::vector<double> labs(3 * n);
  view.labOf(out.data(), n, labs.data());
  for (size_t i = 1; i < n; ++i) {
    const double drop = labs[3 * (i - 1)] - labs[3 * i];
    if (drop > 0) {
      ++r.falls;
      r.worst = std::max(r.worst, drop);
    }
  }
  return r;
}

void greyRamp16(const QualityPair &p) {
  const Lcms16 lcms(p);
  std::vector<uint16_t> grey(3 * 65536);
  for (size_t v = 0; v < 65536; ++v)
    grey[3 * v] = grey[3 * v + 1] = grey[3 * v + 2] = uint16_t(v);
  ColorWorldHandle w =
      createWorld(p.source, p.destination, p.intent, SDKCM_WORLD_PRECISE);
  const Ramp16 ours =
      rampOf(matchAll16(w, grey.data(), 65536, 3, p.outChannels), p.outChannels,
             lcms.view);
  SDKCMDisposeColorWorld(w);
  const Ramp16 theirs = rampOf(lcmsAll16(lcms.words, grey, 3, p.outChannels),
                               p.outChannels, lcms.view);
  std::printf(
      "  %-26s precise: %5zu distinct, L* falls %4d times (worst %.4f)"
      " | lcms 16-bit: %5zu distinct, falls %4d times (worst %.4f)\n",
      p.name, ours.distinct, ours.falls, ours.worst, theirs.distinct,
      theirs.falls, theirs.worst);
}

// sRGB to itself: every 16-bit value of each channel, then 2^24 random
// pixels; how many come out other than they went in.
void identity16(const std::string &srgb) {
  ColorWorldHandle w = createWorld(srgb, srgb, 0, SDKCM_WORLD_PRECISE);
  std::vector<uint16_t> px;
  for (uint32_t v = 0; v < 65536; ++v)
    for (uint32_t k = 0; k < 3; ++k) px.push_back(uint16_t(v + 21845 * k));
  bench::Noise noise{0x1357u};
  for (size_t i = 0; i < 3 * (size_t{1} << 24); ++i)
    px.push_back(uint16_t(noise.next() >> 16));
  const size_t n = px.size() / 3;
  const std::vector<uint16_t> out = matchAll16(w, px.data(), n, 3, 3);
  size_t differ = 0;
  for (size_t i = 0; i < n; ++i)
    differ += std::memcmp(&px[3 * i], &out[3 * i], 6) != 0;
  std::printf(
      "\nIdentity at 16 bits: sRGB -> sRGB precise, %zu of %zu inputs "
      "differ\n",
      differ, n);
  SDKCMDisposeColorWorld(w);
}

struct Image16 {
  std::string name;
  int width = 0, height = 0, channels = 0;
  std::vector<uint16_t> samples;
  int64_t pixels() const { return int64_t{width} * height; }
};

// Random samples; smooth gradients in every channel with noise in the low
// bits (a 16-bit scan or raw conversion: no pixel repeats another); an 8-bit
// image given as 257 v (repeats where it has them).
Image16 random16(int channels) {
  Image16 im{"random", bench::kSide, bench::kSide, channels, {}};
  im.samples.resize(size_t(bench::kPixels) * size_t(channels));
  bench::Noise noise{0x2545F491u};
  for (uint16_t &v : im.samples) v = uint16_t(noise.next() >> 16);
  return im;
}

Image16 gradient16(int channels) {
  Image16 im{"gradients", bench::kSide, bench::kSide, channels, {}};
  im.samples.resize(size_t(bench::kPixels) * size_t(channels));
  bench::Noise noise{0x9E3779B9u};
  const int side = bench::kSide;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int64_t base[4] = {int64_t{x} * 65535 / (side - 1),
                               int64_t{y} * 65535 / (side - 1),
                               int64_t{x + y} * 65535 / (2 * side - 2),
                               int64_t{(x ^ y) & 0x3FF} * 65535 / 1023};
      uint16_t *p = &im.samples[(size_t(y) * size_t(side) + size_t(x)) *
                                size_t(channels)];
      for (int k = 0; k < channels; ++k)
        p[k] =
            uint16_t(std::clamp<int64_t>(base[k] + noise.around(96), 0, 65535));
    }
  return im;
}

Image16 widened(const Image &image) {
  Image16 im{
      image.name + " x257", image.width, image.height, image.channels, {}};
  for (uint8_t b : image.bytes) im.samples.push_back(uint16_t(257 * b));
  return im;
}

// An output buffer for `im` (`out` samples a pixel) that begins half a page
// (2048 bytes, modulo 4096) after the image: the processor takes a load for
// a store whose address has the same low 12 bits, so an output a few bytes
// past the input modulo 4096 holds every load back behind the stores of the
// pixels before it (a three-to-three 16-bit world then runs about 10 %
// slower). Both libraries are measured into buffers placed so.
struct Output16 {
  std::vector<uint16_t> storage;
  uint16_t *data;
  Output16(const Image16 &im, int out)
      : storage(size_t(im.pixels()) * size_t(out) + 4096) {
    const uintptr_t in = uintptr_t(im.samples.data());
    const uintptr_t at = uintptr_t(storage.data());
    const uintptr_t want = (in + 2048 - at) & 4095;  // bytes, even
    data = storage.data() + want / 2;
  }
};

double rate16(ColorWorldHandle world, const Image16 &im, int out, int reps) {
  Output16 dst(im, out);
  PixelMap16 s = {im.width, im.height, im.channels, 2 * im.width * im.channels,
                  const_cast<uint16_t *>(im.samples.data())};
  PixelMap16 d = {im.width, im.height, out, 2 * im.width * out, dst.data};
  bool ok = true;
  const double t = bench::bestSeconds(
      reps, [&] { ok = ok && SDKCMMatchPixelMap16(world, &s, &d) == 0; });
  return ok ? double(im.pixels()) / t / 1e6 : -1;
}

double lcmsRate16(const QualityPair &p, const Image16 &im, int reps) {
  const Lcms16 lcms(p);
  Output16 out(im, p.outChannels);
  const double t = bench::bestSeconds(reps, [&] {
    cmsDoTransform(lcms.words, im.samples.data(), out.data,
                   cmsUInt32Number(im.pixels()));
  });
  return double(im.pixels()) / t / 1e6;
}

void sixteenBitTables(const std::vector<QualityPair> &pairs,
                      const std::string &srgb, const Image &photo,
                      const Image &cmykPhoto, bool quick, int reps) {
  std::printf(
      "\nQuality at 16 bits: CIE 1976 colour difference against Little CMS's "
      "unoptimised floating-point transform, through the destination profile "
      "(%s random 16-bit RGB inputs; CMYK: 18^4 lattice + 2^20 random)\n",
      quick ? "2^20" : "2^24");
  std::printf("%-28s | %-27s | %-27s\n", "pair (perceptual unless noted)",
              "precise: mean p95 p99 max", "lcms 16-bit: mean p95 p99 max");
  std::fflush(stdout);
  for (const QualityPair &p : pairs) {
    const Quality16Row row = measureQuality16(p, quick);
    std::printf("%-28s", p.name);
    printStats(row.precise);
    printStats(row.lcms16);
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("\nGrey ramp of 65536 values (R = G = B), 16 bits:\n");
  for (const QualityPair &p : pairs)
    if (p.inChannels == 3) greyRamp16(p);
  identity16(srgb);

  std::vector<Image16> images[2];
  for (int c = 0; c < 2; ++c) {
    images[c].push_back(random16(3 + c));
    images[c].push_back(gradient16(3 + c));
  }
  if (!photo.bytes.empty()) images[0].push_back(widened(photo));
  if (!cmykPhoto.bytes.empty()) images[1].push_back(widened(cmykPhoto));
  std::printf(
      "\nMatching at 16 bits, Mpixel/s, one thread, best of %d, interleaved "
      "(%s kernels; Little CMS 16-bit, default flags)\n",
      reps, SimdLevelName(ActiveSimdLevel()));
  std::printf("%-28s %-16s %9s %9s %9s\n", "pair", "image", "precise", "lcms",
              "x lcms");
  for (const QualityPair &p : pairs) {
    ColorWorldHandle w =
        createWorld(p.source, p.destination, p.intent, SDKCM_WORLD_PRECISE);
    for (const Image16 &im : images[p.inChannels == 4]) {
      // Little CMS takes ink amounts where our four-channel values are their
      // complements; the rate does not depend on it.
      const double a = rate16(w, im, p.outChannels, reps);
      const double b = lcmsRate16(p, im, reps);
      std::printf("%-28s %-16s %9.1f %9.1f %9.2f\n", p.name, im.name.c_str(), a,
                  b, a / b);
      std::fflush(stdout);
    }
    SDKCMDisposeColorWorld(w);
  }
}

}  // namespace

int main(int argc, char **argv) {
  int reps = 5;
  bool quick = false, doSweep = false, only16 = false, speedOnly = false,
       countPass = false;
  std::string rampPath, proofPath;
  std::vector<std::string> profileDirs = {
      TCM_BENCH_ICC_DIR, "/usr/share/color/argyll/ref", TCM_BENCH_PRINTERS};
  for (int i = 1; i < argc; ++i) {
    const char *v = nullptr;
    if (startsWith(argv[i], "--reps=", &v))
      reps = std::max(1, std::atoi(v));
    else if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else if (std::strcmp(argv[i], "--sweep") == 0)
      doSweep = true;
    else if (startsWith(argv[i], "--profiles=", &v))
      profileDirs.push_back(v);
    else if (std::strcmp(argv[i], "--only16") == 0)
      only16 = true;
    else if (std::strcmp(argv[i], "--speed") == 0)
      speedOnly = true;
    else if (std::strcmp(argv[i], "--count-pass") == 0)
      countPass = speedOnly = true;
    else if (startsWith(argv[i], "--ramp=", &v))
      rampPath = v;
    else if (startsWith(argv[i], "--proof=", &v))
      proofPath = v;
    else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  const std::string srgb = std::string(TCM_BENCH_ICC_DIR) + "/sRGB.icc";
  const std::string rgbPrinter = TCM_BENCH_RGB_PRINTER;
  const std::string cmykPrinter = TCM_BENCH_CMYK_PRINTER;
  const std::vector<QualityPair> pairs = {
      {"sRGB -> sRGB", srgb, srgb, 3, 3, 0},
      {"sRGB -> CMYK printer", srgb, cmykPrinter, 3, 4, 0},
      {"sRGB -> RGB printer", srgb, rgbPrinter, 3, 3, 0},
      {"CMYK printer -> sRGB (rel.)", cmykPrinter, srgb, 4, 3, 1},
      {"CMYK -> CMYK", cmykPrinter, cmykPrinter, 4, 4, 0},
  };
  // At 16 bits also the photographer's pairs: matrix/TRC working spaces
  // into each other and into the printers.
  std::vector<QualityPair> pairs16 = pairs;
  {
    const std::string icc = TCM_BENCH_ICC_DIR, argyll = TCM_BENCH_ARGYLL_DIR;
    const std::string adobe = icc + "/compatibleWithAdobeRGB1998.icc";
    const std::string prophoto = icc + "/colord/ProPhotoRGB.icc";
    pairs16.insert(
        pairs16.end(),
        {{"Adobe RGB -> sRGB (rel.)", adobe, srgb, 3, 3, 1},
         {"sRGB -> Adobe RGB (rel.)", srgb, adobe, 3, 3, 1},
         {"ProPhoto -> sRGB (rel.)", prophoto, srgb, 3, 3, 1},
         {"Display P3 -> sRGB (rel.)", argyll + "/DisplayP3.icm", srgb, 3, 3,
          1},
         {"ProPhoto -> RGB printer", prophoto, rgbPrinter, 3, 3, 1},
         {"Adobe RGB -> CMYK printer", adobe, cmykPrinter, 3, 4, 1}});
  }
  if (only16) {
    Image photo, cmyk;
    loadPhotos(srgb, cmykPrinter, &photo, &cmyk);
    sixteenBitTables(pairs16, srgb, photo, cmyk, quick, reps);
    return 0;
  }

  const std::string tmp = "/tmp/tcm_precise_bench_profiles";
  mkdir(tmp.c_str(), 0755);
  const std::vector<std::string> written = pairs::writeParametricProfiles(tmp);
  if (doSweep) {
    std::vector<std::string> dirs = profileDirs;
    dirs.push_back(tmp);
    const std::string adobe =
        srgb.substr(0, srgb.rfind('/')) + "/compatibleWithAdobeRGB1998.icc";
    std::printf("Version 4 parametric profiles written to %s:", tmp.c_str());
    for (const std::string &w : written) std::printf(" %s", w.c_str());
    std::printf("\n");
    return sweep(dirs, {srgb, adobe, rgbPrinter, cmykPrinter});
  }

  for (int bpc = 0; bpc < 2 && !speedOnly; ++bpc) {
    std::printf(
        "\nQuality%s: CIE 1976 colour difference against Little CMS's "
        "unoptimised floating-point transform%s, through the destination "
        "profile (%s RGB inputs; CMYK: 18^4 lattice + 2^20 random)\n",
        bpc ? " with black point compensation" : "",
        bpc ? " with cmsFLAGS_BLACKPOINTCOMPENSATION" : "",
        quick ? "2^20 random" : "all 2^24");
    std::printf("%-28s | %-27s | %-27s | %-27s\n",
                "pair (perceptual unless noted)", "specified: mean p95 p99 max",
                "precise: mean p95 p99 max", "lcms 8-bit: mean p95 p99 max");
    std::fflush(stdout);
    for (const QualityPair &p : pairs) {
      const QualityRow row = measureQuality(p, bpc != 0, quick);
      std::printf("%-28s", p.name);
      printStats(row.specified);
      printStats(row.precise);
      printStats(row.lcms8);
      std::printf("\n");
      std::fflush(stdout);
    }
  }

  // The matrix/TRC pairs both ways, into the printers and back, every
  // configuration.
  const std::string icc = TCM_BENCH_ICC_DIR, argyll = TCM_BENCH_ARGYLL_DIR;
  const std::string adobe = icc + "/compatibleWithAdobeRGB1998.icc";
  const std::string prophoto = icc + "/colord/ProPhotoRGB.icc";
  const std::string p3 = argyll + "/DisplayP3.icm";
  const std::string rec2020 = argyll + "/Rec2020.icm";
  struct Named {
    std::string name, source, destination;
    int in, out;
  };
  std::vector<Named> matrixPairs = {
      {"sRGB -> Adobe RGB", srgb, adobe, 3, 3},
      {"Adobe RGB -> sRGB", adobe, srgb, 3, 3},
      {"sRGB -> ProPhoto", srgb, prophoto, 3, 3},
      {"ProPhoto -> sRGB", prophoto, srgb, 3, 3},
      {"sRGB -> Display P3", srgb, p3, 3, 3},
      {"Display P3 -> sRGB", p3, srgb, 3, 3},
      {"sRGB -> Rec.2020", srgb, rec2020, 3, 3},
      {"Rec.2020 -> sRGB", rec2020, srgb, 3, 3},
      {"Adobe RGB -> ProPhoto", adobe, prophoto, 3, 3},
      {"colord Rec709 -> sRGB", icc + "/colord/Rec709.icc", srgb, 3, 3},
      {"Ghostscript sRGB -> ROMM RGB", icc + "/ghostscript/srgb.icc",
       icc + "/ghostscript/rommrgb.icc", 3, 3},
      {"ProPhoto -> RGB printer", prophoto, rgbPrinter, 3, 3},
      {"Adobe RGB -> CMYK printer", adobe, cmykPrinter, 3, 4},
      {"RGB printer -> ProPhoto", rgbPrinter, prophoto, 3, 3},
      {"CMYK printer -> Adobe RGB", cmykPrinter, adobe, 4, 3},
  };
  for (const std::string &w : written)
    matrixPairs.push_back({pairs::baseName(w) + " -> sRGB", w, srgb, 3, 3});
  if (!speedOnly) {
    std::printf(
        "\nMatrix/TRC and table pairs, intents 0, 1 and 3, with and without "
        "black point compensation: CIE 1976 colour difference against Little "
        "CMS's unoptimised floating-point transform, through the destination "
        "profile (%s RGB inputs; CMYK: 18^4 lattice + 2^20 random); skcms "
        "%s\n",
        quick ? "2^20 random" : "all 2^24",
#if defined(TCM_HAVE_SKCMS)
        "for RGB to RGB at intents 0 and 1 without compensation"
#else
        "not built (TCM_SKCMS_DIR)"
#endif
    );
    pairs::printHeader();
    const std::vector<uint8_t> inputs[2] = {qualityInputs(3, quick),
                                            qualityInputs(4, quick)};
    for (const Named &m : matrixPairs)
      for (const pairs::Config &c :
           pairs::configsOf(m.name, m.source, m.destination, m.in, m.out))
        pairs::printRow(c, pairs::measure(c, inputs[c.in == 4]));
  }

  if (!speedOnly) {
    ColorWorldHandle w = createWorld(srgb, srgb, 0, SDKCM_WORLD_PRECISE);
    std::vector<uint8_t> all(size_t{3} << 24);
    for (size_t i = 0; i < (size_t{1} << 24); ++i) {
      all[3 * i] = uint8_t(i);
      all[3 * i + 1] = uint8_t(i >> 8);
      all[3 * i + 2] = uint8_t(i >> 16);
    }
    const std::vector<uint8_t> out =
        matchAll(w, all.data(), size_t{1} << 24, 3, 3);
    size_t differ = 0;
    for (size_t i = 0; i < size_t{1} << 24; ++i)
      differ += std::memcmp(&all[3 * i], &out[3 * i], 3) != 0;
    std::printf("\nIdentity: sRGB -> sRGB precise, %zu of 2^24 inputs differ\n",
                differ);
    SDKCMDisposeColorWorld(w);
  }
  if (!speedOnly) {
    std::printf("Grey axis (R = G = B rising), precise worlds:\n");
    for (const QualityPair &p : pairs)
      if (p.inChannels == 3)
        for (bool bpc : {false, true}) greyAxis(p, bpc);
  }

  // Speed.
  std::vector<Image> images[2];
  for (int c = 0; c < 2; ++c) {
    images[c].push_back(bench::randomImage(3 + c));
    images[c].push_back(bench::photoLikeImage(3 + c));
  }
  {
    Image photo, cmyk;
    if (loadPhotos(srgb, cmykPrinter, &photo, &cmyk)) {
      images[1].push_back(std::move(cmyk));
      images[0].push_back(std::move(photo));
    }
  }
  std::vector<QualityPair> speedPairs = pairs;
  speedPairs.push_back({"RGB printer -> sRGB", rgbPrinter, srgb, 3, 3, 0});
  std::vector<QualityPair> matrixSpeedPairs;
  for (size_t m = 0; m < 8; ++m)
    matrixSpeedPairs.push_back({matrixPairs[m].name.c_str(),
                                matrixPairs[m].source,
                                matrixPairs[m].destination, 3, 3, 1});
  if (countPass) {
    speedTables(speedPairs, matrixSpeedPairs, images, nullptr, reps);
    return 0;
  }
  const bench::Counts counts(argv[0], {});
  speedTables(speedPairs, matrixSpeedPairs, images, &counts, reps);
  {
    // sRGB to itself matches per channel: a copy, and with tone curves one
    // table per channel.
    uint8_t inCurves[SDKCM_TONE_CURVE_SET_BYTES],
        outCurves[SDKCM_TONE_CURVE_SET_BYTES];
    SDKCMCreatLUT(120, 100, 80, 150, 100, inCurves);
    SDKCMCreatLUT(90, 200, 100, 60, 100, outCurves);
    ColorWorldHandle copy = createWorld(srgb, srgb, 0, SDKCM_WORLD_PRECISE);
    ColorWorldHandle lookup =
        createWorld(srgb, srgb, 0, SDKCM_WORLD_PRECISE, inCurves, outCurves);
    std::printf(
        "\nPer-channel precise worlds, sRGB -> sRGB, Mpixel/s, one thread, "
        "best of %d\n",
        reps);
    std::printf("%-28s %-12s %11s %11s\n", "world", "image", "interleaved",
                "planar");
    for (const Image &im : images[0]) {
      for (ColorWorldHandle w : {copy, lookup}) {
        std::printf("%-28s %-12s %11.0f %11.0f\n",
                    w == copy ? "copy" : "tone curves (lookups)",
                    im.name.c_str(), bench::matchRate(w, im, 3, false, reps),
                    bench::matchRate(w, im, 3, true, reps));
        std::fflush(stdout);
      }
    }
    SDKCMDisposeColorWorld(copy);
    SDKCMDisposeColorWorld(lookup);
  }
  if (speedOnly) return 0;
  const int creationReps = std::max(reps * 2, 5);
  std::printf(
      "\nCreation, ms, one thread, best of %d, freshly opened profiles\n",
      creationReps);
  std::printf("%-28s %9s %9s %9s %9s\n", "pair", "precise", "specified", "lcms",
              "lcms/prec");
  std::vector<QualityPair> created = pairs;
  for (const Named &m : matrixPairs)
    created.push_back(
        {m.name.c_str(), m.source, m.destination, m.in, m.out, 1});
  for (const QualityPair &p : created) {
    const double a = ourCreationMs(p, SDKCM_WORLD_PRECISE, creationReps);
    const double b = ourCreationMs(p, 0, creationReps);
    const double c = lcmsCreationMs(p, creationReps);
    std::printf("%-28s %9.2f %9.2f %9.2f %9.2f\n", p.name, a, b, c, c / a);
  }
  sixteenBitTables(
      pairs16, srgb, images[0].size() > 2 ? images[0].back() : Image{},
      images[1].size() > 2 ? images[1].back() : Image{}, quick, reps);
  if (!rampPath.empty() && !writeRamp(rampPath, pairs, srgb)) {
    std::fprintf(stderr, "cannot write %s\n", rampPath.c_str());
    return 1;
  }
  if (!proofPath.empty() &&
      !writePhotoProof(proofPath, images[0].back(), srgb, cmykPrinter)) {
    std::fprintf(stderr, "cannot write %s\n", proofPath.c_str());
    return 1;
  }
  return 0;
}
