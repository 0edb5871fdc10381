// The grid builder on hand-made side descriptions: header, weight tables,
// input and output tables with and without tone curves, the 16-bit input
// shaping, kernel choice, refusals, allocation failure, and the node values
// of small colour tables whose transform is known.
#include "specified/grid_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "api/memory.h"
#include "api/simd_level.h"
#include "core/kernels.h"
#include "support/simd_levels.h"
#include "support/world_fixture.h"
#include "specified/color_math.h"
#include "core/color_world.h"

namespace {

// D50 sRGB colorants, rows X, Y, Z.
const double kSrgbMatrix[9] = {0.4360747, 0.3850649, 0.1430804,
                               0.2225045, 0.7168786, 0.0606169,
                               0.0139322, 0.0971045, 0.7141733};

void identityCurves(uint8_t *curves) {
  for (int n = 0; n < 4 * 256; ++n) curves[n] = uint8_t(n % 256);
}

SideDescription matrixSide(const double *m = kSrgbMatrix) {
  SideDescription s{};
  s.inChannels = 3;
  s.outChannels = 3;
  s.gridSize = 17;
  identityCurves(s.inCurves);
  identityCurves(s.outCurves);
  s.clut = nullptr;
  std::memcpy(s.rgb2xyz, m, sizeof s.rgb2xyz);
  return s;
}

// A byte colour table in ICC order (first input slowest); `node` gives output
// o of the node with per-axis node numbers p.
template <typename NodeFn>
std::vector<uint8_t> makeClut(int in, int out, int grid, NodeFn node) {
  std::vector<uint8_t> t;
  size_t nodes = 1;
  for (int c = 0; c < in; ++c) nodes *= size_t(grid);
  for (size_t n = 0; n < nodes; ++n) {
    int p[4] = {0, 0, 0, 0};
    size_t rest = n;
    for (int c = in - 1; c >= 0; --c) {
      p[c] = int(rest % size_t(grid));
      rest /= size_t(grid);
    }
    for (int o = 0; o < out; ++o) t.push_back(uint8_t(node(p, o)));
  }
  return t;
}

// Output o is input o scaled to the node's coordinate (missing inputs 0).
std::vector<uint8_t> identityClut(int in, int out, int grid) {
  return makeClut(in, out, grid, [&](const int *p, int o) {
    return o < in ? std::lround(p[o] * 255.0 / (grid - 1)) : 0;
  });
}

SideDescription lutSide(int in, int out, int grid,
                        const std::vector<uint8_t> &clut) {
  SideDescription s{};
  s.inChannels = uint16_t(in);
  s.outChannels = uint16_t(out);
  s.gridSize = uint16_t(grid);
  identityCurves(s.inCurves);
  identityCurves(s.outCurves);
  s.clut = clut.data();
  return s;
}

// A built world, locked for the test's inspection and freed at the end.
class World {
 public:
  World(const SideDescription &a2b, const uint8_t *inTone,
        const SideDescription &b2a, const uint8_t *outTone,
        const int32_t *srcCurves16 = nullptr)
      : handle_(BuildColorWorld(a2b, inTone, b2a, outTone, srcCurves16)) {
    if (handle_) world_ = static_cast<const ColorWorld *>(LockBlock(handle_));
  }
  ~World() {
    if (handle_) {
      UnlockBlock(handle_);
      FreeBlock(handle_);
    }
  }
  World(const World &) = delete;
  World &operator=(const World &) = delete;
  bool ok() const { return world_ != nullptr; }
  const ColorWorld &operator*() const { return *world_; }
  const ColorWorld *operator->() const { return world_; }
  const uint8_t *node3(int i, int j, int k) const {
    return WorldGrid(world_) + i * 16384 + j * 256 + k * 4;
  }
  const uint8_t *node4(int i, int j, int k, int l) const {
    return WorldGrid(world_) + i * 19652 + j * 1156 + k * 68 + l * 4;
  }
  std::vector<uint8_t> bytes() const {
    UnlockBlock(handle_);
    std::vector<uint8_t> b = BlockBytes(handle_);
    LockBlock(handle_);
    return b;
  }

