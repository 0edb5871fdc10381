// The matching entry points, 8-bit and 16-bit, and the channel-count queries.
//
// Beyond the channel counts, a call is refused (-1, nothing written) when the
// maps cannot describe the buffers the kernel would walk: a null source map,
// a negative size, rows longer than `rowBytes`, a `rowBytes` that is not a
// whole number of samples (odd, in a 16-bit map), a destination smaller than
// the source, a null buffer address while there are pixels to match, a
// handle that cannot be locked, or a kernel code that does not fit the
// world's channel counts or has no kernel at the map's depth (16-bit maps:
// precise worlds only). Both depths take the same checks. Sizes are computed
// in 64 bits.
#include <cstdint>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "core/color_world.h"
#include "exports/kernel_dispatch.h"

namespace {

// Whether `code` is one of the codes the world's channel counts select
// (either input precision, a precise world's, or for three to three a
// per-channel or a curves-matrix-curves precise world's). Kernels rely on
// their own channel counts for the grid layout and the bytes per pixel.
bool codeFits(const ColorWorld *world, uint32_t code, bool planar) {
  uint32_t pixel8, plane8, pixel16, plane16;
  ChooseKernels(world->inChannels, world->outChannels, false, &pixel8, &plane8);
  ChooseKernels(world->inChannels, world->outChannels, true, &pixel16,
                &plane16);
  uint32_t pixelPrecise, planePrecise;
  ChoosePreciseKernels(world->inChannels, world->outChannels, &pixelPrecise,
                       &planePrecise);
  bool fits = planar
                  ? (code == plane8 || code == plane16 || code == planePrecise)
                  : (code == pixel8 || code == pixel16 || code == pixelPrecise);
  if (world->inChannels == 3 && world->outChannels == 3) {
    uint32_t pixelLookup, planeLookup, pixelCopy, planeCopy;
    ChoosePreciseChannelKernels(false, &pixelLookup, &planeLookup);
    ChoosePreciseChannelKernels(true, &pixelCopy, &planeCopy);
    uint32_t pixelMatrix, planeMatrix;
    ChoosePreciseMatrixKernels(&pixelMatrix, &planeMatrix);
    fits = fits || (planar ? (code == planeLookup || code == planeCopy ||
                              code == planeMatrix)
                           : (code == pixelLookup || code == pixelCopy ||
                              code == pixelMatrix));
  }
  return code != kKernelNone && fits;
}

bool rowFits(int32_t width, int32_t rowBytes, int64_t bytesPerPixel) {
  return int64_t{rowBytes} >= int64_t{width} * bytesPerPixel;
}

bool hasPixels(int32_t width, int32_t height) {
  return width > 0 && height > 0;
}

// What differs between the kinds of map: planar or interleaved, and the
// bytes of a sample (1 or 2: which kernels serve it).
template <typename Map>
struct MapKind;
template <>
struct MapKind<PixelMap> {
  static constexpr bool planar = false;
  static constexpr int32_t sampleBytes = 1;
};
template <>
struct MapKind<PlaneMap> {
  static constexpr bool planar = true;
  static constexpr int32_t sampleBytes = 1;
};
template <>
struct MapKind<PixelMap16> {
  static constexpr bool planar = false;
  static constexpr int32_t sampleBytes = 2;
};
template <>
struct MapKind<PlaneMap16> {
  static constexpr bool planar = true;
  static constexpr int32_t sampleBytes = 2;
};

// Bytes per pixel in one row of the buffer.
template <typename Map>
int64_t bytesPerPixel(const Map *map) {
  return int64_t{MapKind<Map>::planar ? 1 : map->channels} *
         MapKind<Map>::sampleBytes;
}

template <typename Map>
bool buffersPresent(const Map *map, int32_t planes) {
  if constexpr (MapKind<Map>::planar) {
    for (int32_t k = 0; k < planes; ++k)
      if (!map->planeAddr[k]) return false;
    return true;
  } else {
    return map->baseAddr != nullptr;
  }
}

// The world's kernel for a map: its slot's code, when that fits the world,
// at the map's depth; else null.
template <typename Map>
KernelFunc worldKernel(const ColorWorld *world) {
  constexpr bool planar = MapKind<Map>::planar;
  const uint32_t code = planar ? world->planeKernel : world->pixelKernel;
  if (!codeFits(world, code, planar)) return nullptr;
  return MapKind<Map>::sampleBytes == 1 ? KernelForCode(code)
                                        : KernelForCode16(code);
}

template <typename Map>
bool wholeSamples(const Map *map) {
  return map->rowBytes % MapKind<Map>::sampleBytes == 0;
}

template <typename Map>
bool mapsAccepted(const ColorWorld *world, const Map *src, const Map *dst) {
  if (!src) return false;
  bool ok = src->channels == world->inChannels;
  if (dst)
    ok = ok && dst->channels == world->outChannels;
  else
    ok = ok && !(world->inChannels == 3 && world->outChannels == 4);
  if (!ok) return false;

  if (src->width < 0 || src->height < 0) return false;
  if (!rowFits(src->width, src->rowBytes, bytesPerPixel(src))) return false;
  if (!wholeSamples(src)) return false;
  const bool pixels = hasPixels(src->width, src->height);
  if (pixels && !buffersPresent(src, world->inChannels)) return false;
  if (dst) {
    if (dst->width < src->width || dst->height < src->height) return false;
    if (!rowFits(dst->width, dst->rowBytes, bytesPerPixel(dst))) return false;
    if (!wholeSamples(dst)) return false;
    if (pixels && !buffersPresent(dst, world->outChannels)) return false;
  }
  return true;
}

template <typename Map>
int32_t matchMaps(ColorWorldHandle handle, const Map *src, const Map *dst) {
  const ColorWorld *world = static_cast<const ColorWorld *>(LockBlock(handle));
  if (!world) return -1;
  int32_t result = -1;
  if (mapsAccepted(world, src, dst)) {
    if (KernelFunc kernel = worldKernel<Map>(world)) {
      kernel(world, src, dst);
      result = 0;
    }
  }
  UnlockBlock(handle);
  return result;
}

}  // namespace

