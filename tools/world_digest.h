// What the digest programs share: the INTENT notation of
// cmake/world_cases.cmake, the digest, and the 2^24 pixels matched through
// each world. tcm_world_digest (world_digest.cpp) compares builds with it;
// tcm_golden_digests (tests/golden) compares a build with the committed
// digests. The public header only.
#ifndef TCM_TOOLS_WORLD_DIGEST_H
#define TCM_TOOLS_WORLD_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TarvelColorMatch.h"

// FNV-1a, 64 bits, over bytes.
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
inline uint64_t Fnv1a(uint64_t h, const uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// The intent and the creation flags an INTENT argument names: 0 to 3 for
// SDKCMCreateColorWorld, P0 to P3 for a precise world, B0 to B3 for one with
// black point compensation.
inline int32_t IntentOf(const char *text, uint32_t *flags) {
  *flags = 0;
  if (text[0] == 'P') *flags = SDKCM_WORLD_PRECISE;
  if (text[0] == 'B')
    *flags = SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION;
  return static_cast<int32_t>(std::atoi(*flags ? text + 1 : text));
}

// The world from two open profiles as INTENT names it (tone-curve sets may
// be null); null when none can be built.
inline ColorWorldHandle CreateWorldFor(const char *intentText,
                                       ProfileHandle *src,
                                       const uint8_t *inCurves,
                                       ProfileHandle *dst,
                                       const uint8_t *outCurves) {
  uint32_t flags;
  const int32_t intent = IntentOf(intentText, &flags);
  return flags ? SDKCMCreateColorWorldEx(intent, src, inCurves, dst, outCurves,
                                         flags)
               : SDKCMCreateColorWorld(intent, src, inCurves, dst, outCurves);
}

// Pixel i (0 .. 2^24 - 1) of the digests' input: every RGB value once,
// channel 0 fastest; a fourth channel spread over its range by a
// multiplicative hash.
constexpr uint32_t kDigestPixels = uint32_t{1} << 24;
inline void DigestPixel(uint32_t i, int channels, uint8_t *p) {
  p[0] = static_cast<uint8_t>(i);
  p[1] = static_cast<uint8_t>(i >> 8);
  p[2] = static_cast<uint8_t>(i >> 16);
  if (channels == 4) p[3] = static_cast<uint8_t>((i * 2654435761u) >> 24);
}

// Pixel i (0 .. 2^22 - 1) of the 16-bit digests' input: samples spread over
// 0..65535 by multiplicative hashes of i, every fourth pixel a repeat of its
// predecessor (so that the batched walk lists some batches).
constexpr uint32_t kDigest16Pixels = uint32_t{1} << 22;
inline void DigestPixel16(uint32_t i, int channels, uint16_t *p) {
  const uint32_t j = (i & 3) == 3 ? i - 1 : i;
  constexpr uint32_t kMix[4] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du,
                                0x27D4EB2Fu};
  for (int k = 0; k < channels; ++k)
    p[k] = static_cast<uint16_t>(((j + 1) * kMix[k]) >> 16);
}

// Whether an INTENT argument names a precise world, which matches 16-bit
// maps too.
inline bool IsPreciseIntent(const char *text) {
  return text[0] == 'P' || text[0] == 'B';
}

#endif  // TCM_TOOLS_WORLD_DIGEST_H
