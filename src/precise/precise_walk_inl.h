// The precise kernels: one buffer walk over one per-pixel routine,
// instantiated for the channel counts and interleaved or planar access, the
// per-channel worlds' walk, instantiated for a lookup and a copy and for
// interleaved or planar access, and the curves-matrix-curves worlds' cell in
// the batched walk, interleaved or planar.
//
// No include guard: precise_kernels.cpp includes this file once per
// instruction set, each time inside a namespace of its own and, for a SIMD
// set, inside a region compiled for that set. Define TCM_PRECISE_SSE41
// before including it to take the SSE4.1 cell interpolation; otherwise it is
// the scalar one. The includer provides core/buffer_walk.h, precise_body.h,
// precise_channel_walk.h, precise_matrix_body.h (and the SIMD header).

// One pixel's results from the cell tables and the raw pixel bytes in
// `key`, through the output tables; with IdentityOut (output tables that are
// the identity, so the same bytes) without them. With Grey (three inputs, an
// active grey axis) a pixel of three equal bytes takes the axis's result.
template <int In, int Out, bool IdentityOut, bool Grey>
TCM_ALWAYS_INLINE void PreciseCell(const uint8_t *grid,
                                   const PreciseCellTables &cells,
                                   const uint8_t (*outTables)[256],
                                   const PreciseGreyAxis &grey, uint32_t key,
                                   uint8_t *outVal) {
  if constexpr (Grey) {
    if (key == (key & 0xFFu) * 0x010101u) {
      std::memcpy(outVal, grey.out[key & 0xFFu], Out);
      return;
    }
  }
  int32_t w[4];
  ptrdiff_t base = 0;
  for (int k = 0; k < In; ++k) {
    const uint32_t e = cells.entry[k][(key >> (8 * k)) & 0xFF];
    base += static_cast<ptrdiff_t>(e >> kPreciseWeightBits);
    w[k] = static_cast<int32_t>(e & kPreciseWeightMask);
  }
  const uint8_t *cell = grid + base;
  constexpr int x = In - 3;  // the first tetrahedral axis
  constexpr ptrdiff_t corner = precise_body::kCorner<In, Out>;
#if defined(TCM_PRECISE_SSE41)
  using Paths = precise_body::TetraPaths<In, Out>;
  const int order = precise_body::TetraOrder(w[x], w[x + 1], w[x + 2]);
  const ptrdiff_t p1 = Paths::p1[order], p2 = Paths::p2[order];
  const __m128i factors =
      precise_sse41::Factors(order, w[x], w[x + 1], w[x + 2]);
  __m128i levels;
  if constexpr (In == 3) {
    levels = precise_sse41::Levels3(
        precise_sse41::TetraSum(cell, p1, p2, corner, factors));
  } else {
    constexpr ptrdiff_t s0 = PreciseStride(4, Out, 0);
    levels = precise_sse41::Levels4(
        precise_sse41::TetraSum(cell, p1, p2, corner, factors),
        precise_sse41::TetraSum(cell + s0, p1, p2, corner, factors), w[0]);
  }
  // Each level (0..255) is the low byte of its lane.
  if constexpr (IdentityOut) {
    precise_sse41::StoreLowBytes(levels, outVal);
  } else {
    outVal[0] = outTables[0][_mm_extract_epi8(levels, 0)];
    outVal[1] = outTables[1][_mm_extract_epi8(levels, 4)];
    outVal[2] = outTables[2][_mm_extract_epi8(levels, 8)];
    if constexpr (Out == 4)
      outVal[3] = outTables[3][_mm_extract_epi8(levels, 12)];
  }
#else
  const precise_body::Tetra t =
      precise_body::TetraOf<In, Out>(w[x], w[x + 1], w[x + 2]);
  for (int j = 0; j < Out; ++j) {
    uint32_t level;
    if constexpr (In == 3) {
      level = PreciseLevel3(precise_body::TetraSum(cell + 2 * j, t, corner));
    } else {
      constexpr ptrdiff_t s0 = PreciseStride(4, Out, 0);
      level = precise_body::Level4(
          precise_body::TetraSum(cell + 2 * j, t, corner),
          precise_body::TetraSum(cell + s0 + 2 * j, t, corner), w[0]);
    }
    outVal[j] =
        IdentityOut ? static_cast<uint8_t>(level) : outTables[j][level & 0xFF];
  }
#endif
}