extern "C" {

SDKCM_API int32_t SDKCM_CDECL SDKCMMatchPixelMap(ColorWorldHandle handle,
                                                 const PixelMap *src,
                                                 const PixelMap *dst) {
  return matchMaps(handle, src, dst);
}

SDKCM_API int32_t SDKCM_CDECL SDKCMMatchPlaneMap(ColorWorldHandle handle,
                                                 const PlaneMap *src,
                                                 const PlaneMap *dst) {
  return matchMaps(handle, src, dst);
}

SDKCM_API int32_t SDKCM_CDECL SDKCMMatchPixelMap16(ColorWorldHandle handle,
                                                   const PixelMap16 *src,
                                                   const PixelMap16 *dst) {
  return matchMaps(handle, src, dst);
}

SDKCM_API int32_t SDKCM_CDECL SDKCMMatchPlaneMap16(ColorWorldHandle handle,
                                                   const PlaneMap16 *src,
                                                   const PlaneMap16 *dst) {
  return matchMaps(handle, src, dst);
}

SDKCM_API int32_t SDKCM_CDECL SDKCMGetNumsOfInPixComp(ColorWorldHandle handle) {
  const ColorWorld *world = static_cast<const ColorWorld *>(LockBlock(handle));
  if (!world) return 0;
  const int32_t channels = world->inChannels;
  UnlockBlock(handle);
  return channels;
}

SDKCM_API int32_t SDKCM_CDECL
SDKCMGetNumsOfOutPixComp(ColorWorldHandle handle) {
  const ColorWorld *world = static_cast<const ColorWorld *>(LockBlock(handle));
  if (!world) return 0;
  const int32_t channels = world->outChannels;
  UnlockBlock(handle);
  return channels;
}

}  // extern "C"
