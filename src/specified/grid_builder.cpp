// The grid builder: sizes, allocates and fills a colour world block from the
// two side descriptions of a creation.
#include "specified/grid_builder.h"

#include <cstddef>
#include <cstring>

#include "core/color_world.h"
#include "core/kernel_codes.h"
#include "core/world_block.h"
#include "profile/profile_rules.h"
#include "specified/color_math.h"

namespace {

constexpr int kCurveBytes = 256;
constexpr int kEntries16 = 65536;
constexpr size_t kTable16Bytes = kEntries16 * sizeof(int32_t);
constexpr int kToneCurveCount16 = 4;  // curve 4 serves only a fourth input

// The 16-bit kernels find the cell of x from x / 257: cells 8 x 257 = 2056
// wide, the last one (63736 to 65535) 1799 wide. The factors are 65536/2056
// and 65536/1799, so the product is the weight in 1/65536 before the shift.
constexpr int32_t kCell16Width = 2056;
constexpr int32_t kLastCell16Start = 63736;
constexpr double kCell16Factor = 31.875486381322958;
constexpr double kLastCell16Factor = 36.42912729294052;
constexpr int32_t kFullWeight = 256;

// Tone curves expand to 16 bits with knots 257 apart.
constexpr int32_t kKnotSpacing = 257;

// Channel counts and grid sizes the block layout and the sampler can hold.
bool acceptedSides(const SideDescription &a2b, const SideDescription &b2a) {
  return CheckSideShape(ProfileSide::kSource, a2b.clut != nullptr,
                        a2b.inChannels, a2b.outChannels,
                        a2b.gridSize) == RuleReason::kAccepted &&
         CheckSideShape(ProfileSide::kDestination, b2a.clut != nullptr,
                        b2a.inChannels, b2a.outChannels,
                        b2a.gridSize) == RuleReason::kAccepted;
}

const uint8_t *toneCurve(const uint8_t *set, int k) {
  return set + kCurveBytes * k;
}

void fillInTables(const SideDescription &a2b, const uint8_t *inToneCurves,
                  ColorWorld *world) {
  const uint8_t *curves = a2b.inCurves;
  for (int c = 0; c < a2b.inChannels; ++c) {
    const uint8_t *curve = curves + kCurveBytes * c;
    for (int v = 0; v < 256; ++v) {
      // Tone curves act on pixel values, before the profile's curves.
      int x = v;
      if (inToneCurves) x = ToneCurveValue(inToneCurves, c, v);
      world->inTables[c][v] = a2b.inChannels == 3
                                  ? curve[x]
                                  : static_cast<uint8_t>(255 - curve[255 - x]);
    }
  }
}

void fillOutTables(const SideDescription &b2a, const uint8_t *outToneCurves,
                   ColorWorld *world) {
  const uint8_t *curves = b2a.outCurves;
  for (int c = 0; c < b2a.outChannels; ++c) {
    const uint8_t *curve = curves + kCurveBytes * c;
    for (int u = 0; u < 256; ++u) {
      uint8_t x = b2a.outChannels == 3
                      ? curve[u]
                      : static_cast<uint8_t>(255 - curve[255 - u]);
      // Tone curves act on pixel values, after the profile's curves.
      if (outToneCurves) x = ToneCurveValue(outToneCurves, c, x);
      world->outTables[c][u] = x;
    }
  }
}

// Weight (0..256) of the upper node for 8-bit grid coordinate t.
int32_t weight8(int t, bool threeInputs) {
  if (threeInputs) {
    if (t < 248) return (t & 7) * 32;
    return ((t & 7) * 256) / 7;
  }
  if (t < 240) return (t & 15) * 16;
  return ((t & 15) * 256) / 15;
}

int32_t weight16(int32_t x) {
  int32_t w;
  if (x < kLastCell16Start) {
    const int32_t t = x % kCell16Width;
    w = static_cast<int32_t>(t * kCell16Factor) >> 8;
  } else {
    const int32_t t = x - kLastCell16Start;
    w = static_cast<int32_t>(t * kLastCell16Factor) >> 8;
  }
  return w > kFullWeight ? kFullWeight : w;
}

void expandToneCurve(const uint8_t *curve, int32_t *table16) {
  for (int s = 0; s < 255; ++s) {
    const int32_t lo = curve[s];
    const int32_t hi = curve[s + 1];
    for (int32_t t = 0; t <= 256; ++t)
      table16[kKnotSpacing * s + t] = lo * kKnotSpacing + (hi - lo) * t;
  }
  table16[kEntries16 - 1] = curve[255] * kKnotSpacing;
}

int32_t clamp16(int32_t v) {
  if (v < 0) return 0;
  return v > kEntries16 - 1 ? kEntries16 - 1 : v;
}

// The temporaries of the 16-bit input path. Null members are not taken.
struct Curve16Scratch {
  int32_t *inCurves16[3] = {nullptr, nullptr, nullptr};
  int32_t *toneCurves16[kToneCurveCount16] = {nullptr, nullptr, nullptr,
                                              nullptr};
  int32_t *weightTable16 = nullptr;
};

void freeScratch(Curve16Scratch *s) {
  for (int32_t *&t : s->inCurves16) {
    FreeScratch(t);
    t = nullptr;
  }
  for (int32_t *&t : s->toneCurves16) {
    FreeScratch(t);
    t = nullptr;
  }
  FreeScratch(s->weightTable16);
  s->weightTable16 = nullptr;
}

bool takeTable(int32_t **table) {
  *table = static_cast<int32_t *>(AllocScratch(kTable16Bytes));
  return *table != nullptr;
}

// Builds the 16-bit input shaping into the tables stored after the grid.
// Returns false when a temporary cannot be allocated.
bool fillCurve16Tables(const int32_t *srcCurves16, const uint8_t *inToneCurves,
                       Curve16Tables *out) {
  Curve16Scratch s;
  for (int32_t *&t : s.inCurves16) {
    if (!takeTable(&t)) {
      freeScratch(&s);
      return false;
    }
  }
  if (!inToneCurves) {
    for (int c = 0; c < 3; ++c)
      std::memcpy(s.inCurves16[c], srcCurves16 + kEntries16 * c, kTable16Bytes);
  } else {
    for (int k = 0; k < kToneCurveCount16; ++k) {
      if (!takeTable(&s.toneCurves16[k])) {
        freeScratch(&s);
        return false;
      }
      expandToneCurve(toneCurve(inToneCurves, k), s.toneCurves16[k]);
    }
    for (int c = 0; c < 3; ++c) {
      const int32_t *tone0 = s.toneCurves16[0];
      const int32_t *toneC = s.toneCurves16[c + 1];
      const int32_t *src = srcCurves16 + kEntries16 * c;
      for (int32_t x = 0; x < kEntries16; ++x)
        s.inCurves16[c][x] = src[toneC[tone0[x]]];
    }
  }
  if (!takeTable(&s.weightTable16)) {
    freeScratch(&s);
    return false;
  }
  for (int32_t x = 0; x < kEntries16; ++x) s.weightTable16[x] = weight16(x);

  // A kernel reads inCurves16[k] only at 257 r for an input byte r.
  for (int k = 0; k < 3; ++k) {
    for (int r = 0; r < 256; ++r) {
      const int32_t v = clamp16(s.inCurves16[k][kKnotSpacing * r]);
      out->inVal16[k][r] = v;
      out->weight16[k][r] = s.weightTable16[v];
    }
  }
  freeScratch(&s);
  return true;
}

}  // namespace