 private:
  MemHandle handle_;
  const ColorWorld *world_ = nullptr;
};

// A tone-curve set from five byte functions.
template <typename Fn>
std::vector<uint8_t> toneSet(Fn curve) {
  std::vector<uint8_t> set(SDKCM_TONE_CURVE_SET_BYTES);
  for (int k = 0; k < 5; ++k)
    for (int x = 0; x < 256; ++x)
      set[size_t(256 * k + x)] = uint8_t(curve(k, x));
  return set;
}

std::vector<uint8_t> identityToneSet() {
  return toneSet([](int, int x) { return x; });
}

std::vector<int32_t> identityCurves16() {
  std::vector<int32_t> t(3 * 65536);
  for (size_t i = 0; i < t.size(); ++i) t[i] = int32_t(i % 65536);
  return t;
}

TEST(BuildColorWorld, HeaderForThreeAndFourInputs) {
  const std::vector<uint8_t> clut4 = identityClut(4, 3, 2);
  const std::vector<uint8_t> clut3to4 = identityClut(3, 4, 2);
  World w3(matrixSide(), nullptr, matrixSide(), nullptr);
  World w4(lutSide(4, 3, 2, clut4), nullptr, lutSide(3, 4, 2, clut3to4),
           nullptr);
  ASSERT_TRUE(w3.ok());
  ASSERT_TRUE(w4.ok());
  EXPECT_EQ(w3->gridOffset, 3100);
  EXPECT_EQ(w3->gridBytes, 540672);
  EXPECT_EQ(w3->gridPoints, 33);
  EXPECT_EQ(w3->inChannels, 3);
  EXPECT_EQ(w3->outChannels, 3);
  EXPECT_EQ(w4->gridOffset, 3100);
  EXPECT_EQ(w4->gridBytes, 334084);
  EXPECT_EQ(w4->gridPoints, 17);
  EXPECT_EQ(w4->inChannels, 4);
  EXPECT_EQ(w4->outChannels, 4);
}

TEST(BuildColorWorld, WeightTablesOfBothGrids) {
  const std::vector<uint8_t> clut4 = identityClut(4, 3, 2);
  World w3(matrixSide(), nullptr, matrixSide(), nullptr);
  World w4(lutSide(4, 3, 2, clut4), nullptr, matrixSide(), nullptr);
  ASSERT_TRUE(w3.ok());
  ASSERT_TRUE(w4.ok());
  const int rows3[][2] = {{1, 32},   {7, 224},   {247, 224}, {248, 0},
                          {249, 36}, {251, 109}, {254, 219}, {255, 256}};
  for (const auto &r : rows3) EXPECT_EQ(w3->weightTable[r[0]], r[1]) << r[0];
  for (int t = 0; t <= 248; t += 8) EXPECT_EQ(w3->weightTable[t], 0) << t;
  const int rows4[][2] = {{1, 16},   {15, 240},  {239, 240}, {240, 0},
                          {241, 17}, {254, 238}, {255, 256}};
  for (const auto &r : rows4) EXPECT_EQ(w4->weightTable[r[0]], r[1]) << r[0];
  for (int t = 0; t <= 240; t += 16) EXPECT_EQ(w4->weightTable[t], 0) << t;
}

TEST(BuildColorWorld, Curve16TablesSampleTheSixteenBitCurvesAndWeights) {
  // Channel 0 reaches chosen 16-bit values at input bytes 0..7, so the
  // stored weights show weightTable16 at its cell edges; channel 1 is the
  // identity and channel 2 reversed, which shows the channels apart.
  const int32_t values[8] = {0, 1, 2055, 2056, 63735, 63736, 65534, 65535};
  const int32_t weights[8] = {0, 0, 255, 0, 255, 0, 255, 256};
  std::vector<int32_t> src = identityCurves16();
  for (int r = 0; r < 8; ++r) src[size_t(257 * r)] = values[r];
  for (int x = 0; x < 65536; ++x) src[size_t(131072 + x)] = 65535 - x;
  World w(matrixSide(), nullptr, matrixSide(), nullptr, src.data());
  ASSERT_TRUE(w.ok());
  const Curve16Tables *t = WorldCurve16(&*w);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(t->inVal16[0][r], values[r]) << r;
    EXPECT_EQ(t->weight16[0][r], weights[r]) << r;
  }
  EXPECT_EQ(t->inVal16[1][8], 2056);
  EXPECT_EQ(t->weight16[1][8], 0);
  EXPECT_EQ(t->inVal16[1][255], 65535);
  EXPECT_EQ(t->weight16[1][255], 256);
  EXPECT_EQ(t->inVal16[2][0], 65535);
  EXPECT_EQ(t->weight16[2][0], 256);
  EXPECT_EQ(t->inVal16[2][255], 0);
  // r = 4 is 1028, the middle of the 2056-wide cell: weight 128.
  EXPECT_EQ(t->weight16[1][4], 128);
}

