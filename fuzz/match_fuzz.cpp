// Fuzz target: fuzzed map descriptors, geometries, buffers and kernel choices
// through both match exports and both names of each, on colour worlds
// built once at start-up: three to three from a lookup table and from a
// matrix/TRC source (the 16-bit input path), three to four, four to three and
// four to four; and two precise worlds from the matrix/TRC profile to itself,
// which match per channel: a copy, and with tone curves a table per channel.
// Each input is then read a second time as a call of the 16-bit exports, on
// precise worlds of every 16-bit kernel (the grids of each pair of channel
// counts, with and without tone curves, both per-channel worlds, a
// curves-matrix-curves world) and on a
// specified world, which must refuse it.
// Each call's result must be the one its maps call for, no byte
// outside the pixels it may write may change (guard bytes, row padding, the
// source), and the kernels of every SIMD level must give the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "api/simd_level.h"
#include "core/kernels.h"
#include "core/precise_block16.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int kWorldCount = 7;
ColorWorldHandle gWorlds[kWorldCount];
int gIn[kWorldCount], gOut[kWorldCount];
// The worlds of the 16-bit calls; the last is specified.
constexpr int kWorld16Count = 9;
ColorWorldHandle gWorlds16[kWorld16Count];
int gIn16[kWorld16Count], gOut16[kWorld16Count];
constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0x3C;
// The largest buffer a descriptor may call for; larger ones are skipped.
constexpr int64_t kMaxBufferBytes = 1 << 18;

ColorWorldHandle buildWorld(const Bytes &src, const Bytes &dst) {
  MemoryProfile s("world-src.icc", src.data(), src.size());
  MemoryProfile d("world-dst.icc", dst.data(), dst.size());
  FuzzCheck(s.ok() && d.ok(), "start-up profiles open");
  ColorWorldHandle w =
      SDKCMCreateColorWorld(0, s.ref(), nullptr, d.ref(), nullptr);
  FuzzCheck(w != nullptr, "start-up world");
  return w;
}

// A precise world between two profiles, with the tone curves of
// buildChannelWorld or without.
ColorWorldHandle buildPreciseWorld(const Bytes &src, const Bytes &dst,
                                   bool toneCurves) {
  MemoryProfile s("precise-src.icc", src.data(), src.size());
  MemoryProfile d("precise-dst.icc", dst.data(), dst.size());
  FuzzCheck(s.ok() && d.ok(), "start-up profiles open");
  uint8_t inCurves[SDKCM_TONE_CURVE_SET_BYTES],
      outCurves[SDKCM_TONE_CURVE_SET_BYTES];
  SDKCMCreatLUT(120, 100, 80, 150, 100, inCurves);
  SDKCMCreatLUT(90, 200, 100, 60, 100, outCurves);
  ColorWorldHandle w = SDKCMCreateColorWorldEx(
      0, s.ref(), toneCurves ? inCurves : nullptr, d.ref(),
      toneCurves ? outCurves : nullptr, SDKCM_WORLD_PRECISE);
  FuzzCheck(w != nullptr, "start-up precise world");
  return w;
}

// A precise world from `profile` to itself, with tone curves or without;
// one that matches per channel.
ColorWorldHandle buildChannelWorld(const Bytes &profile, bool toneCurves) {
  MemoryProfile s("channel-src.icc", profile.data(), profile.size());
  MemoryProfile d("channel-dst.icc", profile.data(), profile.size());
  FuzzCheck(s.ok() && d.ok(), "start-up profiles open");
  uint8_t inCurves[SDKCM_TONE_CURVE_SET_BYTES],
      outCurves[SDKCM_TONE_CURVE_SET_BYTES];
  SDKCMCreatLUT(120, 100, 80, 150, 100, inCurves);
  SDKCMCreatLUT(90, 200, 100, 60, 100, outCurves);
  ColorWorldHandle w = SDKCMCreateColorWorldEx(
      0, s.ref(), toneCurves ? inCurves : nullptr, d.ref(),
      toneCurves ? outCurves : nullptr, SDKCM_WORLD_PRECISE);
  FuzzCheck(w != nullptr, "start-up world");
  const ColorWorld *block = static_cast<const ColorWorld *>(LockBlock(w));
  const uint32_t pixel = block ? block->pixelKernel : kKernelNone;
  const uint32_t plane = block ? block->planeKernel : kKernelNone;
  FuzzCheck((pixel == kMatchPixel3To3PreciseChannels ||
             pixel == kMatchPixel3To3PreciseCopy) &&
                (plane == kMatchPlane3To3PreciseChannels ||
                 plane == kMatchPlane3To3PreciseCopy),
            "start-up world per channel");
  UnlockBlock(w);
  return w;
}