MemHandle BuildColorWorld(const SideDescription &a2b,
                          const uint8_t *inToneCurves,
                          const SideDescription &b2a,
                          const uint8_t *outToneCurves,
                          const int32_t *srcCurves16) {
  if (!acceptedSides(a2b, b2a)) return nullptr;

  double b2aXYZ2RGB[9];
  std::memcpy(b2aXYZ2RGB, b2a.rgb2xyz, sizeof b2aXYZ2RGB);
  if (!b2a.clut && InvertMatrix3(b2aXYZ2RGB) != 0) return nullptr;

  const bool threeInputs = a2b.inChannels == 3;
  const bool curve16 =
      srcCurves16 && threeInputs && b2a.outChannels == 3 && !a2b.clut;
  const int32_t gridBytes = threeInputs ? kGridBytes3 : kGridBytes4;
  const size_t blockBytes = static_cast<size_t>(kGridOffset + gridBytes) +
                            (curve16 ? sizeof(Curve16Tables) : 0);

  // Bytes no table or node fills (channel 3 of three-channel tables, byte 3
  // of three-output nodes, slots outside the 33^3 nodes) stay cleared.
  MemHandle handle = nullptr;
  ColorWorld *world = NewWorldBlock(blockBytes, gridBytes,
                                    threeInputs ? kGridPoints3 : kGridPoints4,
                                    a2b.inChannels, b2a.outChannels, &handle);
  if (!world) return nullptr;
  uint8_t *block = reinterpret_cast<uint8_t *>(world);

  fillInTables(a2b, inToneCurves, world);
  if (curve16) {
    Curve16Tables *tables =
        reinterpret_cast<Curve16Tables *>(block + kGridOffset + gridBytes);
    if (!fillCurve16Tables(srcCurves16, inToneCurves, tables)) {
      UnlockBlock(handle);
      FreeBlock(handle);
      return nullptr;
    }
  }
  fillOutTables(b2a, outToneCurves, world);
  for (int t = 0; t < 256; ++t) world->weightTable[t] = weight8(t, threeInputs);
  ChooseKernels(world->inChannels, world->outChannels, curve16,
                &world->pixelKernel, &world->planeKernel);

  SampleGrid(a2b, b2a, b2aXYZ2RGB, block + kGridOffset);
  UnlockBlock(handle);
  return handle;
}