TEST(BuildColorWorld, ToneCurvesComposeIntoTheSixteenBitCurves) {
  // Curve 0 reverses, curve 2 halves: channel 1 must see the halving after
  // the reversal, (255 - r) / 2, not 255 - r / 2.
  const std::vector<uint8_t> tone = toneSet([](int k, int x) {
    if (k == 0) return 255 - x;
    if (k == 2) return x / 2;
    return x;
  });
  const std::vector<int32_t> src = identityCurves16();
  World w(matrixSide(), tone.data(), matrixSide(), nullptr, src.data());
  ASSERT_TRUE(w.ok());
  const Curve16Tables *t = WorldCurve16(&*w);
  for (int r : {0, 1, 100, 254, 255}) {
    EXPECT_EQ(t->inVal16[0][r], (255 - r) * 257) << r;
    EXPECT_EQ(t->inVal16[1][r], (255 - r) / 2 * 257) << r;
    EXPECT_EQ(t->inVal16[2][r], (255 - r) * 257) << r;
  }
  EXPECT_EQ(w->inTables[1][0], 127);
  EXPECT_EQ(w->inTables[1][255], 0);
}

struct KernelRow {
  int in, out;
  bool matrixSource;
  uint32_t pixel, plane;
};

TEST(BuildColorWorld, KernelPairByChannelCountsAndSourceKind) {
  const KernelRow rows[] = {
      {3, 3, true, kMatchPixel3To3Curve16, kMatchPlane3To3Curve16},
      {3, 3, false, kMatchPixel3To3, kMatchPlane3To3},
      {3, 4, true, kMatchPixel3To4, kMatchPlane3To4},
      {3, 4, false, kMatchPixel3To4, kMatchPlane3To4},
      {4, 3, false, kMatchPixel4To3, kMatchPlane4To3},
      {4, 4, false, kMatchPixel4To4, kMatchPlane4To4},
  };
  const std::vector<int32_t> src = identityCurves16();
  for (const KernelRow &r : rows) {
    const std::vector<uint8_t> a2bClut = identityClut(r.in, 3, 3);
    const std::vector<uint8_t> b2aClut = identityClut(3, r.out, 3);
    const SideDescription a2b =
        r.matrixSource ? matrixSide() : lutSide(r.in, 3, 3, a2bClut);
    const SideDescription b2a = lutSide(3, r.out, 3, b2aClut);
    // srcCurves16 comes with a matrix source only, as creation passes it.
    World w(a2b, nullptr, b2a, nullptr, r.matrixSource ? src.data() : nullptr);
    ASSERT_TRUE(w.ok()) << r.in << " to " << r.out;
    EXPECT_EQ(w->pixelKernel, r.pixel) << r.in << " to " << r.out;
    EXPECT_EQ(w->planeKernel, r.plane) << r.in << " to " << r.out;
  }
}

// Curves that tell the channels and the ends apart.
void distinctCurves(uint8_t *curves) {
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v)
      curves[256 * c + v] =
          uint8_t(c == 3 ? v / 2 : (v * (c + 1) + 7 * c) % 256);
}

TEST(BuildColorWorld, TablesWithoutToneCurvesAreTheProfileCurves) {
  const std::vector<uint8_t> a2b3 = identityClut(3, 3, 2);
  const std::vector<uint8_t> a2b4 = identityClut(4, 3, 2);
  const std::vector<uint8_t> b2a3 = identityClut(3, 3, 2);
  const std::vector<uint8_t> b2a4 = identityClut(3, 4, 2);
  SideDescription s3 = lutSide(3, 3, 2, a2b3), s4 = lutSide(4, 3, 2, a2b4);
  SideDescription d3 = lutSide(3, 3, 2, b2a3), d4 = lutSide(3, 4, 2, b2a4);
  for (SideDescription *s : {&s3, &s4, &d3, &d4}) {
    distinctCurves(s->inCurves);
    distinctCurves(s->outCurves);
  }
  World w33(s3, nullptr, d3, nullptr);
  World w44(s4, nullptr, d4, nullptr);
  ASSERT_TRUE(w33.ok());
  ASSERT_TRUE(w44.ok());
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      ASSERT_EQ(w33->inTables[c][v], s3.inCurves[256 * c + v]) << c << " " << v;
      ASSERT_EQ(w33->outTables[c][v], d3.outCurves[256 * c + v]) << c;
    }
  // Four channels: the curve is read at the complemented index and the
  // result complemented. Curve 3 halves: table 3 at 0 is 255 - 255 / 2.
  EXPECT_EQ(w44->inTables[3][0], 128);
  EXPECT_EQ(w44->inTables[3][255], 255);
  EXPECT_EQ(w44->inTables[3][101], 255 - (255 - 101) / 2);
  EXPECT_EQ(w44->outTables[3][0], 128);
  EXPECT_EQ(w44->outTables[3][101], 255 - (255 - 101) / 2);
  EXPECT_EQ(w44->inTables[1][10], 255 - s4.inCurves[256 + 245]);
}

