// The 16-bit precise kernels: the batched walk of core/buffer_walk.h over
// 16-bit buffers (core/buffer_walk16.h) and one per-pixel routine,
// instantiated for the channel counts and interleaved or planar access; and
// the per-channel worlds' walk over their 16-bit tables, a lookup or a copy;
// and the curves-matrix-curves worlds' cell in the batched walk. One kernel
// for each precise kernel code, in the order of the 8-bit ones.
//
// No include guard: precise_kernels16.cpp includes this file once per
// instruction set, each time inside a namespace of its own and, for a SIMD
// set, inside a region compiled for that set. Define TCM_PRECISE_SSE41 before
// including it to take the SSE4.1 interpolation; otherwise it is the scalar
// one. The includer provides core/buffer_walk16.h, core/precise_block16.h,
// precise_body.h, precise_body16.h, precise_channel_walk.h,
// precise_matrix_body16.h (and the SIMD headers).

// One pixel's 16-bit results from the raw samples in `key`: each sample
// through its input curve (PreciseCurve16; with IdentityIn, input tables that
// are the identity, as it is) to its cell and weight (PreciseCell16Of; with
// EvenNodes, PreciseEvenCell16Of), the tetrahedral sum of precise_body.h
// with weights in 1/16384, the destination values times 257 rounded half
// up, through the output curves (with IdentityOut, as they are).
template <int In, int Out, bool EvenNodes, bool IdentityIn, bool IdentityOut>
TCM_ALWAYS_INLINE void PreciseCell16(const uint8_t *grid,
                                     const PreciseAxes16 &axes,
                                     const uint8_t (*inTables)[256],
                                     const uint8_t (*outTables)[256],
                                     uint64_t key, uint16_t *outVal) {
  int32_t w[4];
  ptrdiff_t base = 0;
#pragma GCC unroll 4
  for (int k = 0; k < In; ++k) {
    uint32_t u = buffer_walk::Sample16(key, k);
    if constexpr (!IdentityIn) u = PreciseCurve16(inTables[k], u);
    if constexpr (EvenNodes) {
      int32_t n;
      w[k] = PreciseEvenCell16Of<PreciseGridPoints(In)>(u, &n);
      base += static_cast<ptrdiff_t>(n) * PreciseStride(In, Out, k);
    } else {
      ptrdiff_t offset;
      w[k] = PreciseCell16Of(axes.axis[k], u, &offset);
      base += offset;
    }
  }
  const uint8_t *cell = grid + base;
  constexpr int x = In - 3;  // the first tetrahedral axis
  constexpr ptrdiff_t corner = precise_body::kCorner<In, Out>;
#if defined(TCM_PRECISE_SSE41)
  using Paths = precise_body::TetraPaths<In, Out>;
  const int order = precise_body::TetraOrder(w[x], w[x + 1], w[x + 2]);
  const ptrdiff_t p1 = Paths::p1[order], p2 = Paths::p2[order];
  const __m128i factors = precise_sse41::Factors(
      order, w[x], w[x + 1], w[x + 2], kPrecise16FullWeight);
  __m128i levels;
  if constexpr (In == 3) {
    levels = precise_sse41_16::Levels16Of3(
        precise_sse41::TetraSum(cell, p1, p2, corner, factors));
  } else {
    constexpr ptrdiff_t s0 = PreciseStride(4, Out, 0);
    levels = precise_sse41_16::Levels16Of4(
        precise_sse41::TetraSum(cell, p1, p2, corner, factors),
        precise_sse41::TetraSum(cell + s0, p1, p2, corner, factors), w[0]);
  }
  if constexpr (IdentityOut) {
    precise_sse41_16::Store16(levels, outVal);
  } else {
    outVal[0] = static_cast<uint16_t>(PreciseCurve16(
        outTables[0], static_cast<uint32_t>(_mm_extract_epi32(levels, 0))));
    outVal[1] = static_cast<uint16_t>(PreciseCurve16(
        outTables[1], static_cast<uint32_t>(_mm_extract_epi32(levels, 1))));
    outVal[2] = static_cast<uint16_t>(PreciseCurve16(
        outTables[2], static_cast<uint32_t>(_mm_extract_epi32(levels, 2))));
    if constexpr (Out == 4)
      outVal[3] = static_cast<uint16_t>(PreciseCurve16(
          outTables[3], static_cast<uint32_t>(_mm_extract_epi32(levels, 3))));
  }
#else
  const precise_body::Tetra t = precise_body::TetraOf<In, Out>(
      w[x], w[x + 1], w[x + 2], kPrecise16FullWeight);
  for (int j = 0; j < Out; ++j) {
    uint32_t level;
    if constexpr (In == 3) {
      level = precise_body16::Level16Of3(
          precise_body::TetraSum(cell + 2 * j, t, corner));
    } else {
      constexpr ptrdiff_t s0 = PreciseStride(4, Out, 0);
      level = precise_body16::Level16Of4(
          precise_body::TetraSum(cell + 2 * j, t, corner),
          precise_body::TetraSum(cell + s0 + 2 * j, t, corner), w[0]);
    }
    outVal[j] = static_cast<uint16_t>(
        IdentityOut ? level : PreciseCurve16(outTables[j], level));
  }
#endif
}

