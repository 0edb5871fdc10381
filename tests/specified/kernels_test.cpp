// The specified world's ten matching kernels, called directly through their codes, against a
// plain model of the per-pixel arithmetic; every test runs at every SIMD
// level that has kernels of its own (scalar and SSE4.1).
#include "exports/kernel_dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/simd_level.h"
#include "support/simd_levels.h"
#include "support/world_fixture.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

// Floor division by 256, written without shifts so that the model does not
// share the kernels' reliance on arithmetic shifts.
int64_t floorDiv256(int64_t v) {
  return v >= 0 ? v / 256 : -((-v + 255) / 256);
}

// The model: the 2^In corners of the cell, corner bit (In - 1 - axis) set for
// the upper node along `axis`, reduced one axis at a time from the last.
Pixel referencePixel(const ColorWorld *world, const Curve16Tables *c16,
                     const uint8_t *raw) {
  const int in = world->inChannels;
  const int out = world->outChannels;
  int coord[4];
  int64_t weight[4];
  for (int k = 0; k < in; ++k) {
    if (c16) {
      coord[k] = c16->inVal16[k][raw[k]] / 257;
      weight[k] = c16->weight16[k][raw[k]];
    } else {
      coord[k] = world->inTables[k][raw[k]];
      weight[k] = world->weightTable[coord[k]];
    }
  }
  const int cellShift = in == 3 ? 3 : 4;
  const uint8_t *grid =
      reinterpret_cast<const uint8_t *>(world) + world->gridOffset;
  Pixel result = {0, 0, 0, 0};
  for (int j = 0; j < out; ++j) {
    int64_t v[16];
    const int corners = 1 << in;
    for (int c = 0; c < corners; ++c) {
      int64_t offset = 0;
      for (int axis = 0; axis < in; ++axis) {
        const int index =
            (coord[axis] >> cellShift) + ((c >> (in - 1 - axis)) & 1);
        const int64_t stride = in == 3 ? (axis == 0   ? 16384
                                          : axis == 1 ? 256
                                                      : 4)
                                       : (axis == 0   ? 19652
                                          : axis == 1 ? 1156
                                          : axis == 2 ? 68
                                                      : 4);
        offset += index * stride;
      }
      v[c] = grid[offset + j];
    }
    int n = corners;
    for (int axis = in - 1; axis >= 0; --axis, n /= 2) {
      for (int m = 0; m < n / 2; ++m) {
        const int64_t lo = v[2 * m];
        const int64_t hi = v[2 * m + 1];
        const int64_t w = weight[axis];
        if (c16 || axis == in - 1)
          v[m] = 256 * lo + (hi - lo) * w;  // exact
        else
          v[m] = lo + floorDiv256((hi - lo) * w + 128);
      }
    }
    const int64_t level =
        c16 ? (v[0] + (int64_t{1} << 23)) >> 24 : floorDiv256(v[0] + 128);
    EXPECT_GE(level, 0);
    EXPECT_LE(level, 255);
    result[j] = world->outTables[j][level & 0xFF];
  }
  return result;
}

// Runs the world's interleaved kernel over `pixels` (width x height, packed)
// with the given paddings; returns the packed results.
std::vector<Pixel> runInterleaved(const ColorWorld *world,
                                  const std::vector<Pixel> &pixels, int width,
                                  int height, int inPad, int outPad) {
  const int in = world->inChannels;
  const int out = world->outChannels;
  std::vector<uint8_t> src(size_t(height) * (width * in + inPad), 0x5C);
  std::vector<uint8_t> dst(size_t(height) * (width * out + outPad), 0xC5);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < in; ++k)
        src[size_t(y) * (width * in + inPad) + x * in + k] =
            pixels[size_t(y) * width + x][k];
  PixelMap s = {width, height, in, width * in + inPad, src.data()};
  PixelMap d = {width, height, out, width * out + outPad, dst.data()};
  KernelForCode(world->pixelKernel)(world, &s, &d);
  std::vector<Pixel> results(pixels.size(), Pixel{0, 0, 0, 0});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int j = 0; j < out; ++j)
        results[size_t(y) * width + x][j] =
            dst[size_t(y) * (width * out + outPad) + x * out + j];
  return results;
}