#if defined(TCM_PRECISE_SSE41)
// The same results from the lanes' sum (precise_sse41.h's LaneTables).
template <int In, int Out, bool IdentityOut, bool Grey>
TCM_ALWAYS_INLINE void PreciseLaneCell(const uint8_t *grid,
                                       const precise_sse41::LaneTables &lanes,
                                       const uint8_t (*outTables)[256],
                                       const PreciseGreyAxis &grey,
                                       uint32_t key, uint8_t *outVal) {
  if constexpr (Grey) {
    if (key == (key & 0xFFu) * 0x010101u) {
      std::memcpy(outVal, grey.out[key & 0xFFu], Out);
      return;
    }
  }
  const __m128i levels = precise_sse41::LaneLevels<In, Out>(
      grid, lanes, precise_sse41::LaneSum<In>(lanes, key));
  if constexpr (IdentityOut) {
    precise_sse41::StoreLowBytes(levels, outVal);
  } else {
    outVal[0] = outTables[0][_mm_extract_epi8(levels, 0)];
    outVal[1] = outTables[1][_mm_extract_epi8(levels, 4)];
    outVal[2] = outTables[2][_mm_extract_epi8(levels, 8)];
    if constexpr (Out == 4)
      outVal[3] = outTables[3][_mm_extract_epi8(levels, 12)];
  }
}

// A call of fewer pixels than this takes the cell tables as they are:
// preparing the lane tables costs about as much as a few hundred pixels.
constexpr int64_t kLaneMinPixels = 2048;
#endif

// Every pixel in address order, a batch at a time, keyed on raw bytes
// (core/buffer_walk.h).
template <int In, int Out, bool IdentityOut, bool Grey, typename Io>
void PreciseWalk(const ColorWorld *world, Io io,
                 const buffer_walk::Walk &walk) {
  const uint8_t *grid = WorldGrid(world);
  const PreciseCellTables &cells = *WorldCellTables(world);
  const PreciseGreyAxis &grey = *WorldGreyAxis(world);
  const uint8_t(*outTables)[256] = world->outTables;
#if defined(TCM_PRECISE_SSE41)
  if (walk.pixelsPerRun * walk.runs >= kLaneMinPixels) {
    precise_sse41::LaneTables lanes;
    precise_sse41::PrepareLaneTables<In, Out>(cells, &lanes);
    buffer_walk::WalkBatches<In, true>(
        io, walk, [grid, &lanes, outTables, &grey](uint32_t key, uint8_t *out) {
          PreciseLaneCell<In, Out, IdentityOut, Grey>(grid, lanes, outTables,
                                                      grey, key, out);
        });
    return;
  }
#endif
  buffer_walk::WalkBatches<In>(
      io, walk, [grid, &cells, outTables, &grey](uint32_t key, uint8_t *out) {
        PreciseCell<In, Out, IdentityOut, Grey>(grid, cells, outTables, grey,
                                                key, out);
      });
}

// Whether the output tables are the identity (no output tone curves).
template <int Out>
bool identityOut(const ColorWorld *world) {
  for (int j = 0; j < Out; ++j)
    for (int u = 0; u < 256; ++u)
      if (world->outTables[j][u] != u) return false;
  return true;
}

template <int In, int Out, typename Io>
void PreciseWalkEither(const ColorWorld *world, Io io,
                       const buffer_walk::Walk &walk) {
  const bool grey = In == 3 && WorldGreyAxis(world)->active != 0;
  if (identityOut<Out>(world)) {
    if (grey)
      PreciseWalk<In, Out, true, In == 3>(world, io, walk);
    else
      PreciseWalk<In, Out, true, false>(world, io, walk);
  } else {
    if (grey)
      PreciseWalk<In, Out, false, In == 3>(world, io, walk);
    else
      PreciseWalk<In, Out, false, false>(world, io, walk);
  }
}

// Interleaved and planar kernels, with the buffers and in-place rules of
// the other worlds' kernels (kernel_body.h's WalkPixelMaps and
// WalkPlaneMaps).
template <int In, int Out>
void MatchPixelPrecise(const ColorWorld *world, const void *srcMap,
                       const void *dstMap) {
  buffer_walk::WalkPixelMaps<In, Out>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseWalkEither<In, Out>(world, io, walk);
      });
}

template <int In, int Out>
void MatchPlanePrecise(const ColorWorld *world, const void *srcMap,
                       const void *dstMap) {
  buffer_walk::WalkPlaneMaps<In, Out>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseWalkEither<In, Out>(world, io, walk);
      });
}

// Per-channel worlds: precise_channel_walk.h over their 8-bit tables.
template <bool Copy, typename Io>
void PreciseChannelWalk(const ColorWorld *world, Io io,
                        const buffer_walk::Walk &walk) {
  PreciseChannelRuns<Copy, uint8_t>(Copy ? nullptr : WorldChannelTables(world),
                                    io, walk);
}

template <bool Copy>
void MatchPixelPreciseChannels(const ColorWorld *world, const void *srcMap,
                               const void *dstMap) {
  buffer_walk::WalkPixelMaps<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseChannelWalk<Copy>(world, io, walk);
      });
}