void buildWorlds() {
  Lcg rng(0x7C3A91u);
  const uint32_t rgb = FourCC("RGB "), cmyk = FourCC("CMYK"),
                 lab = FourCC("Lab ");
  const Bytes rgbSrc =
      WriteProfile(rgb, lab, {{FourCC("A2B0"), RandomLut16(3, 3, 5, &rng)}});
  const Bytes rgbDst =
      WriteProfile(rgb, lab, {{FourCC("B2A0"), RandomLut16(3, 3, 6, &rng)}});
  const Bytes cmykSrc =
      WriteProfile(cmyk, lab, {{FourCC("A2B0"), RandomLut16(4, 3, 4, &rng)}});
  const Bytes cmykDst =
      WriteProfile(cmyk, lab, {{FourCC("B2A0"), RandomLut16(3, 4, 5, &rng)}});
  const Bytes matrix = MatrixTrcProfile();
  gWorlds[0] = buildWorld(rgbSrc, rgbDst);
  gWorlds[1] = buildWorld(matrix, rgbDst);
  gWorlds[2] = buildWorld(matrix, cmykDst);
  gWorlds[3] = buildWorld(cmykSrc, rgbDst);
  gWorlds[4] = buildWorld(cmykSrc, cmykDst);
  gWorlds[5] = buildChannelWorld(matrix, false);
  gWorlds[6] = buildChannelWorld(matrix, true);
  for (int i = 0; i < kWorldCount; ++i) {
    gIn[i] = SDKCMGetNumsOfInPixComp(gWorlds[i]);
    gOut[i] = SDKCMGetNumsOfOutPixComp(gWorlds[i]);
  }
  gWorlds16[0] = buildPreciseWorld(rgbSrc, rgbDst, false);
  gWorlds16[1] = buildPreciseWorld(matrix, cmykDst, false);
  gWorlds16[2] = buildPreciseWorld(cmykSrc, rgbDst, false);
  // A CMYK source whose precise world places its nodes along its curves
  // (the axes' search), with tone curves.
  const Bytes bentCmykSrc =
      WriteProfile(cmyk, lab, {{FourCC("A2B0"), BentLut16(4, 3, 5, &rng)}});
  gWorlds16[3] = buildPreciseWorld(bentCmykSrc, cmykDst, true);
  gWorlds16[4] = buildPreciseWorld(rgbSrc, cmykDst, true);
  gWorlds16[5] = gWorlds[5];
  gWorlds16[6] = gWorlds[6];
  // Curves, a matrix and curves, with tone curves.
  gWorlds16[7] = buildPreciseWorld(WideMatrixTrcProfile(), matrix, true);
  gWorlds16[8] = gWorlds[0];
  for (int i = 0; i < kWorld16Count; ++i) {
    gIn16[i] = SDKCMGetNumsOfInPixComp(gWorlds16[i]);
    gOut16[i] = SDKCMGetNumsOfOutPixComp(gWorlds16[i]);
  }
  const ColorWorld *bent =
      static_cast<const ColorWorld *>(LockBlock(gWorlds16[3]));
  FuzzCheck(bent && WorldAxes16(bent)->evenNodes == 0,
            "start-up world with placed nodes");
  UnlockBlock(gWorlds16[3]);
  const ColorWorld *curves =
      static_cast<const ColorWorld *>(LockBlock(gWorlds16[7]));
  FuzzCheck(curves && curves->pixelKernel == kMatchPixel3To3PreciseMatrix &&
                curves->planeKernel == kMatchPlane3To3PreciseMatrix,
            "start-up curves-matrix-curves world");
  UnlockBlock(gWorlds16[7]);
  FuzzCheck(gIn[0] == 3 && gOut[0] == 3 && gIn[2] == 3 && gOut[2] == 4 &&
                gIn[3] == 4 && gOut[3] == 3 && gIn[4] == 4 && gOut[4] == 4 &&
                gIn[5] == 3 && gOut[5] == 3 && gIn[6] == 3 && gOut[6] == 3,
            "start-up world shapes");
}