TEST(BuildColorWorld, ToneCurvesActOnPixelValuesCurveZeroFirst) {
  // Curve 0 reverses, curve c + 1 halves; profile curves are the identity.
  // Input: curve c+1 after curve 0, then the profile curve. Output: the
  // profile curve, then curve 0, then curve c + 1.
  const std::vector<uint8_t> tone =
      toneSet([](int k, int x) { return k == 0 ? 255 - x : x / 2; });
  const std::vector<uint8_t> a2b4 = identityClut(4, 3, 2);
  const std::vector<uint8_t> b2a4 = identityClut(3, 4, 2);
  SideDescription s3 = matrixSide();
  SideDescription d3 = matrixSide();
  SideDescription s4 = lutSide(4, 3, 2, a2b4);
  SideDescription d4 = lutSide(3, 4, 2, b2a4);
  // A fourth-channel curve that is not symmetric under complement.
  for (int v = 0; v < 256; ++v) {
    s4.inCurves[768 + v] = uint8_t(v / 2);
    d4.outCurves[768 + v] = uint8_t(v / 2);
  }
  World w33(s3, tone.data(), d3, tone.data());
  World w44(s4, tone.data(), d4, tone.data());
  ASSERT_TRUE(w33.ok());
  ASSERT_TRUE(w44.ok());
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(w33->inTables[c][0], 127);  // (255 - 0) / 2
    EXPECT_EQ(w33->inTables[c][255], 0);
    EXPECT_EQ(w33->outTables[c][0], 127);
    EXPECT_EQ(w33->outTables[c][200], 27);  // (255 - 200) / 2
    EXPECT_EQ(w44->inTables[c][0], 127);
    EXPECT_EQ(w44->outTables[c][200], 27);
  }
  // Channel 3 in: 255 - C3[255 - T4[T0[v]]] with C3 halving.
  // v = 0: T4[T0[0]] = 127, C3[128] = 64, table 191.
  EXPECT_EQ(w44->inTables[3][0], 191);
  // Channel 3 out: T4[T0[255 - D3[255 - u]]]; u = 0: 255 - 127 = 128, then
  // T0 gives 127 and T4 63.
  EXPECT_EQ(w44->outTables[3][0], 63);
}

TEST(BuildColorWorld, IdentityToneSetEqualsNoToneSet) {
  const std::vector<uint8_t> identity = identityToneSet();
  const std::vector<int32_t> src = identityCurves16();
  SideDescription s3 = matrixSide();
  distinctCurves(s3.inCurves);
  SideDescription d3 = matrixSide();
  distinctCurves(d3.outCurves);
  World plain3(s3, nullptr, d3, nullptr, src.data());
  World toned3(s3, identity.data(), d3, identity.data(), src.data());
  ASSERT_TRUE(plain3.ok());
  ASSERT_TRUE(toned3.ok());
  EXPECT_TRUE(plain3.bytes() == toned3.bytes());

  const std::vector<uint8_t> a2b4 = identityClut(4, 3, 3);
  const std::vector<uint8_t> b2a4 = identityClut(3, 4, 3);
  SideDescription s4 = lutSide(4, 3, 3, a2b4);
  SideDescription d4 = lutSide(3, 4, 3, b2a4);
  distinctCurves(s4.inCurves);
  distinctCurves(d4.outCurves);
  World plain4(s4, nullptr, d4, nullptr);
  World toned4(s4, identity.data(), d4, identity.data());
  ASSERT_TRUE(plain4.ok());
  ASSERT_TRUE(toned4.ok());
  EXPECT_TRUE(plain4.bytes() == toned4.bytes());
}

