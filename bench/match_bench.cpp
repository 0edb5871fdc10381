// Matching speed: colour worlds from real profiles and synthetic worlds, every
// kernel variant, against Little CMS 2's cmsDoTransform on the same profiles
// and 8-bit formats. Reported as megapixels per second ("MP/s").
//
//   tcm_bench [--printer-profile=FILE] [benchmark flags]
//
// The printer profile defaults to the CMYK profile colprof built from
// FOGRA39L at build time.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "match/kernels.h"
#include "support/world_fixture.h"

namespace {

constexpr int kSide = 2048;
constexpr int64_t kPixels = int64_t{kSide} * kSide;

std::string gPrinterProfile = TCM_BENCH_PRINTER_PROFILE;

std::string systemProfile(const char *name) {
  return std::string(TCM_BENCH_ICC_DIR) + "/" + name;
}

// A small deterministic generator (xorshift32).
struct Noise {
  uint32_t state;
  int next(int amplitude) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return int(state % uint32_t(2 * amplitude + 1)) - amplitude;
  }
};

uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// A photo-like image: smooth gradients in every channel plus noise of a few
// levels, so that neighbouring pixels rarely repeat.
std::vector<uint8_t> gradientImage(int channels) {
  std::vector<uint8_t> image(size_t(kPixels) * channels);
  Noise noise{0x9E3779B9u};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint8_t *p = &image[(size_t(y) * kSide + x) * channels];
      const int base[4] = {x * 255 / (kSide - 1), y * 255 / (kSide - 1),
                           (x + y) * 255 / (2 * kSide - 2),
                           ((x ^ y) & 0x3FF) * 255 / 1023};
      for (int k = 0; k < channels; ++k)
        p[k] = clampByte(base[k] + noise.next(4));
    }
  return image;
}

// A flat-colour-heavy image: 64 x 64 tiles of one colour from a small
// palette, one tile in eight a gradient. Most pixels repeat their neighbour.
std::vector<uint8_t> flatImage(int channels) {
  std::vector<uint8_t> image(size_t(kPixels) * channels);
  Noise noise{12345u};
  uint8_t palette[16][4];
  for (auto &colour : palette)
    for (uint8_t &c : colour) c = clampByte(128 + noise.next(127));
  for (int ty = 0; ty < kSide / 64; ++ty)
    for (int tx = 0; tx < kSide / 64; ++tx) {
      const int pick = (noise.next(1000) + 1000) % 16;
      const bool gradient = (tx * 7 + ty * 3) % 8 == 0;
      for (int y = ty * 64; y < ty * 64 + 64; ++y)
        for (int x = tx * 64; x < tx * 64 + 64; ++x) {
          uint8_t *p = &image[(size_t(y) * kSide + x) * channels];
          for (int k = 0; k < channels; ++k)
            p[k] = gradient ? clampByte(palette[pick][k] + (x & 63) - 32)
                            : palette[pick][k];
        }
    }
  return image;
}

const std::vector<uint8_t> &image(int channels, bool flat) {
  static std::vector<uint8_t> images[2][2];
  std::vector<uint8_t> &slot = images[channels == 4][flat];
  if (slot.empty()) slot = flat ? flatImage(channels) : gradientImage(channels);
  return slot;
}