template <bool Copy>
void MatchPlanePreciseChannels(const ColorWorld *world, const void *srcMap,
                               const void *dstMap) {
  buffer_walk::WalkPlaneMaps<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseChannelWalk<Copy>(world, io, walk);
      });
}

// Curves-matrix-curves worlds: each output channel's linear value is the
// sum of its input channels' table entries, then its output table's entry
// (precise_matrix_body.h). Every pixel is computed: on photographs the test
// for a repeated pixel (the batched walk's) costs more than the few table
// reads it saves. Every pixel but a run's last is read with one wide load
// and, into a separate buffer, written with one wide store
// (core/buffer_walk.h). The index's
// constants are read once, before the byte stores, which could alias them.
#if !defined(TCM_PRECISE_SSE41)
TCM_ALWAYS_INLINE void PreciseMatrixCell(const PreciseMatrixTables *t,
                                         uint32_t key, uint8_t *out) {
  const int32_t *r = t->in[0][key & 0xFF];
  const int32_t *g = t->in[1][(key >> 8) & 0xFF];
  const int32_t *b = t->in[2][key >> 16];
  for (int j = 0; j < 3; ++j)
    out[j] = precise_matrix::Level(*t, j, r[j] + g[j] + b[j]);
}
#endif

// Whether results may be written with wide stores: into a separate
// interleaved buffer (in place a wide store would reach the next pixel's
// bytes before they are read; planar stores are bytes anyway).
inline bool wideStores(const buffer_walk::InterleavedIo<3, 3> &io) {
  return io.out != io.in;
}
inline bool wideStores(const buffer_walk::PlanarIo<3, 3> &) { return false; }

template <bool Wide, typename Io, typename Cell>
TCM_ALWAYS_INLINE void matrixRuns(Io io, const buffer_walk::Walk &walk,
                                  Cell cell) {
  for (int64_t run = 0; run < walk.runs; ++run) {
    if (run > 0) SkipPadding(io, walk.inPad, walk.outPad);
    uint8_t out[4];
    for (int64_t i = 0; i + 1 < walk.pixelsPerRun; ++i) {
      cell(ReadKeyWide(io), out);
      if constexpr (Wide)
        WritePixelWide(io, out);
      else
        WritePixel(io, out);
    }
    cell(buffer_walk::ReadRawKey<3>(io), out);
    WritePixel(io, out);
  }
}

template <typename Io>
void PreciseMatrixWalk(const ColorWorld *world, Io io,
                       const buffer_walk::Walk &walk) {
  const PreciseMatrixTables *t = WorldMatrixTables(world);
#if defined(TCM_PRECISE_SSE41)
  const precise_sse41::MatrixIndex index = precise_sse41::MatrixIndexOf(*t);
  auto cell = [t, index](uint32_t key, uint8_t *out) {
    // Byte offsets from one base, so that each channel's table is a
    // displacement.
    auto entry = [t](int c, uint32_t r) {
      return reinterpret_cast<const int32_t *>(
          reinterpret_cast<const char *>(t->in[c]) + size_t{r} * 16);
    };
    precise_sse41::MatrixLevels(*t, index, entry(0, key & 0xFF),
                                entry(1, (key >> 8) & 0xFF),
                                entry(2, key >> 16), out);
  };
#else
  auto cell = [t](uint32_t key, uint8_t *out) {
    PreciseMatrixCell(t, key, out);
  };
#endif
  if (wideStores(io))
    matrixRuns<true>(io, walk, cell);
  else
    matrixRuns<false>(io, walk, cell);
}

void MatchPixelPreciseMatrix(const ColorWorld *world, const void *srcMap,
                             const void *dstMap) {
  buffer_walk::WalkPixelMaps<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseMatrixWalk(world, io, walk);
      });
}

void MatchPlanePreciseMatrix(const ColorWorld *world, const void *srcMap,
                             const void *dstMap) {
  buffer_walk::WalkPlaneMaps<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseMatrixWalk(world, io, walk);
      });
}

// Indexed by code - kMatchPixel3To3Precise (core/kernel_codes.h).
constexpr KernelFunc kPreciseKernelTable[kMatchPlane3To3PreciseMatrix -
                                         kMatchPixel3To3Precise + 1] = {
    &MatchPixelPrecise<3, 3>,          &MatchPixelPrecise<3, 4>,
    &MatchPixelPrecise<4, 3>,          &MatchPixelPrecise<4, 4>,
    &MatchPlanePrecise<3, 3>,          &MatchPlanePrecise<3, 4>,
    &MatchPlanePrecise<4, 3>,          &MatchPlanePrecise<4, 4>,
    &MatchPixelPreciseChannels<false>, &MatchPixelPreciseChannels<true>,
    &MatchPlanePreciseChannels<false>, &MatchPlanePreciseChannels<true>,
    &MatchPixelPreciseMatrix,          &MatchPlanePreciseMatrix,
};
