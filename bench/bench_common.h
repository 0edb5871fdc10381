// What the two speed programs share: the test images, the colour-world pairs,
// timing and the lookup-only loop. Uses only the public header, so that the
// 32-bit and Windows builds of match_speed.cpp can include it too.
#ifndef TCM_BENCH_BENCH_COMMON_H
#define TCM_BENCH_BENCH_COMMON_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"

namespace bench {

constexpr int kSide = 2048;
constexpr int64_t kPixels = int64_t{kSide} * kSide;

// An interleaved image: width x height pixels of `channels` bytes, no padding.
struct Image {
  std::string name;
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> bytes;
  int64_t pixels() const { return int64_t{width} * height; }
};

// A small deterministic generator (xorshift32).
struct Noise {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int around(int amplitude) {
    return int(next() % uint32_t(2 * amplitude + 1)) - amplitude;
  }
};

// A command-line argument "--name=value": true with *value at the value when
// `arg` begins with `prefix`.
inline bool startsWith(const char *arg, const char *prefix,
                       const char **value) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(arg, prefix, n) != 0) return false;
  *value = arg + n;
  return true;
}

inline uint8_t clampByte(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Every byte uniformly random: no pixel repeats its predecessor and the grid
// is read all over.
inline Image randomImage(int channels) {
  Image image{"random", kSide, kSide, channels, {}};
  image.bytes.resize(size_t(kPixels) * size_t(channels));
  Noise noise{0x2545F491u};
  for (uint8_t &b : image.bytes) b = static_cast<uint8_t>(noise.next() >> 24);
  return image;
}

// Photo-like: smooth gradients in every channel with a little noise, where
// 80 % of the pixels equal their predecessor (runs of flat colour).
inline Image photoLikeImage(int channels) {
  Image image{"photo-like", kSide, kSide, channels, {}};
  image.bytes.resize(size_t(kPixels) * size_t(channels));
  Noise noise{0x9E3779B9u};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const size_t n = size_t(y) * kSide + size_t(x);
      uint8_t *p = &image.bytes[n * size_t(channels)];
      if (n > 0 && noise.next() % 10 < 8) {
        for (int k = 0; k < channels; ++k) p[k] = p[k - channels];
        continue;
      }
      const int base[4] = {x * 255 / (kSide - 1), y * 255 / (kSide - 1),
                           (x + y) * 255 / (2 * kSide - 2),
                           ((x ^ y) & 0x3FF) * 255 / 1023};
      for (int k = 0; k < channels; ++k)
        p[k] = clampByte(base[k] + noise.around(4));
    }
  return image;
}

// Share of pixels equal to their predecessor.
inline double repeatShare(const Image &image) {
  const size_t c = size_t(image.channels);
  int64_t same = 0;
  for (int64_t n = 1; n < image.pixels(); ++n)
    same +=
        std::equal(&image.bytes[size_t(n) * c], &image.bytes[size_t(n) * c] + c,
                   &image.bytes[size_t(n - 1) * c]);
  return image.pixels() > 1 ? double(same) / double(image.pixels() - 1) : 0;
}

// Channel k of every pixel, plane after plane.
inline std::vector<uint8_t> toPlanes(const Image &image) {
  std::vector<uint8_t> planes(image.bytes.size());
  const size_t n = size_t(image.pixels());
  const size_t c = size_t(image.channels);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < c; ++k) planes[k * n + i] = image.bytes[i * c + k];
  return planes;
}

// Seconds of the fastest of `reps` runs of f, after one run to warm up.
template <typename F>
double bestSeconds(int reps, F f) {
  f();
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

// A colour world to benchmark: which kernel pair it gets, from which files.
struct Pair {
  const char *name;
  const char *kernel;  // the interleaved kernel's kind
  std::string source;
  std::string destination;
  int inChannels;
  int outChannels;
};

// The five pairs, one per kernel pair: sRGB.icc is a matrix/TRC profile (the
// 16-bit input path when the destination has three outputs), the printer
// profiles are Argyll-built lut16 profiles.
inline std::vector<Pair> standardPairs(const std::string &iccDir,
                                       const std::string &rgbPrinter,
                                       const std::string &cmykPrinter) {
  const std::string srgb = iccDir + "/sRGB.icc";
  return {
      {"sRGB -> RGB printer", "3to3Curve16", srgb, rgbPrinter, 3, 3},
      {"RGB printer -> sRGB", "3to3", rgbPrinter, srgb, 3, 3},
      {"sRGB -> CMYK printer", "3to4", srgb, cmykPrinter, 3, 4},
      {"CMYK printer -> sRGB", "4to3", cmykPrinter, srgb, 4, 3},
      {"CMYK -> CMYK", "4to4", cmykPrinter, cmykPrinter, 4, 4},
  };
}

// The pair's specified world, or with `flags` (SDKCM_WORLD_PRECISE) the
// world SDKCMCreateColorWorldEx gives.
inline ColorWorldHandle createWorld(const Pair &pair, uint32_t flags = 0) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(pair.source.c_str(), &src) != 0) return nullptr;
  if (SDKCMOpenProfile(pair.destination.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return nullptr;
  }
  ColorWorldHandle world =
      flags ? SDKCMCreateColorWorldEx(0, &src, nullptr, &dst, nullptr, flags)
            : SDKCMCreateColorWorld(0, &src, nullptr, &dst, nullptr);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  return world;
}