std::vector<Pixel> runPlanar(const ColorWorld *world,
                             const std::vector<Pixel> &pixels, int width,
                             int height, int inPad, int outPad) {
  const int in = world->inChannels;
  const int out = world->outChannels;
  const size_t inRow = size_t(width + inPad);
  const size_t outRow = size_t(width + outPad);
  std::vector<std::vector<uint8_t>> src(4), dst(4);
  PlaneMap s = {width, height, in, width + inPad, {}};
  PlaneMap d = {width, height, out, width + outPad, {}};
  for (int k = 0; k < 4; ++k) {
    src[k].assign(inRow * height, 0x5C);
    dst[k].assign(outRow * height, 0xC5);
    s.planeAddr[k] = src[k].data();
    d.planeAddr[k] = dst[k].data();
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < in; ++k)
        src[k][y * inRow + x] = pixels[size_t(y) * width + x][k];
  KernelForCode(world->planeKernel)(world, &s, &d);
  std::vector<Pixel> results(pixels.size(), Pixel{0, 0, 0, 0});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int j = 0; j < out; ++j)
        results[size_t(y) * width + x][j] = dst[j][y * outRow + x];
  return results;
}

// Random pixels with the patterns the previous-pixel cache must get right:
// exact repeats, a repeat of the last pixel of a row at the start of the next,
// and a pixel that differs from its predecessor in a single channel (the
// fourth included).
std::vector<Pixel> randomPixels(std::mt19937 &rng, int width, int height,
                                int channels) {
  std::vector<Pixel> pixels(size_t(width) * height);
  for (size_t n = 0; n < pixels.size(); ++n) {
    Pixel p;
    for (uint8_t &b : p) b = static_cast<uint8_t>(rng() & 0xFF);
    const unsigned mode = rng() % 8;
    if (n > 0 && (mode < 3 || n % width == 0)) {
      p = pixels[n - 1];
    } else if (n > 0 && mode < 5) {
      p = pixels[n - 1];
      p[rng() % channels] ^= static_cast<uint8_t>(1 + rng() % 255);
    }
    for (int k = channels; k < 4; ++k) p[k] = 0;
    pixels[n] = p;
  }
  pixels[0] = Pixel{0, 0, 0, 0};  // a key equal to the cache's start value
  return pixels;
}

struct KernelCase {
  int shape;
  int level;
};

class KernelTest : public ::testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    if (!SelectSimdLevelForTesting(GetParam().level))
      GTEST_SKIP() << "level not available on this processor";
  }
  void TearDown() override { RestoreSimdLevel(); }
  const WorldShape &shape() const { return kWorldShapes[GetParam().shape]; }
};

struct Geometry {
  int width, height, inPad, outPad;
};

TEST_P(KernelTest, MatchesTheModelOnRandomWorldsAndPixels) {
  // Unpadded (one run), padded on either side, and single rows and columns.
  const Geometry geometries[] = {{61, 13, 0, 0},
                                 {37, 9, 5, 0},
                                 {29, 7, 0, 3},
                                 {1, 40, 2, 1},
                                 {50, 1, 0, 0}};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SyntheticWorld sw(shape());
    sw.Randomize(seed);
    ColorWorld *world = sw.Lock();
    for (int k = 0; k < 4; ++k) world->inTables[k][0] = 0;
    const Curve16Tables *c16 = shape().curve16 ? sw.Curve16(world) : nullptr;
    std::mt19937 rng(seed * 7919);
    for (const Geometry &g : geometries) {
      const std::vector<Pixel> pixels =
          randomPixels(rng, g.width, g.height, shape().inChannels);
      const std::vector<Pixel> inter =
          runInterleaved(world, pixels, g.width, g.height, g.inPad, g.outPad);
      const std::vector<Pixel> planar =
          runPlanar(world, pixels, g.width, g.height, g.inPad, g.outPad);
      int failures = 0;
      for (size_t n = 0; n < pixels.size() && failures < 5; ++n) {
        const Pixel expected = referencePixel(world, c16, pixels[n].data());
        if (inter[n] != expected || planar[n] != expected) {
          ++failures;
          ADD_FAILURE() << "seed " << seed << " geometry " << g.width << "x"
                        << g.height << " pixel " << n << " ("
                        << int(pixels[n][0]) << "," << int(pixels[n][1]) << ","
                        << int(pixels[n][2]) << "," << int(pixels[n][3])
                        << "): interleaved " << int(inter[n][0]) << ","
                        << int(inter[n][1]) << "," << int(inter[n][2]) << ","
                        << int(inter[n][3]) << " planar " << int(planar[n][0])
                        << "," << int(planar[n][1]) << "," << int(planar[n][2])
                        << "," << int(planar[n][3]) << " expected "
                        << int(expected[0]) << "," << int(expected[1]) << ","
                        << int(expected[2]) << "," << int(expected[3]);
        }
      }
    }
    sw.Unlock();
  }
}

