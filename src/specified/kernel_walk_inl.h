// The specified world's matching kernels: one buffer walk over one per-pixel
// routine, instantiated for the channel counts, the input precision and
// interleaved or planar access.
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
// looked up by the raw byte (core/color_world.h, Curve16Tables).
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
      const uint32_t key = buffer_walk::PackKey<In>(raw);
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
      const uint32_t key = buffer_walk::PackKey<In>(inVal);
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
               const buffer_walk::Walk &walk) {
  uint64_t saveVal = buffer_walk::kNoPreviousPixel;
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

// Every pixel in address order, a batch at a time, keyed on raw bytes
// (core/buffer_walk.h).
template <int In, int Out, bool Curve16, typename Io>
void WalkBatchedRaw(const kernel_body::WorldTables &tables,
                    const PixelTables &p, Io io,
                    const buffer_walk::Walk &walk) {
  // A local copy: its pointers stay in registers, where stores through the
  // byte pointers would otherwise make the compiler reload them every pixel.
  const kernel_body::WorldTables t = tables;
  buffer_walk::WalkBatches<In>(io, walk, [&t, &p](uint32_t key, uint8_t *out) {
    InterpolateRaw<In, Out, Curve16>(t, p, key, out);
  });
}

// A call of fewer pixels than this takes the plain walk: preparing the
// tables costs about as much as matching a few hundred pixels.
constexpr int64_t kBatchedMinPixels = 2048;

template <int In, int Out, bool Curve16, typename Io>
void WalkPixels(const kernel_body::WorldTables &t, Io io,
                const buffer_walk::Walk &walk) {
  if (walk.pixelsPerRun * walk.runs >= kBatchedMinPixels) {
    PixelTables p;
    PreparePixelTables<In, Curve16>(t, &p);
    WalkBatchedRaw<In, Out, Curve16>(t, p, io, walk);
    return;
  }
  WalkPlain<In, Out, Curve16>(t, io, walk);
}
#else
template <int In, int Out, bool Curve16, typename Io>
void WalkPixels(const kernel_body::WorldTables &t, Io io,
                const buffer_walk::Walk &walk) {
  WalkPlain<In, Out, Curve16>(t, io, walk);
}
#endif

// Interleaved and planar kernels (the buffers as kernel_body.h's
// WalkPixelMaps and WalkPlaneMaps walk them).
template <int In, int Out, bool Curve16>
void MatchPixel(const ColorWorld *world, const void *srcMap,
                const void *dstMap) {
  buffer_walk::WalkPixelMaps<In, Out>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        WalkPixels<In, Out, Curve16>(kernel_body::TablesOf(world, Curve16), io,
                                     walk);
      });
}

template <int In, int Out, bool Curve16>
void MatchPlane(const ColorWorld *world, const void *srcMap,
                const void *dstMap) {
  buffer_walk::WalkPlaneMaps<In, Out>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        WalkPixels<In, Out, Curve16>(kernel_body::TablesOf(world, Curve16), io,
                                     walk);
      });
}

// Indexed by kernel code (core/kernel_codes.h), up to the precise ones.
constexpr KernelFunc kKernelTable[kMatchPixel3To3Precise] = {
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