// Reads the input front to back; zeros once it runs out.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), left_(size) {}
  uint8_t byte() {
    if (!left_) return 0;
    --left_;
    return *data_++;
  }
  const uint8_t *rest(size_t *size) const {
    *size = left_;
    return data_;
  }

 private:
  const uint8_t *data_;
  size_t left_;
};

int32_t sizeFrom(uint8_t b, int32_t range) {
  switch (b) {
    case 0xFF:
      return -1;
    case 0xFE:
      return INT32_MIN;
    case 0xFD:
      return INT32_MAX;
    case 0xFC:
      return 0x40000000;
    case 0xFB:
      return 0x10000;
    default:
      return b % range;
  }
}

struct Descriptor {
  int32_t width, height, channels, rowBytes;
  bool nullBuffer;
};

// `sampleBytes` 1 for an 8-bit map, 2 for a 16-bit one.
Descriptor descriptorFrom(Reader *r, int channels, int32_t range,
                          int64_t sampleBytes) {
  Descriptor d;
  d.width = sizeFrom(r->byte(), range);
  d.height = sizeFrom(r->byte(), 16);
  const uint8_t c = r->byte();
  d.channels = c < 0xF0 ? channels : int32_t(c & 7) - 1;
  const uint8_t pad = r->byte();
  const int64_t bpp = (d.channels > 0 ? d.channels : 1) * sampleBytes;
  switch (pad) {
    case 0xFF:
      d.rowBytes = INT32_MAX;
      break;
    case 0xFE:
      d.rowBytes = INT32_MIN;
      break;
    default: {
      // Mostly tight or padded rows; sometimes a row too short by a little.
      const int64_t row = int64_t(d.width) * bpp + int8_t(pad) / 8;
      d.rowBytes =
          row > INT32_MAX || row < INT32_MIN ? int32_t(pad) : int32_t(row);
    }
  }
  d.nullBuffer = (r->byte() & 0x1F) == 0;
  return d;
}

// A buffer with guard bytes around the span a descriptor covers.
struct Buffer {
  std::vector<uint8_t> bytes;
  size_t span = 0;
  uint8_t *data() { return bytes.data() + kGuard; }
};

// The bytes a map of `width` x `height`, `rowBytes` and `bpp` covers; -1 when
// the geometry is one the entry points refuse.
int64_t spanOf(int32_t width, int32_t height, int32_t rowBytes, int64_t bpp) {
  if (width < 0 || height < 0 || int64_t(rowBytes) < int64_t(width) * bpp)
    return -1;
  if (width == 0 || height == 0) return 0;
  return int64_t(rowBytes) * (height - 1) + int64_t(width) * bpp;
}

void fill(Buffer *b, int64_t span, Reader *r, uint8_t salt) {
  b->span = size_t(span < 0 ? 0 : span);
  b->bytes.assign(b->span + 2 * kGuard, kGuardByte);
  size_t n = 0;
  const uint8_t *content = r->rest(&n);
  uint8_t *out = b->data();
  if (!n) {
    for (size_t i = 0; i < b->span; ++i) out[i] = uint8_t(i * 7 + salt);
    return;
  }
  // The rest of the input, repeated, each repetition shifted by the salt.
  for (size_t at = 0, round = 0; at < b->span; at += n, ++round) {
    const size_t len = b->span - at < n ? b->span - at : n;
    const uint8_t shift = uint8_t(round * 31 + salt);
    for (size_t i = 0; i < len; ++i) out[at + i] = uint8_t(content[i] + shift);
  }
}