TEST(BuildColorWorld, RefusesWhatTheBlockCannotHold) {
  const std::vector<uint8_t> big = identityClut(4, 4, 3);  // room for all
  const double singular[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const double zeroPivot[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  struct Case {
    const char *what;
    SideDescription a2b, b2a;
  };
  std::vector<Case> cases;
  auto add = [&](const char *what, int sIn, int sOut, int sGrid, int dIn,
                 int dOut, int dGrid) {
    cases.push_back(
        {what, lutSide(sIn, sOut, sGrid, big), lutSide(dIn, dOut, dGrid, big)});
  };
  add("source with 2 inputs", 2, 3, 3, 3, 3, 3);
  add("source with 5 inputs", 5, 3, 3, 3, 3, 3);
  add("source with 4 outputs", 3, 4, 3, 3, 3, 3);
  add("source with 1 output", 3, 1, 3, 3, 3, 3);
  add("destination with 4 inputs", 3, 3, 3, 4, 3, 3);
  add("destination with 2 outputs", 3, 3, 3, 3, 2, 3);
  add("destination with 5 outputs", 3, 3, 3, 3, 5, 3);
  add("source grid 1", 3, 3, 1, 3, 3, 3);
  add("source grid 0", 4, 3, 0, 3, 3, 3);
  add("destination grid 1", 3, 3, 3, 3, 3, 1);
  add("destination grid 256", 3, 3, 3, 3, 3, 256);
  SideDescription matrix4 = matrixSide();
  matrix4.inChannels = 4;
  cases.push_back({"matrix source with 4 inputs", matrix4, matrixSide()});
  SideDescription matrixOut4 = matrixSide();
  matrixOut4.outChannels = 4;
  cases.push_back(
      {"matrix destination with 4 outputs", matrixSide(), matrixOut4});
  cases.push_back(
      {"singular destination matrix", matrixSide(), matrixSide(singular)});
  cases.push_back({"destination matrix with a zero pivot", matrixSide(),
                   matrixSide(zeroPivot)});
  const std::vector<int32_t> src = identityCurves16();
  for (const Case &c : cases) {
    const long live = MemLiveBlockCount();
    EXPECT_EQ(BuildColorWorld(c.a2b, nullptr, c.b2a, nullptr, src.data()),
              nullptr)
        << c.what;
    EXPECT_EQ(MemLiveBlockCount(), live) << c.what;
  }
}

TEST(BuildColorWorld, EveryAllocationFailureGivesNullAndLeaksNothing) {
  const std::vector<uint8_t> tone = identityToneSet();
  const std::vector<int32_t> src = identityCurves16();
  const SideDescription s = matrixSide(), d = matrixSide();
  // A first world may have to grow the table of moveable handles, which
  // counts as an allocation; the count is taken once the table has room.
  FreeBlock(BuildColorWorld(s, tone.data(), d, tone.data(), src.data()));
  MemFailNthAllocation(0);
  MemHandle ok = BuildColorWorld(s, tone.data(), d, tone.data(), src.data());
  const long allocations = MemAllocationCount();
  ASSERT_NE(ok, nullptr);
  const std::vector<uint8_t> expected = BlockBytes(ok);
  FreeBlock(ok);
  // The block, three inCurves16, four toneCurves16 and weightTable16.
  ASSERT_GE(allocations, 9);
  for (long n = 1; n <= allocations; ++n) {
    const long live = MemLiveBlockCount();
    MemFailNthAllocation(n);
    MemHandle h = BuildColorWorld(s, tone.data(), d, tone.data(), src.data());
    MemFailNthAllocation(0);
    EXPECT_EQ(h, nullptr) << "allocation " << n;
    FreeBlock(h);
    EXPECT_EQ(MemLiveBlockCount(), live) << "allocation " << n;
  }
  MemHandle again = BuildColorWorld(s, tone.data(), d, tone.data(), src.data());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(BlockBytes(again) == expected);
  FreeBlock(again);
}

// The node tests that interpolate a colour table run at every SIMD level
// that has interpolators of its own, over the same expectations.
using SampleGridAtLevel = SimdLevelTest;

TEST_P(SampleGridAtLevel, FourInputNodesHoldTheComplementedCoordinates) {
  // Source outputs: input 0, input 1, and 85 x p2 + 170 x p3, so the third
  // output shows axes 2 and 3 apart. Destination: three identity outputs and
  // a fourth equal to the first; four outputs are stored complemented.
  const std::vector<uint8_t> a2bClut =
      makeClut(4, 3, 2, [](const int *p, int o) {
        if (o < 2) return 255 * p[o];
        return 85 * p[2] + 170 * p[3];
      });
  const std::vector<uint8_t> b2aClut =
      makeClut(3, 4, 2, [](const int *p, int o) { return 255 * p[o % 3]; });
  const std::vector<uint8_t> b2aClut3 = identityClut(3, 3, 2);
  World w43(lutSide(4, 3, 2, a2bClut), nullptr, lutSide(3, 3, 2, b2aClut3),
            nullptr);
  World w44(lutSide(4, 3, 2, a2bClut), nullptr, lutSide(3, 4, 2, b2aClut),
            nullptr);
  ASSERT_TRUE(w43.ok());
  ASSERT_TRUE(w44.ok());
  struct Row {
    int node[4];
    int expected[3];
  };
  const Row rows[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},  // device (255, 255, 255, 255)
      {{16, 16, 16, 16}, {0, 0, 0}},    // device (0, 0, 0, 0)
      {{0, 0, 16, 0}, {255, 255, 170}}, {{0, 0, 0, 16}, {255, 255, 85}},
      {{1, 2, 16, 16}, {239, 223, 0}},
  };
  for (const Row &r : rows) {
    const uint8_t *n3 = w43.node4(r.node[0], r.node[1], r.node[2], r.node[3]);
    const uint8_t *n4 = w44.node4(r.node[0], r.node[1], r.node[2], r.node[3]);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(n3[c], r.expected[c]) << r.node[0] << r.node[1] << " " << c;
      EXPECT_EQ(n4[c], 255 - r.expected[c]) << r.node[0] << r.node[1];
    }
    EXPECT_EQ(n4[3], 255 - r.expected[0]);
  }
}

