// The parts of the matching kernels that do not depend on the instruction
// set: what a kernel reads of the colour world, the two ways of walking pixel
// data (interleaved and planar), the cache key of a pixel, and the scalar
// interpolation over one grid cell. kernel_walk_inl.h builds the ten kernels
// from these, once per instruction set.
#ifndef TCM_MATCH_KERNEL_BODY_H
#define TCM_MATCH_KERNEL_BODY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TarvelColorMatch.h"
#include "world/color_world.h"

// The per-cell interpolation is inlined into each walk even where the
// compiler would judge the walk too large for it.
#if defined(__GNUC__)
#define TCM_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TCM_ALWAYS_INLINE inline
#endif

static_assert((-257 >> 8) == -2, "right shifts of negative values must floor");

namespace kernel_body {

// What one kernel call reads of the locked colour world.
struct WorldTables {
  const uint8_t *grid;
  const int32_t *weightTable;
  const uint8_t (*inTables)[256];
  const uint8_t (*outTables)[256];
  const Curve16Tables *curve16;  // the 16-bit input path only
};

inline WorldTables TablesOf(const ColorWorld *world, bool curve16) {
  WorldTables t;
  t.grid = WorldGrid(world);
  t.weightTable = world->weightTable;
  t.inTables = world->inTables;
  t.outTables = world->outTables;
  t.curve16 = curve16 ? WorldCurve16(world) : nullptr;
  return t;
}

// Byte stride between neighbouring nodes along input axis `axis`.
template <int In>
constexpr ptrdiff_t NodeStride(int axis) {
  return In == 3 ? kStride3[axis] : kStride4[axis];
}

// Offset of the cell whose lower corner holds the grid coordinates `inVal`.
// Three inputs: the 33 x 64 x 64 slot layout turns the cell index t >> 3 of
// each axis into a mask and a shift. Four inputs: the dense 17^4 layout.
template <int In>
inline ptrdiff_t CellOffset(const uint8_t *inVal) {
  if constexpr (In == 3) {
    return (ptrdiff_t{inVal[0] & 0xF8} << 11) +
           (ptrdiff_t{inVal[1] & 0xF8} << 5) +
           (ptrdiff_t{inVal[2] & 0xF8} >> 1);
  } else {
    return (inVal[0] >> 4) * NodeStride<4>(0) +
           (inVal[1] >> 4) * NodeStride<4>(1) +
           (inVal[2] >> 4) * NodeStride<4>(2) +
           (inVal[3] >> 4) * NodeStride<4>(3);
  }
}

// The four bytes of a cache key; byte 3 is 0 for three channels. A pixel's
// result depends only on its key, so a pixel whose key repeats the previous
// one reuses that result.
template <int In>
inline uint32_t PackKey(const uint8_t *v) {
  uint32_t key =
      uint32_t{v[0]} | (uint32_t{v[1]} << 8) | (uint32_t{v[2]} << 16);
  if constexpr (In == 4) key |= uint32_t{v[3]} << 24;
  return key;
}

// No pixel computed yet: a value no 32-bit key takes.
constexpr uint64_t kNoPreviousPixel = uint64_t{1} << 32;

// Interpolation with weights in 1/256, one output channel at `p` (byte j of
// the cell's lower corner node). The last axis is interpolated first and
// exactly, in 8.8 fixed point; every earlier axis rounds half up with an
// arithmetic shift, for negative differences too.
template <int In, int Axis>
inline int32_t RoundedLerp(const uint8_t *p, const int32_t *w) {
  constexpr ptrdiff_t stride = NodeStride<In>(Axis);
  if constexpr (Axis == In - 1) {
    const int32_t c0 = p[0];
    const int32_t c1 = p[stride];
    return 256 * c0 + (c1 - c0) * w[Axis];
  } else {
    const int32_t lo = RoundedLerp<In, Axis + 1>(p, w);
    const int32_t hi = RoundedLerp<In, Axis + 1>(p + stride, w);
    return lo + (((hi - lo) * w[Axis] + 128) >> 8);
  }
}

// The 16-bit path's interpolation: no rounding until the end. Each axis adds
// eight fraction bits, 8.8, 8.16 and 8.24; the last step leaves the signed
// 32-bit range, so it is taken modulo 2^32, which is exact because the true
// value lies in 0 .. 255 x 2^24.
template <int In, int Axis>
inline uint32_t ExactLerp(const uint8_t *p, const int32_t *w) {
  constexpr ptrdiff_t stride = NodeStride<In>(Axis);
  if constexpr (Axis == In - 1) {
    const int32_t c0 = p[0];
    const int32_t c1 = p[stride];
    return static_cast<uint32_t>(256 * c0 + (c1 - c0) * w[Axis]);
  } else {
    const uint32_t lo = ExactLerp<In, Axis + 1>(p, w);
    const uint32_t hi = ExactLerp<In, Axis + 1>(p + stride, w);
    return 256u * lo + (hi - lo) * static_cast<uint32_t>(w[Axis]);
  }
}

// One cell, every output channel, through the output tables. The output level
// is masked to a byte: for any world the builder makes it lies in 0..255
// already, and the mask keeps a damaged block from reading outside the table.
template <int In, int Out, bool Curve16>
TCM_ALWAYS_INLINE void ScalarInterpolate(const WorldTables &t,
                                         const uint8_t *inVal, const int32_t *w,
                                         uint8_t *outVal) {
  const uint8_t *cell = t.grid + CellOffset<In>(inVal);
  for (int j = 0; j < Out; ++j) {
    uint32_t level;
    if constexpr (Curve16) {
      level = (ExactLerp<In, 0>(cell + j, w) + (1u << 23)) >> 24;
    } else {
      level =
          static_cast<uint32_t>((RoundedLerp<In, 0>(cell + j, w) + 128) >> 8);
    }
    outVal[j] = t.outTables[j][level & 0xFF];
  }
}

// Interleaved data: one position in each buffer, `In` bytes read and `Out`
// bytes written per pixel. In place the output position trails the input
// position (a 4-to-3 world packs its results), and every pixel is read before
// its result is written.
template <int In, int Out>
struct InterleavedIo {
  const uint8_t *in;
  uint8_t *out;
};

template <int In, int Out>
inline void ReadPixel(InterleavedIo<In, Out> &io, uint8_t *raw) {
  for (int k = 0; k < In; ++k) raw[k] = io.in[k];
  io.in += In;
}

template <int In, int Out>
inline void WritePixel(InterleavedIo<In, Out> &io, const uint8_t *outVal) {
  for (int j = 0; j < Out; ++j) io.out[j] = outVal[j];
  io.out += Out;
}

// A pixel's raw bytes as a cache key (PackKey) read with one four-byte load,
// and four result bytes written with one store, for a pixel that is not the
// last of its run: the fourth byte read is the next pixel's first, the fourth
// byte written lands where the next pixel's first result goes and is
// overwritten by it. (Little-endian byte order: byte 0 is the low byte.)
template <int In, int Out>
inline uint32_t ReadKeyWide(InterleavedIo<In, Out> &io) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  std::memcpy(&v, io.in, 4);
  io.in += In;
  return In == 3 ? v & 0xFFFFFFu : v;
#else
  uint8_t raw[4] = {0, 0, 0, 0};
  ReadPixel(io, raw);
  return PackKey<In>(raw);
#endif
}