// Bytes a call may have written: `rows` runs of `rowLength` bytes, `stride`
// bytes apart from the buffer's start; all others must be as they were.
bool onlyPixelsChanged(const Buffer &before, const Buffer &after,
                       int64_t stride, int32_t rows, int64_t rowLength) {
  const uint8_t *a = before.bytes.data(), *b = after.bytes.data();
  const size_t size = after.bytes.size();
  // Compares [from, to) of the two buffers, clipped to their size.
  auto same = [&](size_t from, size_t to) {
    if (to > size) to = size;
    return from >= to || std::memcmp(a + from, b + from, to - from) == 0;
  };
  size_t at = 0;  // first byte not yet compared or allowed
  if (rowLength > 0 && rows > 0 && stride > 0) {
    for (int64_t y = 0; y < rows; ++y) {
      const size_t runStart = kGuard + size_t(y * stride);
      if (runStart >= kGuard + after.span) break;
      if (!same(at, runStart)) return false;
      // A run never reaches into the guard after the span.
      const size_t runEnd = runStart + size_t(rowLength);
      at = runEnd < kGuard + after.span ? runEnd : kGuard + after.span;
    }
  }
  return same(at, size) && same(0, kGuard);
}

// A call of the 8-bit exports, or with `sixteen` of the 16-bit ones (on the
// worlds of gWorlds16).
struct Call {
  bool sixteen;
  int world;
  bool planar, inPlace, twin;
  Descriptor src, dst;
  ColorWorldHandle handle() const {
    return sixteen ? gWorlds16[world] : gWorlds[world];
  }
  int in() const { return sixteen ? gIn16[world] : gIn[world]; }
  int out() const { return sixteen ? gOut16[world] : gOut[world]; }
  int64_t sampleBytes() const { return sixteen ? 2 : 1; }
  // Bytes of a pixel in one row of a buffer of `channels`.
  int64_t pixelBytes(int32_t channels) const {
    return (planar ? 1 : (channels > 0 ? channels : 1)) * sampleBytes();
  }
};

// The result the entry points must give, by their contract.
int32_t expectedResult(const Call &c) {
  const int in = c.in(), out = c.out();
  if (c.sixteen && c.world == kWorld16Count - 1) return -1;  // specified
  if (c.src.channels != in) return -1;
  if (c.inPlace ? (in == 3 && out == 4) : c.dst.channels != out) return -1;
  const int64_t sb = c.pixelBytes(c.src.channels);
  if (spanOf(c.src.width, c.src.height, c.src.rowBytes, sb) < 0) return -1;
  if (c.src.rowBytes % c.sampleBytes()) return -1;
  const bool pixels = c.src.width > 0 && c.src.height > 0;
  if (pixels && c.src.nullBuffer) return -1;
  if (!c.inPlace) {
    const int64_t db = c.pixelBytes(c.dst.channels);
    if (c.dst.width < c.src.width || c.dst.height < c.src.height) return -1;
    if (spanOf(c.dst.width, c.dst.height, c.dst.rowBytes, db) < 0) return -1;
    if (c.dst.rowBytes % c.sampleBytes()) return -1;
    if (pixels && c.dst.nullBuffer) return -1;
  }
  return 0;
}

struct Outcome {
  int32_t result;
  std::vector<Buffer> src, dst;
};

size_t planeToDrop(const Descriptor &d) {
  const int32_t used = d.channels >= 1 && d.channels <= 4 ? d.channels : 1;
  return size_t(uint32_t(d.width) % uint32_t(used));
}

