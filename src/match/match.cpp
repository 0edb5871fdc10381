// The matching entry points and the channel-count queries.
//
// Beyond the channel counts, a call is refused (-1, nothing written) when the
// maps cannot describe the buffers the kernel would walk: a null source map,
// a negative size, rows longer than `rowBytes`, a destination smaller than
// the source, a null buffer address while there are pixels to match, a
// handle that cannot be locked, or a kernel code that does not fit the
// world's channel counts. Sizes are computed in 64 bits.
#include <cstdint>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "match/kernels.h"
#include "world/color_world.h"

namespace {

// The world's kernel in `code` when it is one of the codes its channel counts
// select (either input precision), else null. Kernels rely on their own
// channel counts for the grid layout and the bytes per pixel.
KernelFunc worldKernel(const ColorWorld *world, uint32_t code, bool planar) {
  uint32_t pixel8, plane8, pixel16, plane16;
  ChooseKernels(world->inChannels, world->outChannels, false, &pixel8, &plane8);
  ChooseKernels(world->inChannels, world->outChannels, true, &pixel16,
                &plane16);
  const bool fits = planar ? (code == plane8 || code == plane16)
                           : (code == pixel8 || code == pixel16);
  if (code == kKernelNone || !fits) return nullptr;
  return KernelForCode(code);
}

bool rowFits(int32_t width, int32_t rowBytes, int64_t bytesPerPixel) {
  return int64_t{rowBytes} >= int64_t{width} * bytesPerPixel;
}

bool hasPixels(int32_t width, int32_t height) {
  return width > 0 && height > 0;
}

bool pixelMapsAccepted(const ColorWorld *world, const PixelMap *src,
                       const PixelMap *dst) {
  if (!src) return false;
  bool ok = src->channels == world->inChannels;
  if (dst)
    ok = ok && dst->channels == world->outChannels;
  else
    ok = ok && !(world->inChannels == 3 && world->outChannels == 4);
  if (!ok) return false;

  if (src->width < 0 || src->height < 0) return false;
  if (!rowFits(src->width, src->rowBytes, src->channels)) return false;
  const bool pixels = hasPixels(src->width, src->height);
  if (pixels && !src->baseAddr) return false;
  if (dst) {
    if (dst->width < src->width || dst->height < src->height) return false;
    if (!rowFits(dst->width, dst->rowBytes, dst->channels)) return false;
    if (pixels && !dst->baseAddr) return false;
  }
  return true;
}

bool planesPresent(const PlaneMap *map, int32_t planes) {
  for (int32_t k = 0; k < planes; ++k)
    if (!map->planeAddr[k]) return false;
  return true;
}

bool planeMapsAccepted(const ColorWorld *world, const PlaneMap *src,
                       const PlaneMap *dst) {
  if (!src) return false;
  bool ok = src->channels == world->inChannels;
  if (dst)
    ok = ok && dst->channels == world->outChannels;
  else
    ok = ok && !(world->inChannels == 3 && world->outChannels == 4);
  if (!ok) return false;

  if (src->width < 0 || src->height < 0) return false;
  if (!rowFits(src->width, src->rowBytes, 1)) return false;
  const bool pixels = hasPixels(src->width, src->height);
  if (pixels && !planesPresent(src, world->inChannels)) return false;
  if (dst) {
    if (dst->width < src->width || dst->height < src->height) return false;
    if (!rowFits(dst->width, dst->rowBytes, 1)) return false;
    if (pixels && !planesPresent(dst, world->outChannels)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

SDKCM_API int32_t SDKCM_CDECL SDKCMMatchPixelMap(ColorWorldHandle handle,
                                                 const PixelMap *src,
                                                 const PixelMap *dst) {
  const ColorWorld *world = static_cast<const ColorWorld *>(LockBlock(handle));
  if (!world) return -1;
  int32_t result = -1;
  if (pixelMapsAccepted(world, src, dst)) {
    if (KernelFunc kernel = worldKernel(world, world->pixelKernel, false)) {
      kernel(world, src, dst);
      result = 0;
    }
  }
  UnlockBlock(handle);
  return result;
}

SDKCM_API int32_t SDKCM_CDECL SDKCMMatchPlaneMap(ColorWorldHandle handle,
                                                 const PlaneMap *src,
                                                 const PlaneMap *dst) {
  const ColorWorld *world = static_cast<const ColorWorld *>(LockBlock(handle));
  if (!world) return -1;
  int32_t result = -1;
  if (planeMapsAccepted(world, src, dst)) {
    if (KernelFunc kernel = worldKernel(world, world->planeKernel, true)) {
      kernel(world, src, dst);
      result = 0;
    }
  }
  UnlockBlock(handle);
  return result;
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