TEST_P(SampleGridAtLevel, ResamplesSourceTablesOfAnySizeOntoTheGrid) {
  const std::vector<uint8_t> b2aClut = identityClut(3, 3, 2);
  for (int grid : {2, 9, 17, 33}) {
    const std::vector<uint8_t> a2bClut = identityClut(3, 3, grid);
    World w(lutSide(3, 3, grid, a2bClut), nullptr, lutSide(3, 3, 2, b2aClut),
            nullptr);
    ASSERT_TRUE(w.ok());
    for (int i = 0; i < 33; ++i)
      for (int j = 0; j < 33; ++j)
        for (int k = 0; k < 33; ++k) {
          const int expected[3] = {std::min(8 * i, 255), std::min(8 * j, 255),
                                   std::min(8 * k, 255)};
          const uint8_t *n = w.node3(i, j, k);
          for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(n[c], expected[c], 1)
                << "grid " << grid << " node " << i << " " << j << " " << k;
        }
  }
}

TEST_P(SampleGridAtLevel, ConnectionCurvesApplyAndOuterCurvesDoNot) {
  // Source output curves and destination input curves sit at the connection
  // space and shape the nodes; source input and destination output curves
  // live in the tables only.
  const std::vector<uint8_t> clut = identityClut(3, 3, 2);
  SideDescription s = lutSide(3, 3, 2, clut);
  SideDescription d = lutSide(3, 3, 2, clut);
  for (int v = 0; v < 256; ++v) {
    s.inCurves[v] = 0;                       // would blacken channel 0
    d.outCurves[v] = 0;                      // likewise
    s.outCurves[256 + v] = uint8_t(v / 2);   // halves channel 1
    d.inCurves[512 + v] = uint8_t(255 - v);  // reverses channel 2
  }
  World w(s, nullptr, d, nullptr);
  ASSERT_TRUE(w.ok());
  const uint8_t *n = w.node3(32, 32, 8);
  EXPECT_EQ(n[0], 255);
  EXPECT_EQ(n[1], 127);
  EXPECT_EQ(n[2], 255 - 64);
}

TEST(SampleGrid, MatrixBlackNodeIsBlack) {
  World w(matrixSide(), nullptr, matrixSide(), nullptr);
  ASSERT_TRUE(w.ok());
  const uint8_t *black = w.node3(0, 0, 0);
  EXPECT_EQ(black[0], 0);
  EXPECT_EQ(black[1], 0);
  EXPECT_EQ(black[2], 0);
}

