// Fuzz target: two profiles (create_input.h) through colour world creation
// with a fuzzed intent and fuzzed tone-curve sets, as a specified world and
// as a precise one (with black point compensation when preamble byte 1 has
// bit 0x40), then a small match in both layouts (into a destination and in
// place), the printer export and disposal.
// Every buffer has guard bytes; a world that exists must answer with the
// channel counts it was built for and give the same bytes twice.
#include <cstdint>
#include <cstring>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "fuzz/create_input.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xC3;
constexpr int kWidth = 5, kHeight = 3, kPad = 3;

bool guardsHold(const std::vector<uint8_t> &b, size_t start, size_t end) {
  for (size_t i = 0; i < start; ++i)
    if (b[i] != kGuardByte) return false;
  for (size_t i = end; i < b.size(); ++i)
    if (b[i] != kGuardByte) return false;
  return true;
}

// Only `rows` runs of `rowLength` bytes, `stride` apart from the guard's end,
// differ between the two buffers.
bool onlyRunsChanged(const std::vector<uint8_t> &before,
                     const std::vector<uint8_t> &after, size_t stride,
                     size_t rows, size_t rowLength) {
  for (size_t i = 0; i < after.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (i < kGuard) return false;
    const size_t at = i - kGuard;
    if (at / stride >= rows || at % stride >= rowLength) return false;
  }
  return true;
}

// Tone-curve kind 0: none; 1: power curves from five exponents; 2: the
// exponent bytes repeated as raw curve bytes; 3: a descending ramp.
const uint8_t *toneSet(int kind, const uint8_t *exponents, uint8_t *set) {
  switch (kind & 3) {
    case 0:
      return nullptr;
    case 1:
      SDKCMCreatLUT(int8_t(exponents[0]) * 4, int8_t(exponents[1]) * 4,
                    int8_t(exponents[2]) * 4, int8_t(exponents[3]) * 4,
                    int8_t(exponents[4]) * 4, set);
      return set;
    case 2:
      for (int i = 0; i < SDKCM_TONE_CURVE_SET_BYTES; ++i)
        set[i] = uint8_t(exponents[i % 5] ^ (i / 5));
      return set;
    default:
      for (int i = 0; i < SDKCM_TONE_CURVE_SET_BYTES; ++i)
        set[i] = uint8_t(255 - i % 256);
      return set;
  }
}

struct Matched {
  std::vector<uint8_t> pixels, inPlace, planes, ipb;
  int32_t ipbResult;
};

Matched matchAll(ColorWorldHandle world, int in, int out) {
  Matched m;
  const int srcRow = kWidth * in + kPad, dstRow = kWidth * out + kPad;
  std::vector<uint8_t> src(2 * kGuard + size_t(srcRow) * kHeight, kGuardByte);
  for (size_t i = kGuard; i < src.size() - kGuard; ++i)
    src[i] = uint8_t(i * 89 + 7);
  const std::vector<uint8_t> srcBefore = src;
  m.pixels.assign(2 * kGuard + size_t(dstRow) * kHeight, kGuardByte);
  PixelMap s = {kWidth, kHeight, in, srcRow, src.data() + kGuard};
  PixelMap d = {kWidth, kHeight, out, dstRow, m.pixels.data() + kGuard};
  FuzzCheck(SDKCMMatchPixelMap(world, &s, &d) == 0, "pixel match refused");
  FuzzCheck(src == srcBefore, "the source was written");
  const std::vector<uint8_t> untouched(m.pixels.size(), kGuardByte);
  FuzzCheck(onlyRunsChanged(untouched, m.pixels, size_t(dstRow), kHeight,
                            size_t(kWidth * out)),
            "pixel match wrote outside its pixels");

  m.inPlace = src;
  PixelMap ip = {kWidth, kHeight, in, srcRow, m.inPlace.data() + kGuard};
  const int32_t inPlace = SDKCMMatchPixelMap_(world, &ip, nullptr);
  FuzzCheck(inPlace == ((in == 3 && out == 4) ? -1 : 0), "in-place result");
  // A 4-to-3 world packs each row's results from the start of the buffer,
  // skipping the row padding.
  const bool packed = in == 4 && out == 3;
  FuzzCheck(
      onlyRunsChanged(src, m.inPlace, size_t(packed ? srcRow - kWidth : srcRow),
                      kHeight, size_t(kWidth * (packed ? 3 : in))),
      "in-place match wrote outside its pixels");

  std::vector<uint8_t> planesIn(2 * kGuard + 4 * kWidth * kHeight, kGuardByte);
  for (size_t i = kGuard; i < planesIn.size() - kGuard; ++i)
    planesIn[i] = uint8_t(i * 53 + 1);
  m.planes.assign(2 * kGuard + 4 * kWidth * kHeight, kGuardByte);
  PlaneMap ps = {kWidth, kHeight, in, kWidth, {}};
  PlaneMap pd = {kWidth, kHeight, out, kWidth, {}};
  for (int k = 0; k < 4; ++k) {
    ps.planeAddr[k] = planesIn.data() + kGuard + k * kWidth * kHeight;
    pd.planeAddr[k] = m.planes.data() + kGuard + k * kWidth * kHeight;
  }
  FuzzCheck(SDKCMMatchPlaneMap(world, &ps, &pd) == 0, "plane match refused");
  FuzzCheck(
      guardsHold(m.planes, kGuard, kGuard + size_t(out) * kWidth * kHeight),
      "plane match wrote outside its planes");

  m.ipb.assign(SDKCM_IPB_BYTES + 2 * kGuard, kGuardByte);
  m.ipbResult = SDKCMConvertColorWorldToIPB(world, m.ipb.data() + kGuard);
  FuzzCheck(m.ipbResult == ((in == 3 && out == 3) ? SDKCM_IPB_BYTES : 0),
            "printer export result");
  FuzzCheck(guardsHold(m.ipb, kGuard, kGuard + size_t(m.ipbResult)),
            "printer export wrote outside its block");
  FuzzCheck(SDKCMConvertColorWorldToIPB_(world, nullptr) == m.ipbResult,
            "printer export size query");
  return m;
}