void reportRate(benchmark::State &state) {
  state.counters["MP/s"] = benchmark::Counter(
      double(kPixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

struct ProfilePair {
  const char *name;
  std::string source;
  std::string destination;
  int inChannels;
  int outChannels;
  cmsUInt32Number lcmsInFormat;
  cmsUInt32Number lcmsOutFormat;
};

std::vector<ProfilePair> profilePairs() {
  const std::string srgb = systemProfile("sRGB.icc");
  return {
      {"sRGB_to_AdobeRGB_3to3_16bit", srgb,
       systemProfile("compatibleWithAdobeRGB1998.icc"), 3, 3, TYPE_RGB_8,
       TYPE_RGB_8},
      {"ITULab_to_sRGB_3to3", systemProfile("ITULab.icc"), srgb, 3, 3,
       TYPE_Lab_8, TYPE_RGB_8},
      {"sRGB_to_printer_3to4", srgb, gPrinterProfile, 3, 4, TYPE_RGB_8,
       TYPE_CMYK_8},
      {"printer_to_sRGB_4to3", gPrinterProfile, srgb, 4, 3, TYPE_CMYK_8,
       TYPE_RGB_8},
      {"printer_to_printer_4to4", gPrinterProfile, gPrinterProfile, 4, 4,
       TYPE_CMYK_8, TYPE_CMYK_8},
  };
}

ColorWorldHandle createWorld(const ProfilePair &pair) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(pair.source.c_str(), &src) != 0) return nullptr;
  if (SDKCMOpenProfile(pair.destination.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return nullptr;
  }
  ColorWorldHandle world =
      SDKCMCreateColorWorld(0, &src, nullptr, &dst, nullptr);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  return world;
}

const char *variantName(int variant) {
  return variant == kKernelsScalar ? "scalar" : "sse41";
}

// Interleaved or planar matching of the whole image into a separate buffer.
void matchImage(benchmark::State &state, ColorWorldHandle world, int in,
                int out, bool flat, bool planar) {
  const std::vector<uint8_t> &src = image(in, flat);
  if (!planar) {
    std::vector<uint8_t> dst(size_t(kPixels) * out);
    PixelMap s = {kSide, kSide, in, kSide * in,
                  const_cast<uint8_t *>(src.data())};
    PixelMap d = {kSide, kSide, out, kSide * out, dst.data()};
    for (auto _ : state) {
      if (SDKCMMatchPixelMap(world, &s, &d) != 0) {
        state.SkipWithError("match refused");
        break;
      }
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
  } else {
    std::vector<uint8_t> srcPlanes(size_t(kPixels) * in);
    for (int64_t n = 0; n < kPixels; ++n)
      for (int k = 0; k < in; ++k) srcPlanes[k * kPixels + n] = src[n * in + k];
    std::vector<uint8_t> dstPlanes(size_t(kPixels) * out);
    PlaneMap s = {kSide, kSide, in, kSide, {}};
    PlaneMap d = {kSide, kSide, out, kSide, {}};
    for (int k = 0; k < in; ++k) s.planeAddr[k] = &srcPlanes[k * kPixels];
    for (int j = 0; j < out; ++j) d.planeAddr[j] = &dstPlanes[j * kPixels];
    for (auto _ : state) {
      if (SDKCMMatchPlaneMap(world, &s, &d) != 0) {
        state.SkipWithError("match refused");
        break;
      }
      benchmark::DoNotOptimize(dstPlanes.data());
      benchmark::ClobberMemory();
    }
  }
  reportRate(state);
}

void benchRealWorld(benchmark::State &state, ProfilePair pair, int variant,
                    bool flat, bool planar) {
  if (!SelectKernelVariantForTesting(variant)) {
    state.SkipWithError("variant not available on this processor");
    return;
  }
  ColorWorldHandle world = createWorld(pair);
  if (!world) {
    state.SkipWithError("colour world creation failed");
    for (auto _ : state) {
    }
    return;
  }
  matchImage(state, world, pair.inChannels, pair.outChannels, flat, planar);
  SDKCMDisposeColorWorld(world);
}

void benchSyntheticWorld(benchmark::State &state, WorldShape shape, int variant,
                         bool flat) {
  if (!SelectKernelVariantForTesting(variant)) {
    state.SkipWithError("variant not available on this processor");
    return;
  }
  SyntheticWorld world(shape);
  world.Randomize(2024);
  matchImage(state, world.handle(), shape.inChannels, shape.outChannels, flat,
             false);
}

void benchLcms(benchmark::State &state, ProfilePair pair, bool noCache,
               bool flat) {
  cmsHPROFILE src = cmsOpenProfileFromFile(pair.source.c_str(), "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(pair.destination.c_str(), "r");
  cmsHTRANSFORM transform =
      src && dst ? cmsCreateTransform(src, pair.lcmsInFormat, dst,
                                      pair.lcmsOutFormat, INTENT_PERCEPTUAL,
                                      noCache ? cmsFLAGS_NOCACHE : 0)
                 : nullptr;
  if (!transform) {
    state.SkipWithError("Little CMS transform failed");
  } else {
    const std::vector<uint8_t> &in = image(pair.inChannels, flat);
    std::vector<uint8_t> out(size_t(kPixels) * pair.outChannels);
    for (auto _ : state) {
      cmsDoTransform(transform, in.data(), out.data(),
                     static_cast<cmsUInt32Number>(kPixels));
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    reportRate(state);
    cmsDeleteTransform(transform);
  }
  if (src) cmsCloseProfile(src);
  if (dst) cmsCloseProfile(dst);
}

void registerAll() {
  const char *images[2] = {"gradient", "flat"};
  for (const ProfilePair &pair : profilePairs()) {
    for (int flat = 0; flat < 2; ++flat) {
      for (int v = 0; v < kKernelVariantCount; ++v) {
        const std::string name = std::string("tcm/") + pair.name + "/" +
                                 images[flat] + "/" + variantName(v);
        benchmark::RegisterBenchmark(name.c_str(), benchRealWorld, pair, v,
                                     flat != 0, false)
            ->Unit(benchmark::kMillisecond);
      }
      for (int noCache = 0; noCache < 2; ++noCache) {
        const std::string name = std::string("lcms/") + pair.name + "/" +
                                 images[flat] +
                                 (noCache ? "/nocache" : "/cache");
        benchmark::RegisterBenchmark(name.c_str(), benchLcms, pair,
                                     noCache != 0, flat != 0)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  // Planar matching of the first pair, for comparison with interleaved.
  const ProfilePair first = profilePairs()[0];
  for (int v = 0; v < kKernelVariantCount; ++v) {
    const std::string name =
        std::string("tcm/") + first.name + "/gradient/planar/" + variantName(v);
    benchmark::RegisterBenchmark(name.c_str(), benchRealWorld, first, v, false,
                                 true)
        ->Unit(benchmark::kMillisecond);
  }
  for (const WorldShape &shape : kWorldShapes) {
    for (int flat = 0; flat < 2; ++flat) {
      for (int v = 0; v < kKernelVariantCount; ++v) {
        const std::string name = std::string("synthetic/") + shape.name + "/" +
                                 images[flat] + "/" + variantName(v);
        benchmark::RegisterBenchmark(name.c_str(), benchSyntheticWorld, shape,
                                     v, flat != 0)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char kProfileFlag[] = "--printer-profile=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kProfileFlag, sizeof kProfileFlag - 1) == 0)
      gPrinterProfile = argv[i] + sizeof kProfileFlag - 1;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