template <int In, int Out, bool EvenNodes, bool IdentityIn, bool IdentityOut,
          typename Io>
void PreciseWalk16(const ColorWorld *world, Io io,
                   const buffer_walk::Walk &walk) {
  const uint8_t *grid = WorldGrid(world);
  const PreciseAxes16 &axes = *WorldAxes16(world);
  const uint8_t(*inTables)[256] = world->inTables;
  const uint8_t(*outTables)[256] = world->outTables;
  buffer_walk::WalkBatches<In>(
      io, walk,
      [grid, &axes, inTables, outTables](uint64_t key, uint16_t *out) {
        PreciseCell16<In, Out, EvenNodes, IdentityIn, IdentityOut>(
            grid, axes, inTables, outTables, key, out);
      });
}

// Whether the first `channels` of a world's tables are the identity (no tone
// curves on that side).
inline bool identityTables(const uint8_t (*tables)[256], int channels) {
  for (int j = 0; j < channels; ++j)
    for (int u = 0; u < 256; ++u)
      if (tables[j][u] != u) return false;
  return true;
}

// The walk for the world's tables and nodes: even nodes, or those a source
// places (along a four-input source's colour table, along a wide-gamut
// matrix/TRC source's curves).
template <int In, int Out, bool EvenNodes, typename Io>
void PreciseWalk16Tables(const ColorWorld *world, Io io,
                         const buffer_walk::Walk &walk) {
  const bool identityIn = identityTables(world->inTables, In);
  const bool identityOut = identityTables(world->outTables, Out);
  if (identityIn && identityOut)
    PreciseWalk16<In, Out, EvenNodes, true, true>(world, io, walk);
  else if (identityIn)
    PreciseWalk16<In, Out, EvenNodes, true, false>(world, io, walk);
  else if (identityOut)
    PreciseWalk16<In, Out, EvenNodes, false, true>(world, io, walk);
  else
    PreciseWalk16<In, Out, EvenNodes, false, false>(world, io, walk);
}

template <int In, int Out, typename Io>
void PreciseWalk16Either(const ColorWorld *world, Io io,
                         const buffer_walk::Walk &walk) {
  if (WorldAxes16(world)->evenNodes)
    PreciseWalk16Tables<In, Out, true>(world, io, walk);
  else
    PreciseWalk16Tables<In, Out, false>(world, io, walk);
}

template <int In, int Out>
void MatchPixelPrecise16(const ColorWorld *world, const void *srcMap,
                         const void *dstMap) {
  buffer_walk::WalkPixelMaps16<In, Out>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseWalk16Either<In, Out>(world, io, walk);
      });
}

template <int In, int Out>
void MatchPlanePrecise16(const ColorWorld *world, const void *srcMap,
                         const void *dstMap) {
  buffer_walk::WalkPlaneMaps16<In, Out>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseWalk16Either<In, Out>(world, io, walk);
      });
}

// Per-channel worlds: precise_channel_walk.h over their 16-bit tables.
template <bool Copy, typename Io>
void PreciseChannelWalk16(const ColorWorld *world, Io io,
                          const buffer_walk::Walk &walk) {
  PreciseChannelRuns<Copy, uint16_t>(
      Copy ? nullptr : WorldChannelTables16(world), io, walk);
}

template <bool Copy>
void MatchPixelPreciseChannels16(const ColorWorld *world, const void *srcMap,
                                 const void *dstMap) {
  buffer_walk::WalkPixelMaps16<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseChannelWalk16<Copy>(world, io, walk);
      });
}

