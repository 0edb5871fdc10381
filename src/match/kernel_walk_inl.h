// The ten matching kernels: one buffer walk over one per-pixel routine,
// instantiated for the channel counts, the input precision and interleaved or
// planar access.
//
// No include guard: kernels.cpp includes this file once per instruction set,
// each time inside a namespace of its own and, for a SIMD set, inside a
// region compiled for that set. Define TCM_KERNEL_SSE41 before including it
// to take the interpolation from kernel_sse41.h and walk large calls a batch
// at a time; otherwise it is the scalar interpolation and the plain walk. The
// includer provides kernel_body.h (and the SIMD header).

template <int In, int Out, bool Curve16>
TCM_ALWAYS_INLINE void InterpolateCell(const kernel_body::WorldTables &t,
                                       const uint8_t *inVal, const int32_t *w,
                                       uint8_t *outVal) {
#if defined(TCM_KERNEL_SSE41)
  kernel_sse41::Interpolate<In, Out, Curve16>(t, inVal, w, outVal);
#else
  kernel_body::ScalarInterpolate<In, Out, Curve16>(t, inVal, w, outVal);
#endif
}

// `count` pixels in address order, one at a time: the plain walk. The
// previous pixel's key and result (`lastKey`, `lastVal`) carry over from one
// call to the next, so from the end of one row to the start of the next.
//
// 8-bit path: the key is the shaped values (inTables), which are also the
// grid coordinates; weights from weightTable. 16-bit path: the key is the raw
// pixel, the grid coordinate is inVal16 / 257 and the weight weight16, both
// looked up by the raw byte (world/color_world.h, Curve16Tables).
template <int In, int Out, bool Curve16, typename Io>
inline void WalkOneByOne(const kernel_body::WorldTables &t, Io &position,
                         int64_t count, uint64_t &lastKey, uint8_t *lastVal) {
  // Locals, not the caller's variables: stores through the byte pointers
  // below could otherwise alias them and force a reload every pixel.
  Io io = position;
  uint64_t saveVal = lastKey;
  uint8_t outVal[4];
  for (int j = 0; j < 4; ++j) outVal[j] = lastVal[j];
  for (int64_t n = 0; n < count; ++n) {
    uint8_t raw[4] = {0, 0, 0, 0};
    ReadPixel(io, raw);
    uint8_t inVal[4] = {0, 0, 0, 0};
    int32_t w[4];
    if constexpr (Curve16) {
      const uint32_t key = kernel_body::PackKey<In>(raw);
      if (key != saveVal) {
        for (int k = 0; k < In; ++k) {
          const uint32_t v16 =
              static_cast<uint32_t>(t.curve16->inVal16[k][raw[k]]);
          inVal[k] = static_cast<uint8_t>(v16 / 257u);
          w[k] = t.curve16->weight16[k][raw[k]];
        }
        InterpolateCell<In, Out, true>(t, inVal, w, outVal);
        saveVal = key;
      }
    } else {
      for (int k = 0; k < In; ++k) inVal[k] = t.inTables[k][raw[k]];
      const uint32_t key = kernel_body::PackKey<In>(inVal);
      if (key != saveVal) {
        for (int k = 0; k < In; ++k) w[k] = t.weightTable[inVal[k]];
        InterpolateCell<In, Out, false>(t, inVal, w, outVal);
        saveVal = key;
      }
    }
    WritePixel(io, outVal);
  }
  position = io;
  lastKey = saveVal;
  for (int j = 0; j < 4; ++j) lastVal[j] = outVal[j];
}

// Every pixel in address order, run after run, one at a time.
template <int In, int Out, bool Curve16, typename Io>
void WalkPlain(const kernel_body::WorldTables &t, Io io,
               const kernel_body::Walk &walk) {
  uint64_t saveVal = kernel_body::kNoPreviousPixel;
  uint8_t outVal[4] = {0, 0, 0, 0};
  for (int64_t run = 0; run < walk.runs; ++run) {
    if (run > 0) SkipPadding(io, walk.inPad, walk.outPad);
    WalkOneByOne<In, Out, Curve16>(t, io, walk.pixelsPerRun, saveVal, outVal);
  }
}

#if defined(TCM_KERNEL_SSE41)
// What a pixel's raw bytes select, looked up once per call: for input channel
// k and raw byte r, the part of the cell offset along axis k and the weight,
// of the grid coordinate r takes (inTables[k][r] on the 8-bit path,
// inVal16[k][r] / 257 on the 16-bit path), the last axis's weight packed as
// the interpolation takes it. The sum of the parts is CellOffset. A pixel's
// result depends only on its raw bytes, so the cache of the previous pixel can
// be keyed on them: it then reuses a result only where the plain walk does too,
// or where the shaped values agree anyway.
struct PixelTables {
  int32_t offset[4][256];
  int32_t weight[4][256];
};

