// The ten matching kernels: one buffer walk over one per-pixel routine,
// instantiated for the channel counts, the input precision and interleaved or
// planar access.
//
// No include guard: kernels.cpp includes this file once per instruction set,
// each time inside a namespace of its own and, for a SIMD set, inside a
// region compiled for that set. Define TCM_KERNEL_SSE41 before including it
// to take the interpolation from kernel_sse41.h; otherwise it is the scalar
// one. The includer provides kernel_body.h (and the SIMD header).

template <int In, int Out, bool Curve16>
inline void InterpolateCell(const kernel_body::WorldTables &t,
                            const uint8_t *inVal, const int32_t *w,
                            uint8_t *outVal) {
#if defined(TCM_KERNEL_SSE41)
  kernel_sse41::Interpolate<In, Out, Curve16>(t, inVal, w, outVal);
#else
  kernel_body::ScalarInterpolate<In, Out, Curve16>(t, inVal, w, outVal);
#endif
}

// Every pixel in address order. The previous pixel's key and result carry
// over from the end of one row to the start of the next.
//
// 8-bit path: the key is the shaped values (inTables), which are also the
// grid coordinates; weights from weightTable. 16-bit path: the key is the raw
// pixel, the grid coordinate is inVal16 / 257 and the weight weight16, both
// looked up by the raw byte (world/color_world.h, Curve16Tables).
template <int In, int Out, bool Curve16, typename Io>
void WalkPixels(const kernel_body::WorldTables &t, Io io,
                const kernel_body::Walk &walk) {
  uint64_t saveVal = kernel_body::kNoPreviousPixel;
  uint8_t outVal[4] = {0, 0, 0, 0};
  for (int64_t run = 0; run < walk.runs; ++run) {
    if (run > 0) SkipPadding(io, walk.inPad, walk.outPad);
    for (int64_t n = 0; n < walk.pixelsPerRun; ++n) {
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
  }
}

// Interleaved kernels. Without a destination map the results go back into
// the source buffer, row for row (a 4-to-3 world packs each row's 3-byte
// results from the row's first byte on, so the output skips the source's
// padding after each row); a 3-to-4 world has no room and writes nothing.
// With a destination map its rows are `rowBytes` apart.
template <int In, int Out, bool Curve16>
void MatchPixel(const ColorWorld *world, const void *srcMap,
                const void *dstMap) {
  const PixelMap *src = static_cast<const PixelMap *>(srcMap);
  const PixelMap *dst = static_cast<const PixelMap *>(dstMap);
  if (!dst && In == 3 && Out == 4) return;
  const int64_t width = src->width;
  const int64_t height = src->height;
  if (width <= 0 || height <= 0) return;
  kernel_body::InterleavedIo<In, Out> io{src->baseAddr, src->baseAddr};
  // The entry point has checked that each row fits in `rowBytes`, so the
  // paddings lie in 0 .. INT32_MAX whatever the width of ptrdiff_t.
  const ptrdiff_t inPad =
      static_cast<ptrdiff_t>(int64_t{src->rowBytes} - width * In);
  ptrdiff_t outPad = inPad;
  if (dst) {
    io.out = dst->baseAddr;
    outPad = static_cast<ptrdiff_t>(int64_t{dst->rowBytes} - width * Out);
  }
  WalkPixels<In, Out, Curve16>(
      kernel_body::TablesOf(world, Curve16), io,
      kernel_body::WalkOf(width, height, inPad, outPad));
}

// Planar kernels. Without a destination map output channel j overwrites
// source plane j at its own pixel; a 4-to-3 world leaves plane 3 as it was.
template <int In, int Out, bool Curve16>
void MatchPlane(const ColorWorld *world, const void *srcMap,
                const void *dstMap) {
  const PlaneMap *src = static_cast<const PlaneMap *>(srcMap);
  const PlaneMap *dst = static_cast<const PlaneMap *>(dstMap);
  if (!dst && In == 3 && Out == 4) return;
  const int64_t width = src->width;
  const int64_t height = src->height;
  if (width <= 0 || height <= 0) return;
  const PlaneMap *target = dst ? dst : src;
  kernel_body::PlanarIo<In, Out> io;
  for (int k = 0; k < In; ++k) io.in[k] = src->planeAddr[k];
  for (int j = 0; j < Out; ++j) io.out[j] = target->planeAddr[j];
  const ptrdiff_t inPad =
      static_cast<ptrdiff_t>(int64_t{src->rowBytes} - width);
  const ptrdiff_t outPad =
      static_cast<ptrdiff_t>(int64_t{target->rowBytes} - width);
  WalkPixels<In, Out, Curve16>(
      kernel_body::TablesOf(world, Curve16), io,
      kernel_body::WalkOf(width, height, inPad, outPad));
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
