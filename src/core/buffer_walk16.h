// 16-bit pixel data (PixelMap16, PlaneMap16): the interleaved and planar
// buffer positions, with the operations of core/buffer_walk.h's 8-bit ones,
// so that the batched walk (WalkBatches) and the runs of a map serve both.
// A sample is two bytes in the host's order, read and written through
// memcpy (a host's buffer need not be aligned); positions are in bytes.
#ifndef TCM_CORE_BUFFER_WALK16_H
#define TCM_CORE_BUFFER_WALK16_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TarvelColorMatch.h"
#include "core/buffer_walk.h"

namespace buffer_walk {

constexpr int kSampleBytes = 2;

// The key of a 16-bit pixel: sample k in bits 16k .. 16k + 15.
template <int In>
inline uint64_t PackKey16(const uint16_t *v) {
  uint64_t key = 0;
  for (int k = 0; k < In; ++k) key |= uint64_t{v[k]} << (16 * k);
  return key;
}

inline uint16_t Sample16(uint64_t key, int k) {
  return static_cast<uint16_t>(key >> (16 * k));
}

template <int In, int Out>
struct InterleavedIo16 {
  using Sample = uint16_t;
  const uint8_t *in;
  uint8_t *out;
};

template <int In, int Out>
inline void ReadPixel(InterleavedIo16<In, Out> &io, uint16_t *raw) {
  std::memcpy(raw, io.in, size_t{kSampleBytes} * In);
  io.in += kSampleBytes * In;
}

template <int In, int Out>
inline void WritePixel(InterleavedIo16<In, Out> &io, const uint16_t *outVal) {
  std::memcpy(io.out, outVal, size_t{kSampleBytes} * Out);
  io.out += kSampleBytes * Out;
}

template <int In, int Out>
TCM_ALWAYS_INLINE uint64_t ReadKeyNarrow(InterleavedIo16<In, Out> &io) {
  uint16_t raw[4] = {0, 0, 0, 0};
  ReadPixel(io, raw);
  return PackKey16<In>(raw);
}

// As ReadKeyWide and WritePixelWide of 8-bit buffers: one eight-byte load and
// store for a pixel that is not the last of its run (three channels: the two
// bytes after the pixel are the next one's, read and not used, and written
// and then overwritten by the next result).
template <int In, int Out>
inline uint64_t ReadKeyWide(InterleavedIo16<In, Out> &io) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t v;
  std::memcpy(&v, io.in, 8);
  io.in += kSampleBytes * In;
  return In == 3 ? v & 0xFFFFFFFFFFFFull : v;
#else
  return ReadKeyNarrow(io);
#endif
}

template <int In, int Out>
inline void WritePixelWide(InterleavedIo16<In, Out> &io,
                           const uint16_t *outVal) {
  std::memcpy(io.out, outVal, 8);
  io.out += kSampleBytes * Out;
}

template <int In, int Out>
inline void SkipPadding(InterleavedIo16<In, Out> &io, ptrdiff_t inPad,
                        ptrdiff_t outPad) {
  io.in += inPad;
  io.out += outPad;
}

template <int In, int Out>
inline void CopyPixels(InterleavedIo16<In, Out> &io, int64_t n) {
  static_assert(In == Out, "a copy keeps the channel count");
  const size_t bytes = static_cast<size_t>(n) * kSampleBytes * In;
  if (io.out != io.in) std::memmove(io.out, io.in, bytes);
  io.in += bytes;
  io.out += bytes;
}

template <int In, int Out>
struct PlanarIo16 {
  using Sample = uint16_t;
  const uint8_t *in[In];
  uint8_t *out[Out];
};

template <int In, int Out>
inline void ReadPixel(PlanarIo16<In, Out> &io, uint16_t *raw) {
  for (int k = 0; k < In; ++k) {
    std::memcpy(&raw[k], io.in[k], kSampleBytes);
    io.in[k] += kSampleBytes;
  }
}

template <int In, int Out>
inline void WritePixel(PlanarIo16<In, Out> &io, const uint16_t *outVal) {
  for (int j = 0; j < Out; ++j) {
    std::memcpy(io.out[j], &outVal[j], kSampleBytes);
    io.out[j] += kSampleBytes;
  }
}