template <int In, bool Curve16>
void PreparePixelTables(const kernel_body::WorldTables &t, PixelTables *p) {
  for (int k = 0; k < In; ++k) {
    for (int r = 0; r < 256; ++r) {
      uint8_t v[4] = {0, 0, 0, 0};
      if constexpr (Curve16) {
        v[k] = static_cast<uint8_t>(
            static_cast<uint32_t>(t.curve16->inVal16[k][r]) / 257u);
        p->weight[k][r] = t.curve16->weight16[k][r];
      } else {
        v[k] = t.inTables[k][r];
        p->weight[k][r] = t.weightTable[v[k]];
      }
      p->offset[k][r] = static_cast<int32_t>(kernel_body::CellOffset<In>(v));
    }
  }
  // The last axis's weight goes in as the pair the interpolation multiplies.
  for (int r = 0; r < 256; ++r)
    p->weight[In - 1][r] = kernel_sse41::PackedWeightPair(p->weight[In - 1][r]);
}

template <int In, int Out, bool Curve16>
TCM_ALWAYS_INLINE void InterpolateRaw(const kernel_body::WorldTables &t,
                                      const PixelTables &p, uint32_t key,
                                      uint8_t *outVal) {
  int32_t w[4];
  ptrdiff_t cell = 0;
  for (int k = 0; k < In; ++k) {
    const uint8_t r = static_cast<uint8_t>(key >> (8 * k));
    cell += p.offset[k][r];
    w[k] = p.weight[k][r];
  }
  kernel_sse41::InterpolateAt<In, Out, Curve16, true>(t, t.grid + cell, w,
                                                      outVal);
}

template <int In, typename Io>
TCM_ALWAYS_INLINE uint32_t ReadRawKey(Io &io) {
  uint8_t raw[4] = {0, 0, 0, 0};
  ReadPixel(io, raw);
  return kernel_body::PackKey<In>(raw);
}

// The batched walks' cache of the previous pixel: its raw key and result.
// No pixel yet: a key the first pixel's cannot equal, its complement. So the
// key fits one 32-bit register, also on 32-bit x86.
struct BatchCache {
  uint32_t saveVal;
  uint8_t outVal[4];
};

constexpr int kBatch = 256;

// One batch of `n` pixels without a branch on the previous-pixel cache, for
// batches in which pixels often repeat their predecessor: the first pass
// reads the batch's pixels and keeps each key that differs from its
// predecessor's in a list (a repeated key overwrites the free slot and does
// not advance the list); the second interpolates the listed cells one after
// the other, so that the reads of several cells are in flight at once; the
// third writes each pixel the result of the last listed key at or before it.
// The batch is read in full before any of it is written, which is safe in
// place: a pixel's result never lands beyond its own input bytes. The first
// `wide` pixels are read with wide accesses and all but the last written so.
// Returns the number of results computed.
template <int In, int Out, bool Curve16, typename Io>
TCM_ALWAYS_INLINE int ListBatch(const kernel_body::WorldTables &t,
                                const PixelTables &p, Io &io, int n, int wide,
                                BatchCache &cache) {
  uint32_t keys[kBatch];
  uint16_t slot[kBatch];  // results[slot[i]] is pixel i's result
  uint8_t results[kBatch + 1][4];
  for (int j = 0; j < 4; ++j) results[0][j] = cache.outVal[j];
  uint32_t saveVal = cache.saveVal;
  int computed = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t key = i < wide ? ReadKeyWide(io) : ReadRawKey<In>(io);
    keys[computed] = key;
    computed += key != saveVal;
    saveVal = key;
    slot[i] = static_cast<uint16_t>(computed);
  }
  // List entry m's result goes to results[m + 1].
  for (int m = 0; m < computed; ++m)
    InterpolateRaw<In, Out, Curve16>(t, p, keys[m], results[m + 1]);
  for (int i = 0; i < n - 1; ++i) WritePixelWide(io, results[slot[i]]);
  WritePixel(io, results[slot[n - 1]]);
  cache.saveVal = saveVal;
  for (int j = 0; j < 4; ++j) cache.outVal[j] = results[computed][j];
  return computed;
}