// The 16-bit call of `c` on the buffers of `o`.
int32_t run16(const Call &c, Outcome &o) {
  ColorWorldHandle w = c.handle();
  auto samples = [](Buffer &b) {
    return reinterpret_cast<uint16_t *>(b.data());
  };
  if (c.planar) {
    PlaneMap16 s = {
        c.src.width, c.src.height, c.src.channels, c.src.rowBytes, {}};
    PlaneMap16 d = {
        c.dst.width, c.dst.height, c.dst.channels, c.dst.rowBytes, {}};
    for (size_t k = 0; k < 4; ++k) {
      s.planeAddr[k] = k < o.src.size() ? samples(o.src[k]) : nullptr;
      d.planeAddr[k] = k < o.dst.size() ? samples(o.dst[k]) : nullptr;
    }
    if (c.src.nullBuffer) s.planeAddr[planeToDrop(c.src)] = nullptr;
    if (c.dst.nullBuffer) d.planeAddr[planeToDrop(c.dst)] = nullptr;
    const PlaneMap16 *dp = c.inPlace ? nullptr : &d;
    return c.twin ? SDKCMMatchPlaneMap16_(w, &s, dp)
                  : SDKCMMatchPlaneMap16(w, &s, dp);
  }
  PixelMap16 s = {c.src.width, c.src.height, c.src.channels, c.src.rowBytes,
                  c.src.nullBuffer ? nullptr : samples(o.src[0])};
  PixelMap16 d = {c.dst.width, c.dst.height, c.dst.channels, c.dst.rowBytes,
                  c.dst.nullBuffer ? nullptr : samples(o.dst[0])};
  const PixelMap16 *dp = c.inPlace ? nullptr : &d;
  return c.twin ? SDKCMMatchPixelMap16_(w, &s, dp)
                : SDKCMMatchPixelMap16(w, &s, dp);
}

Outcome run(const Call &c, const std::vector<Buffer> &src,
            const std::vector<Buffer> &dst) {
  Outcome o{0, src, dst};
  ColorWorldHandle w = c.handle();
  if (c.sixteen) {
    o.result = run16(c, o);
  } else if (c.planar) {
    PlaneMap s = {
        c.src.width, c.src.height, c.src.channels, c.src.rowBytes, {}};
    PlaneMap d = {
        c.dst.width, c.dst.height, c.dst.channels, c.dst.rowBytes, {}};
    for (size_t k = 0; k < 4; ++k) {
      s.planeAddr[k] = k < o.src.size() ? o.src[k].data() : nullptr;
      d.planeAddr[k] = k < o.dst.size() ? o.dst[k].data() : nullptr;
    }
    // One missing plane among those the map's channels use.
    if (c.src.nullBuffer) s.planeAddr[planeToDrop(c.src)] = nullptr;
    if (c.dst.nullBuffer) d.planeAddr[planeToDrop(c.dst)] = nullptr;
    const PlaneMap *dp = c.inPlace ? nullptr : &d;
    o.result =
        c.twin ? SDKCMMatchPlaneMap_(w, &s, dp) : SDKCMMatchPlaneMap(w, &s, dp);
  } else {
    PixelMap s = {c.src.width, c.src.height, c.src.channels, c.src.rowBytes,
                  c.src.nullBuffer ? nullptr : o.src[0].data()};
    PixelMap d = {c.dst.width, c.dst.height, c.dst.channels, c.dst.rowBytes,
                  c.dst.nullBuffer ? nullptr : o.dst[0].data()};
    const PixelMap *dp = c.inPlace ? nullptr : &d;
    o.result =
        c.twin ? SDKCMMatchPixelMap_(w, &s, dp) : SDKCMMatchPixelMap(w, &s, dp);
  }
  FuzzCheck(MemLockCount(w) == 0, "a lock was left");
  return o;
}

