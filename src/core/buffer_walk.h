// How every kind of colour world walks pixel data: the interleaved and planar
// buffer positions, the runs a map is walked in, the cache key of a pixel,
// and the batched walk that both kinds of world run their cell
// interpolation in. The per-pixel arithmetic is each kind's own
// (specified/kernel_body.h, precise/precise_body.h).
#ifndef TCM_CORE_BUFFER_WALK_H
#define TCM_CORE_BUFFER_WALK_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TarvelColorMatch.h"

// The per-cell interpolation is inlined into each walk even where the
// compiler would judge the walk too large for it.
#if defined(__GNUC__)
#define TCM_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TCM_ALWAYS_INLINE inline
#endif

namespace buffer_walk {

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

// Interleaved data: one position in each buffer, `In` bytes read and `Out`
// bytes written per pixel. In place the output position trails the input
// position (a 4-to-3 world packs its results), and every pixel is read before
// its result is written.
template <int In, int Out>
struct InterleavedIo {
  using Sample = uint8_t;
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
  using Sample = uint8_t;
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

template <int In, typename Io>
TCM_ALWAYS_INLINE uint32_t ReadRawKey(Io &io) {
  uint8_t raw[4] = {0, 0, 0, 0};
  ReadPixel(io, raw);
  return PackKey<In>(raw);
}

// A pixel's key read without touching the bytes after it (the last pixel of
// a run), for each kind of buffer; the 16-bit buffers have their own
// (core/buffer_walk16.h).
template <int In, int Out>
TCM_ALWAYS_INLINE uint32_t ReadKeyNarrow(InterleavedIo<In, Out> &io) {
  return ReadRawKey<In>(io);
}
template <int In, int Out>
TCM_ALWAYS_INLINE uint32_t ReadKeyNarrow(PlanarIo<In, Out> &io) {
  return ReadRawKey<In>(io);
}

// Pixels per batch of the batched walk.
constexpr int kBatch = 256;

// Every pixel in address order, run after run, a batch at a time, keyed on
// the raw pixel bytes. `cell(key, out)` writes the result of the pixel whose
// bytes are `key` (PackKey; for 16-bit buffers a 64-bit key) to out[0..3], in
// the buffer's samples (Io::Sample); a pixel's result depends on its key
// alone.
//
// A batch that follows one with many repeats is listed: the first pass reads
// the batch's pixels and lists each key that differs from its predecessor's
// (a repeated key overwrites the free slot and does not advance the list),
// the second calls `cell` for the listed keys one after the other, so that
// the reads of several cells are in flight at once, the third writes each
// pixel the result of the last listed key at or before it. A batch that
// follows one with few repeats is walked pixel by pixel, where the test of
// the previous key predicts well and costs less than the three passes. The
// previous pixel's key and result carry over batches, both ways of walking
// and row ends.
//
// Every pixel but a run's last is read with one wide load (ReadKeyWide) and,
// in a listed batch, written with one wide store but the batch's last. A
// listed batch is read in full before any of it is written, which is safe in
// place: a pixel's result never lands beyond its own input bytes.
template <int In, typename Io, typename Cell>
TCM_ALWAYS_INLINE void WalkBatches(Io io, const Walk &walk, Cell cell) {
  // Fewer repeats than this in a batch: walk the next one pixel by pixel.
  constexpr int kFewRepeats = kBatch / 8;
  // No pixel yet: a key the first pixel's cannot equal, its complement. So
  // an 8-bit key fits one 32-bit register, also on 32-bit x86.
  using Key = decltype(ReadKeyNarrow(io));
  using Sample = typename Io::Sample;
  Io first = io;
  Key lastKey = static_cast<Key>(~ReadKeyNarrow(first));
  Sample lastVal[4] = {0, 0, 0, 0};
  bool listing = true;
  Key keys[kBatch];
  uint16_t slot[kBatch];  // results[slot[i]] is pixel i's result
  Sample results[kBatch + 1][4];
  for (int64_t run = 0; run < walk.runs; ++run) {
    if (run > 0) SkipPadding(io, walk.inPad, walk.outPad);
    for (int64_t left = walk.pixelsPerRun; left > 0; left -= kBatch) {
      const int n = left < kBatch ? static_cast<int>(left) : kBatch;
      // The run's last pixel is read byte by byte, and the batch's last
      // result written so: nothing beyond them is touched.
      const int wide = left > n ? n : n - 1;
      int computed = 0;
      if (listing) {
        for (int j = 0; j < 4; ++j) results[0][j] = lastVal[j];
        Key previous = lastKey;
        for (int i = 0; i < n; ++i) {
          const Key key = i < wide ? ReadKeyWide(io) : ReadKeyNarrow(io);
          keys[computed] = key;
          computed += key != previous;
          previous = key;
          slot[i] = static_cast<uint16_t>(computed);
        }
        // List entry m's result goes to results[m + 1].
        for (int m = 0; m < computed; ++m) cell(keys[m], results[m + 1]);
        for (int i = 0; i < n - 1; ++i) WritePixelWide(io, results[slot[i]]);
        WritePixel(io, results[slot[n - 1]]);
        lastKey = previous;
        for (int j = 0; j < 4; ++j) lastVal[j] = results[computed][j];
      } else {
        // Locals, which the byte stores cannot alias.
        Io local = io;
        Key previous = lastKey;
        Sample outVal[4];
        for (int j = 0; j < 4; ++j) outVal[j] = lastVal[j];
        for (int i = 0; i < n; ++i) {
          const Key key = i < wide ? ReadKeyWide(local) : ReadKeyNarrow(local);
          if (key != previous) {
            cell(key, outVal);
            previous = key;
            ++computed;
          }
          WritePixel(local, outVal);
        }
        io = local;
        lastKey = previous;
        for (int j = 0; j < 4; ++j) lastVal[j] = outVal[j];
      }
      listing = n - computed >= kFewRepeats;
    }
  }
}

}  // namespace buffer_walk

#endif  // TCM_CORE_BUFFER_WALK_H