template <int In, int Out>
inline void WritePixelWide(InterleavedIo<In, Out> &io, const uint8_t *outVal) {
  std::memcpy(io.out, outVal, 4);
  io.out += Out;
}

template <int In, int Out>
inline void SkipPadding(InterleavedIo<In, Out> &io, ptrdiff_t inPad,
                        ptrdiff_t outPad) {
  io.in += inPad;
  io.out += outPad;
}

// The next `n` pixels' bytes copied as they are (worlds whose results are
// their inputs); nothing to do in place, where the positions are the same.
template <int In, int Out>
inline void CopyPixels(InterleavedIo<In, Out> &io, int64_t n) {
  static_assert(In == Out, "a copy keeps the channel count");
  const size_t bytes = static_cast<size_t>(n) * In;
  if (io.out != io.in) std::memmove(io.out, io.in, bytes);
  io.in += bytes;
  io.out += bytes;
}

// Planar data: one position per plane, one byte per pixel in each.
template <int In, int Out>
struct PlanarIo {
  const uint8_t *in[In];
  uint8_t *out[Out];
};

template <int In, int Out>
inline void ReadPixel(PlanarIo<In, Out> &io, uint8_t *raw) {
  for (int k = 0; k < In; ++k) raw[k] = *io.in[k]++;
}

template <int In, int Out>
inline void WritePixel(PlanarIo<In, Out> &io, const uint8_t *outVal) {
  for (int j = 0; j < Out; ++j) *io.out[j]++ = outVal[j];
}

template <int In, int Out>
inline uint32_t ReadKeyWide(PlanarIo<In, Out> &io) {
  uint8_t raw[4] = {0, 0, 0, 0};
  ReadPixel(io, raw);
  return PackKey<In>(raw);
}