void checkOutcome(const Call &c, const std::vector<Buffer> &src,
                  const std::vector<Buffer> &dst, const Outcome &o) {
  FuzzCheck(o.result == expectedResult(c), "result differs from the contract");
  const int in = c.in(), out = c.out();
  const int64_t sample = c.sampleBytes();
  for (size_t k = 0; k < src.size(); ++k) {
    if (o.result != 0 || !c.inPlace) {
      FuzzCheck(o.src[k].bytes == src[k].bytes, "the source was written");
      continue;
    }
    // In place: the pixels of the source's own rows, except that an
    // interleaved 4-to-3 world packs each row's 3-byte results from the
    // start of the buffer on, skipping the row padding, and a planar one
    // leaves plane 3 alone.
    const bool packed = !c.planar && in == 4 && out == 3;
    const int64_t width = c.src.width;
    const int64_t stride = packed ? int64_t(c.src.rowBytes) - width * sample
                                  : int64_t(c.src.rowBytes);
    const int64_t rowLength =
        (c.planar ? (k < size_t(out) ? width : 0) : width * (packed ? 3 : in)) *
        sample;
    FuzzCheck(
        onlyPixelsChanged(src[k], o.src[k], stride, c.src.height, rowLength),
        "in-place match wrote outside the pixels");
  }
  for (size_t k = 0; k < dst.size(); ++k) {
    if (o.result != 0) {
      FuzzCheck(o.dst[k].bytes == dst[k].bytes, "a refused call wrote");
      continue;
    }
    const int64_t rowPixels = (c.planar ? (k < size_t(out) ? c.src.width : 0)
                                        : int64_t(c.src.width) * out) *
                              sample;
    FuzzCheck(onlyPixelsChanged(dst[k], o.dst[k], c.dst.rowBytes, c.src.height,
                                rowPixels),
              "match wrote outside the destination pixels");
  }
}

// The input as a call of the 8-bit exports, or of the 16-bit ones, run at
// every SIMD level.
void runInput(const uint8_t *data, size_t size, bool sixteen) {
  Reader r(data, size);
  Call c;
  c.sixteen = sixteen;
  const uint8_t world = r.byte();
  c.world = world % (sixteen ? kWorld16Count : kWorldCount);
  const uint8_t flags = r.byte();
  c.planar = flags & 1;
  c.inPlace = flags & 2;
  c.twin = flags & 4;
  // Rows of 16-bit samples are twice as long (with the same small damage).
  const int32_t widthRange = sixteen ? 24 : 48;
  c.src = descriptorFrom(&r, c.in(), widthRange, c.sampleBytes());
  c.dst = descriptorFrom(&r, c.out(), widthRange + 8, c.sampleBytes());
  if (flags & 8) c.dst.width = c.src.width, c.dst.height = c.src.height;

  // Buffers as the host would give them: one per plane (or one in all), each
  // as large as its descriptor says, with guard bytes around.
  const int64_t sb = c.pixelBytes(c.src.channels);
  const int64_t db = c.pixelBytes(c.dst.channels);
  const int64_t srcSpan = spanOf(c.src.width, c.src.height, c.src.rowBytes, sb);
  const int64_t dstSpan = spanOf(c.dst.width, c.dst.height, c.dst.rowBytes, db);
  if (srcSpan > kMaxBufferBytes || dstSpan > kMaxBufferBytes) return;
  const size_t planes = c.planar ? 4 : 1;
  std::vector<Buffer> src(planes), dst(planes);
  for (size_t k = 0; k < planes; ++k) {
    fill(&src[k], srcSpan, &r, uint8_t(k * 64));
    fill(&dst[k], dstSpan, &r, uint8_t(k * 64 + 17));
  }

  // The kernels of every SIMD level this processor runs, starting with the
  // fuzzed one, must give the same bytes.
  const int first = (flags >> 4) % kSimdLevelCount;
  Outcome reference{};
  bool haveReference = false;
  for (int v = 0; v < kSimdLevelCount; ++v) {
    const int level = (first + v) % kSimdLevelCount;
    const int own =
        c.sixteen ? Kernel16SimdLevel(level) : KernelSimdLevel(level);
    if (own != level) continue;  // a lower level's kernels
    if (!SelectSimdLevelForTesting(level)) continue;
    const Outcome o = run(c, src, dst);
    checkOutcome(c, src, dst, o);
    if (haveReference) {
      FuzzCheck(o.result == reference.result, "SIMD levels differ in result");
      for (size_t k = 0; k < planes; ++k)
        FuzzCheck(o.src[k].bytes == reference.src[k].bytes &&
                      o.dst[k].bytes == reference.dst[k].bytes,
                  "SIMD levels give different bytes");
    } else {
      reference = o;
      haveReference = true;
    }
  }
  SelectSimdLevelForTesting(ProcessorSimdLevel());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  buildWorlds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!gWorlds[0]) buildWorlds();  // replay programs have no initialiser
  runInput(data, size, false);
  runInput(data, size, true);
  return 0;
}