// A world that exists answers with channel counts it can have, gives the
// same bytes twice, leaves no lock and is gone after disposal.
void checkWorld(ColorWorldHandle world, long live) {
  FuzzCheck(MemLiveBlockCount() > live, "a world without its block");
  const int in = SDKCMGetNumsOfInPixComp(world);
  const int out = SDKCMGetNumsOfOutPixComp(world);
  FuzzCheck((in == 3 || in == 4) && (out == 3 || out == 4), "channel counts");
  const Matched first = matchAll(world, in, out);
  const Matched again = matchAll(world, in, out);
  FuzzCheck(first.pixels == again.pixels && first.planes == again.planes &&
                first.inPlace == again.inPlace && first.ipb == again.ipb,
            "the same world gave different bytes");
  FuzzCheck(MemLockCount(world) == 0, "a lock was left");
  SDKCMDisposeColorWorld_(world);
  FuzzCheck(SDKCMGetNumsOfInPixComp(world) == 0, "disposed world lives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const CreateInput input = SplitCreateInput(data, size);
  if (!input.preamble) return 0;
  const uint8_t *p = input.preamble;
  const int32_t intent = p[0] < 0xF0 ? p[0] % 4 : int8_t(p[0]);
  const bool swap = p[1] & 0x10;
  const bool same = p[1] & 0x20;
  const long live = MemLiveBlockCount();
  {
    MemoryProfile a("first.icc", input.first, input.firstSize);
    MemoryProfile b("second.icc", input.second, input.secondSize);
    MemoryProfile &src = swap ? b : a;
    MemoryProfile &dst = same ? src : (swap ? a : b);
    if (src.ok() && dst.ok()) {
      uint8_t inTone[SDKCM_TONE_CURVE_SET_BYTES];
      uint8_t outTone[SDKCM_TONE_CURVE_SET_BYTES];
      const uint8_t *inSet = toneSet(p[1], p + 2, inTone);
      const uint8_t *outSet = toneSet(p[1] >> 2, p + 7, outTone);
      ColorWorldHandle world =
          SDKCMCreateColorWorld(intent, src.ref(), inSet, dst.ref(), outSet);
      if (world) checkWorld(world, live);
      const uint32_t flags =
          SDKCM_WORLD_PRECISE |
          ((p[1] & 0x40) ? SDKCM_WORLD_BLACK_POINT_COMPENSATION : 0u);
      ColorWorldHandle precise = SDKCMCreateColorWorldEx(
          intent, src.ref(), inSet, dst.ref(), outSet, flags);
      if (precise) checkWorld(precise, live);
    }
  }
  CheckNothingLeft(live);
  return 0;
}