TEST_P(SampleGridAtLevel, LabTableSourceMeetsAMatrixDestination) {
  // A Lab identity source: labB (255, 128, 128) is the destination's white
  // and (0, 128, 128) its black; a* = +127 at mid L* is a red.
  const std::vector<uint8_t> clut = identityClut(3, 3, 2);
  World w(lutSide(3, 3, 2, clut), nullptr, matrixSide(), nullptr);
  ASSERT_TRUE(w.ok());
  const uint8_t *black = w.node3(0, 16, 16);
  const uint8_t *white = w.node3(32, 16, 16);
  const uint8_t *red = w.node3(16, 32, 16);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(black[c], 0) << c;
  for (int c = 0; c < 3; ++c) EXPECT_GE(white[c], 254) << c;
  EXPECT_GT(red[0], 200);
  EXPECT_EQ(red[1], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SampleGridAtLevel,
    ::testing::ValuesIn(OwnSimdLevels(InterpolatorSimdLevel)),
    SimdLevelParamName);

TEST(SampleGrid, EverySimdLevelBuildsThePlainFormsBlock) {
  // Random colour tables, whose neighbouring entries run up and down, for
  // every pair of channel counts: the whole block built at each level must be
  // the block built with the plain interpolators.
  struct Shape {
    int a2bIn, b2aOut;
  };
  const Shape shapes[] = {{3, 3}, {3, 4}, {4, 3}, {4, 4}};
  std::mt19937 rng(4711);
  for (const Shape &shape : shapes) {
    const int a2bGrid = shape.a2bIn == 3 ? 9 : 5;
    std::vector<uint8_t> a2bClut(size_t(std::pow(a2bGrid, shape.a2bIn)) * 3);
    std::vector<uint8_t> b2aClut(size_t(7 * 7 * 7) * size_t(shape.b2aOut));
    for (uint8_t &b : a2bClut) b = uint8_t(rng());
    for (uint8_t &b : b2aClut) b = uint8_t(rng());
    const SideDescription a2b = lutSide(shape.a2bIn, 3, a2bGrid, a2bClut);
    const SideDescription b2a = lutSide(3, shape.b2aOut, 7, b2aClut);
    ASSERT_TRUE(SelectSimdLevelForTesting(kSimdScalar));
    std::vector<uint8_t> plain;
    {
      World w(a2b, nullptr, b2a, nullptr);
      ASSERT_TRUE(w.ok());
      plain = w.bytes();
    }
    for (int level : OwnSimdLevels(InterpolatorSimdLevel)) {
      if (!SelectSimdLevelForTesting(level)) continue;
      World w(a2b, nullptr, b2a, nullptr);
      ASSERT_TRUE(w.ok());
      EXPECT_TRUE(w.bytes() == plain) << shape.a2bIn << " to " << shape.b2aOut
                                      << " at " << SimdLevelName(level);
    }
    RestoreSimdLevel();
  }
}

TEST(EncodeLab8, RoundsHalfUpAndClamps) {
  struct Row {
    double lab[3];
    uint8_t expected[3];
  };
  const double nan = std::nan("");
  const Row rows[] = {
      {{100, 0, 0}, {255, 128, 128}},  // 255.5 truncated
      {{100.3, -128.4, 127.6}, {255, 0, 255}},
      {{50, -0.5, -0.51}, {127, 128, 127}},  // 2.55 x 50 is just below 127.5
      {{0, -128.6, 200}, {0, 0, 255}},
      {{20, 127.4, -200}, {51, 255, 0}},
      {{nan, nan, -HUGE_VAL}, {0, 0, 0}},
  };
  for (const Row &r : rows) {
    uint8_t out[3];
    EncodeLab8(r.lab, out);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(out[c], r.expected[c]) << r.lab[0] << " " << c;
  }
}

TEST(DeviceByte, TruncatesAndClamps) {
  const struct {
    double value;
    uint8_t expected;
  } rows[] = {{254.9, 254},    {255.0, 255},   {255.0001, 255},
              {HUGE_VAL, 255}, {128.99, 128},  {0.999, 0},
              {-0.5, 0},       {-HUGE_VAL, 0}, {std::nan(""), 0}};
  for (const auto &r : rows)
    EXPECT_EQ(DeviceByte(r.value), r.expected) << r.value;
}

}  // namespace
