// The eight precise kernels: one buffer walk over one per-pixel routine,
// instantiated for the channel counts and interleaved or planar access.
//
// No include guard: precise_kernels.cpp includes this file once per
// instruction set, each time inside a namespace of its own and, for a SIMD
// set, inside a region compiled for that set. Define TCM_PRECISE_SSE41
// before including it to take the SSE4.1 cell interpolation; otherwise it is
// the scalar one. The includer provides kernel_body.h, precise_body.h (and
// the SIMD header).

// One pixel's output values (pixel values before the output tables) from
// the cell tables and the raw pixel bytes in `key`.
template <int In, int Out>
TCM_ALWAYS_INLINE void PreciseValues(const uint8_t *grid,
                                     const PreciseCellTables &cells,
                                     uint32_t key, uint32_t *level) {
  int32_t w[4];
  ptrdiff_t base = 0;
  for (int k = 0; k < In; ++k) {
    const uint32_t r = (key >> (8 * k)) & 0xFF;
    base += cells.offset[k][r];
    w[k] = cells.weight[k][r];
  }
  const uint8_t *cell = grid + base;
  constexpr int kFirstTetraAxis = In - 3;
  const precise_body::Tetra t = precise_body::TetraOf<In, Out>(
      w[kFirstTetraAxis], w[kFirstTetraAxis + 1], w[kFirstTetraAxis + 2]);
  constexpr ptrdiff_t s111 = precise_body::kCorner<In, Out>;
#if defined(TCM_PRECISE_SSE41)
  if constexpr (In == 3) {
    precise_sse41::Levels3(precise_sse41::TetraSum(cell, t, s111), level);
  } else {
    constexpr ptrdiff_t s0 = PreciseStride(4, Out, 0);
    precise_sse41::Levels4(precise_sse41::TetraSum(cell, t, s111),
                           precise_sse41::TetraSum(cell + s0, t, s111), w[0],
                           level);
  }
#else
  if constexpr (In == 3) {
    for (int j = 0; j < Out; ++j)
      level[j] =
          precise_body::Level3(precise_body::TetraSum(cell + 2 * j, t, s111));
  } else {
    constexpr ptrdiff_t s0 = PreciseStride(4, Out, 0);
    for (int j = 0; j < Out; ++j)
      level[j] = precise_body::Level4(
          precise_body::TetraSum(cell + 2 * j, t, s111),
          precise_body::TetraSum(cell + s0 + 2 * j, t, s111), w[0]);
  }
#endif
}

// Every pixel in address order, run after run. A pixel whose raw bytes repeat
// the previous pixel's reuses its result, also across runs.
template <int In, int Out, typename Io>
void PreciseWalk(const ColorWorld *world, Io io,
                 const kernel_body::Walk &walk) {
  const uint8_t *grid = WorldGrid(world);
  const PreciseCellTables &cells = *WorldCellTables(world);
  const uint8_t(*outTables)[256] = world->outTables;
  uint64_t lastKey = kernel_body::kNoPreviousPixel;
  uint8_t outVal[4] = {0, 0, 0, 0};
  for (int64_t run = 0; run < walk.runs; ++run) {
    if (run > 0) SkipPadding(io, walk.inPad, walk.outPad);
    for (int64_t n = 0; n < walk.pixelsPerRun; ++n) {
      uint8_t raw[4] = {0, 0, 0, 0};
      ReadPixel(io, raw);
      const uint32_t key = kernel_body::PackKey<In>(raw);
      if (key != lastKey) {
        uint32_t level[4];
        PreciseValues<In, Out>(grid, cells, key, level);
        for (int j = 0; j < Out; ++j) outVal[j] = outTables[j][level[j] & 0xFF];
        lastKey = key;
      }
      WritePixel(io, outVal);
    }
  }
}

// Interleaved kernels, with the in-place rules of the other worlds' kernels:
// without a destination map the results go back into the source rows (a
// 4-to-3 world packs them from each row's first byte; a 3-to-4 world writes
// nothing).
template <int In, int Out>
void MatchPixelPrecise(const ColorWorld *world, const void *srcMap,
                       const void *dstMap) {
  const PixelMap *src = static_cast<const PixelMap *>(srcMap);
  const PixelMap *dst = static_cast<const PixelMap *>(dstMap);
  if (!dst && In == 3 && Out == 4) return;
  const int64_t width = src->width;
  const int64_t height = src->height;
  if (width <= 0 || height <= 0) return;
  kernel_body::InterleavedIo<In, Out> io{src->baseAddr, src->baseAddr};
  const ptrdiff_t inPad =
      static_cast<ptrdiff_t>(int64_t{src->rowBytes} - width * In);
  ptrdiff_t outPad = inPad;
  if (dst) {
    io.out = dst->baseAddr;
    outPad = static_cast<ptrdiff_t>(int64_t{dst->rowBytes} - width * Out);
  }
  PreciseWalk<In, Out>(world, io,
                       kernel_body::WalkOf(width, height, inPad, outPad));
}

// Planar kernels: without a destination map output channel j overwrites
// source plane j; a 4-to-3 world leaves plane 3 as it was.
template <int In, int Out>
void MatchPlanePrecise(const ColorWorld *world, const void *srcMap,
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
  PreciseWalk<In, Out>(world, io,
                       kernel_body::WalkOf(width, height, inPad, outPad));
}

// Indexed by code - kPreciseKernelFirst (match/precise_kernels.h).
constexpr KernelFunc
    kPreciseKernelTable[kPreciseKernelEnd - kPreciseKernelFirst] = {
        &MatchPixelPrecise<3, 3>, &MatchPixelPrecise<3, 4>,
        &MatchPixelPrecise<4, 3>, &MatchPixelPrecise<4, 4>,
        &MatchPlanePrecise<3, 3>, &MatchPlanePrecise<3, 4>,
        &MatchPlanePrecise<4, 3>, &MatchPlanePrecise<4, 4>,
};