// Milliseconds of SDKCMCreateColorWorld (and its disposal) on opened
// profiles; the best of `reps`. Negative when creation fails.
inline double creationMs(const Pair &pair, int reps) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(pair.source.c_str(), &src) != 0) return -1;
  if (SDKCMOpenProfile(pair.destination.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return -1;
  }
  bool ok = true;
  const double s = bestSeconds(reps, [&] {
    ColorWorldHandle world =
        SDKCMCreateColorWorld(0, &src, nullptr, &dst, nullptr);
    ok = ok && world != nullptr;
    SDKCMDisposeColorWorld(world);
  });
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  return ok ? s * 1e3 : -1;
}

// One interleaved match of `image` through `world` into `dst` (room for
// `out` bytes a pixel); false when refused.
inline bool matchOnce(ColorWorldHandle world, const Image &image, int out,
                      uint8_t *dst) {
  PixelMap sm = {image.width, image.height, image.channels,
                 image.width * image.channels,
                 const_cast<uint8_t *>(image.bytes.data())};
  PixelMap dm = {image.width, image.height, out, image.width * out, dst};
  return SDKCMMatchPixelMap(world, &sm, &dm) == 0;
}

// Megapixels per second of matching `image` through `world` into a separate
// buffer, interleaved or planar. Negative when the match is refused.
inline double matchRate(ColorWorldHandle world, const Image &image, int out,
                        bool planar, int reps) {
  const int in = image.channels;
  bool ok = true;
  double s;
  if (!planar) {
    std::vector<uint8_t> dst(size_t(image.pixels()) * size_t(out));
    PixelMap sm = {image.width, image.height, in, image.width * in,
                   const_cast<uint8_t *>(image.bytes.data())};
    PixelMap dm = {image.width, image.height, out, image.width * out,
                   dst.data()};
    s = bestSeconds(
        reps, [&] { ok = ok && SDKCMMatchPixelMap(world, &sm, &dm) == 0; });
  } else {
    std::vector<uint8_t> srcPlanes = toPlanes(image);
    std::vector<uint8_t> dstPlanes(size_t(image.pixels()) * size_t(out));
    const size_t n = size_t(image.pixels());
    PlaneMap sm = {image.width, image.height, in, image.width, {}};
    PlaneMap dm = {image.width, image.height, out, image.width, {}};
    for (int k = 0; k < in; ++k) sm.planeAddr[k] = &srcPlanes[size_t(k) * n];
    for (int j = 0; j < out; ++j) dm.planeAddr[j] = &dstPlanes[size_t(j) * n];
    s = bestSeconds(
        reps, [&] { ok = ok && SDKCMMatchPlaneMap(world, &sm, &dm) == 0; });
  }
  return ok ? double(image.pixels()) / s / 1e6 : -1;
}

// The ceiling no kernel can reach: read each pixel's bytes, look each up in a
// 256-byte table and write the results (`out` bytes a pixel; a fourth input
// folds into output 0, a fourth output repeats input 0 through table 3).
template <int In, int Out>
void lookupOnly(const uint8_t (*t)[256], const uint8_t *src, uint8_t *dst,
                int64_t n) {
  for (int64_t i = 0; i < n; ++i, src += In, dst += Out) {
    dst[0] = t[0][src[0]];
    dst[1] = t[1][src[1]];
    dst[2] = t[2][src[2]];
    if constexpr (In == 4) dst[0] ^= t[3][src[3]];
    if constexpr (Out == 4) dst[3] = t[3][src[0]];
  }
}