// Grid coordinates on nodes (weight 0, and 256 at 255) take the node itself.
TEST_P(KernelTest, CoordinatesOnNodesTakeTheNodeExactly) {
  SyntheticWorld sw(shape());
  sw.Randomize(99);
  ColorWorld *world = sw.Lock();
  const int in = shape().inChannels;
  const int step = in == 3 ? 8 : 16;
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 256; ++v)
      world->inTables[k][v] = static_cast<uint8_t>(v);
  if (shape().curve16) {
    Curve16Tables *c16 = sw.Curve16(world);
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 256; ++r) {
        c16->inVal16[k][r] = 257 * r;
        c16->weight16[k][r] = Weight16ForValue(257 * r);
      }
  }
  std::mt19937 rng(5);
  std::vector<Pixel> pixels(500);
  std::vector<std::array<int, 4>> nodes(pixels.size());
  for (size_t n = 0; n < pixels.size(); ++n) {
    for (int k = 0; k < 4; ++k) {
      const int index = k < in ? int(rng() % world->gridPoints) : 0;
      nodes[n][k] = index;
      pixels[n][k] =
          static_cast<uint8_t>(k < in ? std::min(index * step, 255) : 0);
    }
  }
  const int width = 25, height = 20;
  const std::vector<Pixel> inter =
      runInterleaved(world, pixels, width, height, 0, 0);
  const std::vector<Pixel> planar =
      runPlanar(world, pixels, width, height, 1, 2);
  for (size_t n = 0; n < pixels.size(); ++n) {
    const uint8_t *node =
        NodeAt(world, nodes[n][0], nodes[n][1], nodes[n][2], nodes[n][3]);
    for (int j = 0; j < shape().outChannels; ++j) {
      ASSERT_EQ(inter[n][j], world->outTables[j][node[j]]) << n << " " << j;
      ASSERT_EQ(planar[n][j], world->outTables[j][node[j]]) << n << " " << j;
    }
  }
  sw.Unlock();
}

// A world whose nodes hold their coordinates and whose tables are identities
// gives back every pixel (a fourth output repeats channel 0).
TEST_P(KernelTest, IdentityWorldGivesBackEveryPixel) {
  SyntheticWorld sw(shape());
  ColorWorld *world = sw.Lock();
  const int in = shape().inChannels;
  std::vector<Pixel> pixels;
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; u += 5)
      pixels.push_back(Pixel{uint8_t(v), uint8_t(u), uint8_t(255 - v),
                             uint8_t(in == 4 ? (v * 7 + u) & 0xFF : 0)});
  const int width = 256, height = int(pixels.size() / 256);
  const std::vector<Pixel> inter =
      runInterleaved(world, pixels, width, height, 0, 0);
  const std::vector<Pixel> planar =
      runPlanar(world, pixels, width, height, 0, 0);
  for (size_t n = 0; n < pixels.size(); ++n) {
    Pixel expected = pixels[n];
    if (shape().outChannels == 4 && in == 3) expected[3] = expected[0];
    if (shape().outChannels == 3) expected[3] = 0;
    ASSERT_EQ(inter[n], expected) << n;
    ASSERT_EQ(planar[n], expected) << n;
  }
  sw.Unlock();
}

std::vector<KernelCase> allKernelCases() {
  std::vector<KernelCase> cases;
  for (int level : OwnSimdLevels(KernelSimdLevel))
    for (int s = 0; s < 5; ++s) cases.push_back({s, level});
  return cases;
}

std::string kernelCaseName(const ::testing::TestParamInfo<KernelCase> &info) {
  return std::string(kWorldShapes[info.param.shape].name) + "_" +
         SimdLevelName(info.param.level);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest,
                         ::testing::ValuesIn(allKernelCases()), kernelCaseName);

// Hand-worked cells of a three-input world. Only output channel 0 matters;
// the nodes C(a, b, c) are its bytes at the cell's corners (a along input 0,
// c along input 2), and the weights are set for the pixel directly.
struct RoundingCase {
  const char *what;
  int c[8];  // C000 C001 C010 C011 C100 C101 C110 C111
  int w0, w1, w2;
  int expected8;   // the 8-bit kernels
  int expected16;  // the 16-bit input path
};