// One batch of `n` pixels one at a time, for batches with few repeats, where
// the cache test predicts well and costs less than the three passes of
// ListBatch. Returns the number of results computed.
template <int In, int Out, bool Curve16, typename Io>
TCM_ALWAYS_INLINE int WalkBatchOneByOne(const kernel_body::WorldTables &t,
                                        const PixelTables &p, Io &io, int n,
                                        int wide, BatchCache &cache) {
  // Locals, which the byte stores cannot alias.
  Io local = io;
  uint32_t saveVal = cache.saveVal;
  uint8_t outVal[4];
  for (int j = 0; j < 4; ++j) outVal[j] = cache.outVal[j];
  int computed = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t key = i < wide ? ReadKeyWide(local) : ReadRawKey<In>(local);
    if (key != saveVal) {
      InterpolateRaw<In, Out, Curve16>(t, p, key, outVal);
      saveVal = key;
      ++computed;
    }
    WritePixel(local, outVal);
  }
  io = local;
  cache.saveVal = saveVal;
  for (int j = 0; j < 4; ++j) cache.outVal[j] = outVal[j];
  return computed;
}

// Every pixel in address order, a batch at a time, keyed on raw bytes: a
// batch that follows one with many repeats is listed (ListBatch), one that
// follows a batch with few is walked pixel by pixel (WalkBatchOneByOne). The
// cache carries over batches, both ways of walking and row ends.
template <int In, int Out, bool Curve16, typename Io>
void WalkBatches(const kernel_body::WorldTables &tables, const PixelTables &p,
                 Io io, const kernel_body::Walk &walk) {
  // A local copy: its pointers stay in registers, where stores through the
  // byte pointers would otherwise make the compiler reload them every pixel.
  const kernel_body::WorldTables t = tables;
  // Fewer repeats than this in a batch: walk the next one pixel by pixel.
  constexpr int kFewRepeats = kBatch / 8;
  Io first = io;
  BatchCache cache = {~ReadRawKey<In>(first), {0, 0, 0, 0}};
  bool listing = true;
  for (int64_t run = 0; run < walk.runs; ++run) {
    if (run > 0) SkipPadding(io, walk.inPad, walk.outPad);
    for (int64_t left = walk.pixelsPerRun; left > 0; left -= kBatch) {
      const int n = left < kBatch ? static_cast<int>(left) : kBatch;
      // The run's last pixel is read byte by byte, and the batch's last
      // result written so: nothing beyond them is touched.
      const int wide = left > n ? n : n - 1;
      const int computed =
          listing
              ? ListBatch<In, Out, Curve16>(t, p, io, n, wide, cache)
              : WalkBatchOneByOne<In, Out, Curve16>(t, p, io, n, wide, cache);
      listing = n - computed >= kFewRepeats;
    }
  }
}

// A call of fewer pixels than this takes the plain walk: preparing the
// tables costs about as much as matching a few hundred pixels.
constexpr int64_t kBatchedMinPixels = 2048;

template <int In, int Out, bool Curve16, typename Io>
void WalkPixels(const kernel_body::WorldTables &t, Io io,
                const kernel_body::Walk &walk) {
  if (walk.pixelsPerRun * walk.runs >= kBatchedMinPixels) {
    PixelTables p;
    PreparePixelTables<In, Curve16>(t, &p);
    WalkBatches<In, Out, Curve16>(t, p, io, walk);
    return;
  }
  WalkPlain<In, Out, Curve16>(t, io, walk);
}
#else
template <int In, int Out, bool Curve16, typename Io>
void WalkPixels(const kernel_body::WorldTables &t, Io io,
                const kernel_body::Walk &walk) {
  WalkPlain<In, Out, Curve16>(t, io, walk);
}
#endif

// Interleaved and planar kernels (the buffers as kernel_body.h's
// WalkPixelMaps and WalkPlaneMaps walk them).
template <int In, int Out, bool Curve16>
void MatchPixel(const ColorWorld *world, const void *srcMap,
                const void *dstMap) {
  kernel_body::WalkPixelMaps<In, Out>(
      srcMap, dstMap, [world](const auto &io, const kernel_body::Walk &walk) {
        WalkPixels<In, Out, Curve16>(kernel_body::TablesOf(world, Curve16), io,
                                     walk);
      });
}

template <int In, int Out, bool Curve16>
void MatchPlane(const ColorWorld *world, const void *srcMap,
                const void *dstMap) {
  kernel_body::WalkPlaneMaps<In, Out>(
      srcMap, dstMap, [world](const auto &io, const kernel_body::Walk &walk) {
        WalkPixels<In, Out, Curve16>(kernel_body::TablesOf(world, Curve16), io,
                                     walk);
      });
}

// Indexed by kernel code (match/kernels.h).
constexpr KernelFunc kKernelTable[kKernelCodeCount] = {
    nullptr,
    &MatchPixel<3, 3, false>,
    &MatchPixel<3, 3, true>,
    &MatchPixel<3, 4, false>,
    &MatchPixel<4, 3, false>,
    &MatchPixel<4, 4, false>,
    &MatchPlane<3, 3, false>,
    &MatchPlane<3, 3, true>,
    &MatchPlane<3, 4, false>,
    &MatchPlane<4, 3, false>,
    &MatchPlane<4, 4, false>,
};