template <int In, int Out>
void lookupOnlyPlanar(const uint8_t (*t)[256], const uint8_t *const *src,
                      uint8_t *const *dst, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    dst[0][i] = t[0][src[0][i]];
    dst[1][i] = t[1][src[1][i]];
    dst[2][i] = t[2][src[2][i]];
    if constexpr (In == 4) dst[0][i] ^= t[3][src[3][i]];
    if constexpr (Out == 4) dst[3][i] = t[3][src[0][i]];
  }
}

inline double lookupRate(const Image &image, int out, bool planar, int reps) {
  static uint8_t tables[4][256];
  Noise noise{77u};
  for (auto &t : tables)
    for (uint8_t &b : t) b = static_cast<uint8_t>(noise.next() >> 24);
  const int in = image.channels;
  const int64_t n = image.pixels();
  std::vector<uint8_t> dst(size_t(n) * size_t(out));
  double s;
  if (!planar) {
    auto run = [&](auto fn) {
      return bestSeconds(reps, [&] {
        fn(tables, image.bytes.data(), dst.data(), n);
        asm volatile("" : : "r"(dst.data()) : "memory");
      });
    };
    if (in == 3)
      s = out == 3 ? run(lookupOnly<3, 3>) : run(lookupOnly<3, 4>);
    else
      s = out == 3 ? run(lookupOnly<4, 3>) : run(lookupOnly<4, 4>);
  } else {
    std::vector<uint8_t> planes = toPlanes(image);
    const uint8_t *sp[4] = {};
    uint8_t *dp[4] = {};
    for (int k = 0; k < in; ++k) sp[k] = &planes[size_t(k) * size_t(n)];
    for (int j = 0; j < out; ++j) dp[j] = &dst[size_t(j) * size_t(n)];
    auto run = [&](auto fn) {
      return bestSeconds(reps, [&] {
        fn(tables, sp, dp, n);
        asm volatile("" : : "r"(dst.data()) : "memory");
      });
    };
    if (in == 3)
      s = out == 3 ? run(lookupOnlyPlanar<3, 3>) : run(lookupOnlyPlanar<3, 4>);
    else
      s = out == 3 ? run(lookupOnlyPlanar<4, 3>) : run(lookupOnlyPlanar<4, 4>);
  }
  return double(n) / s / 1e6;
}

// The one-table-load floor: for each pixel one 4-byte load from a table of
// `tableBytes` (a grid's size), at the node of the cell the pixel falls in
// (33 nodes an axis for three inputs, 17 for four, nodes of `nodeBytes`),
// and its first `out` bytes written: what a kernel costs that reads the
// pixel, its cell's memory and writes the result and does nothing else.
template <int In, int Out>
void oneLoad(const uint8_t *table, int nodeBytes, const uint8_t *src,
             uint8_t *dst, int64_t n) {
  for (int64_t i = 0; i < n; ++i, src += In, dst += Out) {
    size_t node;
    if constexpr (In == 3)
      node = (size_t{src[0]} >> 3) * 33 * 33 + (size_t{src[1]} >> 3) * 33 +
             (src[2] >> 3);
    else
      node =
          (((size_t{src[0]} >> 4) * 17 + (src[1] >> 4)) * 17 + (src[2] >> 4)) *
              17 +
          (src[3] >> 4);
    uint32_t v;
    std::memcpy(&v, table + node * size_t(nodeBytes), 4);
    std::memcpy(dst, &v, Out);
  }
}

inline double floorRate(const Image &image, int out, int reps) {
  const int in = image.channels;
  const int nodeBytes = 2 * out;
  const size_t nodes =
      in == 3 ? size_t{33} * 33 * 33 : size_t{17} * 17 * 17 * 17;
  std::vector<uint8_t> table(nodes * size_t(nodeBytes) + 8);
  Noise noise{91u};
  for (uint8_t &b : table) b = static_cast<uint8_t>(noise.next() >> 24);
  const int64_t n = image.pixels();
  std::vector<uint8_t> dst(size_t(n) * size_t(out) + 4);
  auto run = [&](auto fn) {
    return bestSeconds(reps, [&] {
      fn(table.data(), nodeBytes, image.bytes.data(), dst.data(), n);
      asm volatile("" : : "r"(dst.data()) : "memory");
    });
  };
  double s;
  if (in == 3)
    s = out == 3 ? run(oneLoad<3, 3>) : run(oneLoad<3, 4>);
  else
    s = out == 3 ? run(oneLoad<4, 3>) : run(oneLoad<4, 4>);
  return double(n) / s / 1e6;
}

}  // namespace bench

#endif  // TCM_BENCH_BENCH_COMMON_H