const RoundingCase kRoundingCases[] = {
    // L00 = 256, L01 = 0; M = 256 + floor((-256 x 129 + 128) / 256) = 127,
    // output (127 + 128) >> 8 = 0. Truncating toward zero would give 128 and
    // so 1. 16-bit: M = 65536 - 33024 = 32512, (256 M + 2^23) >> 24 = 0.
    {"negative difference floors", {1, 1, 0, 0, 1, 1, 0, 0}, 0, 129, 0, 0, 0},
    // L00 = 2 x 96 = 192 exactly, L01 = 0, M = 192 + floor(-24448 / 256) = 96,
    // output 0. Rounding the last axis to whole levels first (L = 1) would
    // give 1.
    {"last axis exact", {0, 2, 0, 0, 0, 2, 0, 0}, 0, 128, 96, 0, 0},
    // L00 = 127, L01 = 128. 8-bit: M = 127 + ((128 + 128) >> 8) = 128,
    // output 1. 16-bit: M = 256 x 127 + 128 (127.5 in 8.8), V = 256 M,
    // (V + 2^23) >> 24 = 0: no rounding until the end.
    {"16-bit path rounds once",
     {0, 127, 0, 128, 0, 127, 0, 128},
     0,
     128,
     1,
     1,
     0},
    // 128/256 is an exact half and goes up; 127/256 goes down.
    {"half up", {0, 1, 0, 1, 0, 1, 0, 1}, 0, 0, 128, 1, 1},
    {"below half down", {0, 1, 0, 1, 0, 1, 0, 1}, 0, 0, 127, 0, 0},
    // 255 everywhere: the 16-bit path reaches 255 x 2^24, beyond int32.
    {"full cell",
     {255, 255, 255, 255, 255, 255, 255, 255},
     200,
     100,
     50,
     255,
     255},
    // C = 10 + 40a + 20b + 10c at weights 1/4, 1/2, 3/4: 37.5, up to 38;
    // swapping the weights of inputs 0 and 2 would give 52.5.
    {"weights by axis", {10, 20, 30, 40, 50, 60, 70, 80}, 64, 128, 192, 38, 38},
};

using RoundingTest = SimdLevelTest;

TEST_P(RoundingTest, HandWorkedCells) {
  // The pixel (1, 2, 3) lies in cell (0, 0, 0) on both paths.
  const uint8_t raw[3] = {1, 2, 3};
  for (const RoundingCase &rc : kRoundingCases) {
    for (const WorldShape &shape : {kWorldShapes[0], kWorldShapes[1]}) {
      SyntheticWorld sw(shape);
      ColorWorld *world = sw.Lock();
      const int w[3] = {rc.w0, rc.w1, rc.w2};
      for (int k = 0; k < 3; ++k) world->weightTable[raw[k]] = w[k];
      if (shape.curve16) {
        Curve16Tables *c16 = sw.Curve16(world);
        for (int k = 0; k < 3; ++k) {
          c16->inVal16[k][raw[k]] = raw[k];
          c16->weight16[k][raw[k]] = w[k];
        }
      }
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          for (int c = 0; c < 2; ++c)
            NodeAt(world, a, b, c)[0] =
                static_cast<uint8_t>(rc.c[4 * a + 2 * b + c]);
      uint8_t in[3] = {raw[0], raw[1], raw[2]};
      uint8_t out[3] = {0, 0, 0};
      PixelMap s = {1, 1, 3, 3, in};
      PixelMap d = {1, 1, 3, 3, out};
      KernelForCode(world->pixelKernel)(world, &s, &d);
      uint8_t plane[3] = {raw[0], raw[1], raw[2]};
      PlaneMap p = {1, 1, 3, 1, {&plane[0], &plane[1], &plane[2], nullptr}};
      KernelForCode(world->planeKernel)(world, &p, nullptr);
      const int expected = shape.curve16 ? rc.expected16 : rc.expected8;
      EXPECT_EQ(out[0], expected) << rc.what << " " << shape.name;
      EXPECT_EQ(plane[0], expected)
          << rc.what << " " << shape.name << " planar";
      sw.Unlock();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllLevels, RoundingTest,
                         ::testing::ValuesIn(OwnSimdLevels(KernelSimdLevel)),
                         SimdLevelParamName);

TEST(KernelCodes, UnknownCodesHaveNoKernelAndEveryKnownOneHasOne) {
  EXPECT_EQ(KernelForCode(kKernelNone), nullptr);
  EXPECT_EQ(KernelForCode(kKernelCodeCount), nullptr);
  EXPECT_EQ(KernelForCode(0xFFFFFFFFu), nullptr);
  for (uint32_t code = kMatchPixel3To3; code < kKernelCodeCount; ++code)
    EXPECT_NE(KernelForCode(code), nullptr) << code;
}

}  // namespace