template <bool Copy>
void MatchPlanePreciseChannels16(const ColorWorld *world, const void *srcMap,
                                 const void *dstMap) {
  buffer_walk::WalkPlaneMaps16<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseChannelWalk16<Copy>(world, io, walk);
      });
}

// Curves-matrix-curves worlds: each sample through its input tone curve
// (PreciseCurve16; with IdentityIn as it is), the three results of
// precise_matrix_body16.h, through the output tone curves (with
// IdentityOut as they are).
template <bool IdentityIn, bool IdentityOut>
TCM_ALWAYS_INLINE void PreciseMatrixCell16(const precise_matrix16::Kernel &k,
                                           const uint8_t (*inTables)[256],
                                           const uint8_t (*outTables)[256],
                                           uint64_t key, uint16_t *outVal) {
  uint32_t u[3], level[3];
  for (int c = 0; c < 3; ++c) {
    u[c] = buffer_walk::Sample16(key, c);
    if constexpr (!IdentityIn) u[c] = PreciseCurve16(inTables[c], u[c]);
  }
  precise_matrix16::Levels(k, u, level);
  // One store of the four samples, which the walk's wide reads of them take
  // as they stand.
  uint64_t packed = 0;
  for (int j = 0; j < 3; ++j)
    packed |= uint64_t{IdentityOut ? level[j]
                                   : PreciseCurve16(outTables[j], level[j])}
              << (16 * j);
  std::memcpy(outVal, &packed, sizeof packed);
}

template <bool IdentityIn, bool IdentityOut, typename Io>
void PreciseMatrixWalk16(const ColorWorld *world, Io io,
                         const buffer_walk::Walk &walk) {
  precise_matrix16::Kernel k;
  precise_matrix16::PrepareKernel(*WorldMatrixTables16(world), &k);
  const uint8_t(*inTables)[256] = world->inTables;
  const uint8_t(*outTables)[256] = world->outTables;
  buffer_walk::WalkBatches<3>(
      io, walk, [&k, inTables, outTables](uint64_t key, uint16_t *out) {
        PreciseMatrixCell16<IdentityIn, IdentityOut>(k, inTables, outTables,
                                                     key, out);
      });
}

template <typename Io>
void PreciseMatrixWalk16Tables(const ColorWorld *world, Io io,
                               const buffer_walk::Walk &walk) {
  const bool identityIn = identityTables(world->inTables, 3);
  const bool identityOut = identityTables(world->outTables, 3);
  if (identityIn && identityOut)
    PreciseMatrixWalk16<true, true>(world, io, walk);
  else if (identityIn)
    PreciseMatrixWalk16<true, false>(world, io, walk);
  else if (identityOut)
    PreciseMatrixWalk16<false, true>(world, io, walk);
  else
    PreciseMatrixWalk16<false, false>(world, io, walk);
}

void MatchPixelPreciseMatrix16(const ColorWorld *world, const void *srcMap,
                               const void *dstMap) {
  buffer_walk::WalkPixelMaps16<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseMatrixWalk16Tables(world, io, walk);
      });
}

void MatchPlanePreciseMatrix16(const ColorWorld *world, const void *srcMap,
                               const void *dstMap) {
  buffer_walk::WalkPlaneMaps16<3, 3>(
      srcMap, dstMap, [world](const auto &io, const buffer_walk::Walk &walk) {
        PreciseMatrixWalk16Tables(world, io, walk);
      });
}

// Indexed by code - kMatchPixel3To3Precise (core/kernel_codes.h), as the
// 8-bit kernels.
constexpr KernelFunc
    kPrecise16KernelTable[kKernelCodeCount - kMatchPixel3To3Precise] = {
        &MatchPixelPrecise16<3, 3>,          &MatchPixelPrecise16<3, 4>,
        &MatchPixelPrecise16<4, 3>,          &MatchPixelPrecise16<4, 4>,
        &MatchPlanePrecise16<3, 3>,          &MatchPlanePrecise16<3, 4>,
        &MatchPlanePrecise16<4, 3>,          &MatchPlanePrecise16<4, 4>,
        &MatchPixelPreciseChannels16<false>, &MatchPixelPreciseChannels16<true>,
        &MatchPlanePreciseChannels16<false>, &MatchPlanePreciseChannels16<true>,
        &MatchPixelPreciseMatrix16,          &MatchPlanePreciseMatrix16,
};