template <int In, int Out>
TCM_ALWAYS_INLINE uint64_t ReadKeyNarrow(PlanarIo16<In, Out> &io) {
  uint16_t raw[4] = {0, 0, 0, 0};
  ReadPixel(io, raw);
  return PackKey16<In>(raw);
}

template <int In, int Out>
inline uint64_t ReadKeyWide(PlanarIo16<In, Out> &io) {
  return ReadKeyNarrow(io);
}

template <int In, int Out>
inline void WritePixelWide(PlanarIo16<In, Out> &io, const uint16_t *outVal) {
  WritePixel(io, outVal);
}

template <int In, int Out>
inline void SkipPadding(PlanarIo16<In, Out> &io, ptrdiff_t inPad,
                        ptrdiff_t outPad) {
  for (int k = 0; k < In; ++k) io.in[k] += inPad;
  for (int j = 0; j < Out; ++j) io.out[j] += outPad;
}

template <int In, int Out>
inline void CopyPixels(PlanarIo16<In, Out> &io, int64_t n) {
  static_assert(In == Out, "a copy keeps the channel count");
  const size_t bytes = static_cast<size_t>(n) * kSampleBytes;
  for (int k = 0; k < In; ++k) {
    if (io.out[k] != io.in[k]) std::memmove(io.out[k], io.in[k], bytes);
    io.in[k] += bytes;
    io.out[k] += bytes;
  }
}

// The buffers of a 16-bit match, with WalkPixelMaps's and WalkPlaneMaps's
// rules (paddings in bytes).
template <int In, int Out, typename WalkBuffers>
inline void WalkPixelMaps16(const void *srcMap, const void *dstMap,
                            WalkBuffers walkBuffers) {
  const PixelMap16 *src = static_cast<const PixelMap16 *>(srcMap);
  const PixelMap16 *dst = static_cast<const PixelMap16 *>(dstMap);
  if (!dst && In == 3 && Out == 4) return;
  const int64_t width = src->width;
  const int64_t height = src->height;
  if (width <= 0 || height <= 0) return;
  uint8_t *base = reinterpret_cast<uint8_t *>(src->baseAddr);
  InterleavedIo16<In, Out> io{base, base};
  const ptrdiff_t inPad = static_cast<ptrdiff_t>(int64_t{src->rowBytes} -
                                                 width * kSampleBytes * In);
  ptrdiff_t outPad = inPad;
  if (dst) {
    io.out = reinterpret_cast<uint8_t *>(dst->baseAddr);
    outPad = static_cast<ptrdiff_t>(int64_t{dst->rowBytes} -
                                    width * kSampleBytes * Out);
  }
  walkBuffers(io, WalkOf(width, height, inPad, outPad));
}

template <int In, int Out, typename WalkBuffers>
inline void WalkPlaneMaps16(const void *srcMap, const void *dstMap,
                            WalkBuffers walkBuffers) {
  const PlaneMap16 *src = static_cast<const PlaneMap16 *>(srcMap);
  const PlaneMap16 *dst = static_cast<const PlaneMap16 *>(dstMap);
  if (!dst && In == 3 && Out == 4) return;
  const int64_t width = src->width;
  const int64_t height = src->height;
  if (width <= 0 || height <= 0) return;
  const PlaneMap16 *target = dst ? dst : src;
  PlanarIo16<In, Out> io;
  for (int k = 0; k < In; ++k)
    io.in[k] = reinterpret_cast<const uint8_t *>(src->planeAddr[k]);
  for (int j = 0; j < Out; ++j)
    io.out[j] = reinterpret_cast<uint8_t *>(target->planeAddr[j]);
  const ptrdiff_t inPad =
      static_cast<ptrdiff_t>(int64_t{src->rowBytes} - width * kSampleBytes);
  const ptrdiff_t outPad =
      static_cast<ptrdiff_t>(int64_t{target->rowBytes} - width * kSampleBytes);
  walkBuffers(io, WalkOf(width, height, inPad, outPad));
}

}  // namespace buffer_walk

#endif  // TCM_CORE_BUFFER_WALK16_H