template <int In, int Out>
inline void WritePixelWide(PlanarIo<In, Out> &io, const uint8_t *outVal) {
  WritePixel(io, outVal);
}

template <int In, int Out>
inline void SkipPadding(PlanarIo<In, Out> &io, ptrdiff_t inPad,
                        ptrdiff_t outPad) {
  for (int k = 0; k < In; ++k) io.in[k] += inPad;
  for (int j = 0; j < Out; ++j) io.out[j] += outPad;
}

template <int In, int Out>
inline void CopyPixels(PlanarIo<In, Out> &io, int64_t n) {
  static_assert(In == Out, "a copy keeps the channel count");
  const size_t bytes = static_cast<size_t>(n);
  for (int k = 0; k < In; ++k) {
    if (io.out[k] != io.in[k]) std::memmove(io.out[k], io.in[k], bytes);
    io.in[k] += bytes;
    io.out[k] += bytes;
  }
}

// How a buffer is walked: `runs` runs of `pixelsPerRun` pixels, with the
// paddings skipped between runs (never after the last). Without padding the
// whole image is one run.
struct Walk {
  int64_t pixelsPerRun;
  int64_t runs;
  ptrdiff_t inPad;
  ptrdiff_t outPad;
};

inline Walk WalkOf(int64_t width, int64_t height, ptrdiff_t inPad,
                   ptrdiff_t outPad) {
  if (inPad == 0 && outPad == 0) return Walk{width * height, 1, 0, 0};
  return Walk{width, height, inPad, outPad};
}

// The buffers of an interleaved match, as every kind of world walks them.
// Without a destination map the results go back into the source buffer, row
// for row (a 4-to-3 world packs each row's 3-byte results from the row's
// first byte on, so the output skips the source's padding after each row); a
// 3-to-4 world has no room and writes nothing. With a destination map its
// rows are `rowBytes` apart. Calls walkBuffers(io, walk) when there is
// anything to match.
template <int In, int Out, typename WalkBuffers>
inline void WalkPixelMaps(const void *srcMap, const void *dstMap,
                          WalkBuffers walkBuffers) {
  const PixelMap *src = static_cast<const PixelMap *>(srcMap);
  const PixelMap *dst = static_cast<const PixelMap *>(dstMap);
  if (!dst && In == 3 && Out == 4) return;
  const int64_t width = src->width;
  const int64_t height = src->height;
  if (width <= 0 || height <= 0) return;
  InterleavedIo<In, Out> io{src->baseAddr, src->baseAddr};
  // The entry point has checked that each row fits in `rowBytes`, so the
  // paddings lie in 0 .. INT32_MAX whatever the width of ptrdiff_t.
  const ptrdiff_t inPad =
      static_cast<ptrdiff_t>(int64_t{src->rowBytes} - width * In);
  ptrdiff_t outPad = inPad;
  if (dst) {
    io.out = dst->baseAddr;
    outPad = static_cast<ptrdiff_t>(int64_t{dst->rowBytes} - width * Out);
  }
  walkBuffers(io, WalkOf(width, height, inPad, outPad));
}

// The buffers of a planar match. Without a destination map output channel j
// overwrites source plane j at its own pixel; a 4-to-3 world leaves plane 3
// as it was.
template <int In, int Out, typename WalkBuffers>
inline void WalkPlaneMaps(const void *srcMap, const void *dstMap,
                          WalkBuffers walkBuffers) {
  const PlaneMap *src = static_cast<const PlaneMap *>(srcMap);
  const PlaneMap *dst = static_cast<const PlaneMap *>(dstMap);
  if (!dst && In == 3 && Out == 4) return;
  const int64_t width = src->width;
  const int64_t height = src->height;
  if (width <= 0 || height <= 0) return;
  const PlaneMap *target = dst ? dst : src;
  PlanarIo<In, Out> io;
  for (int k = 0; k < In; ++k) io.in[k] = src->planeAddr[k];
  for (int j = 0; j < Out; ++j) io.out[j] = target->planeAddr[j];
  const ptrdiff_t inPad =
      static_cast<ptrdiff_t>(int64_t{src->rowBytes} - width);
  const ptrdiff_t outPad =
      static_cast<ptrdiff_t>(int64_t{target->rowBytes} - width);
  walkBuffers(io, WalkOf(width, height, inPad, outPad));
}

}  // namespace kernel_body

#endif  // TCM_MATCH_KERNEL_BODY_H
