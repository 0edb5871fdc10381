// The callee-cleans twins: each passes its arguments on unchanged and returns
// the plain function's result.
#include <cstdint>

#include "TarvelColorMatch.h"

extern "C" {

// Gives callers that expect the callee to remove the arguments from the stack a second entry point
// for each library call. The functions hold no state and check nothing, so null pointers and error
// results pass straight through. A profile or colour world obtained through one form is the plain
// function's own, so the two forms can be mixed. C linkage allows no overloading, hence the
// trailing underscore that keeps the names apart.
SDKCM_API int32_t SDKCM_STDCALL SDKCMOpenProfile_(const char *fileName,
                                                  ProfileHandle *profile) {
  return SDKCMOpenProfile(fileName, profile);
}

// The caller's pointer itself is handed on, so anything the plain function changes in the handle
// is seen by the caller.
SDKCM_API int32_t SDKCM_STDCALL SDKCMCloseProfile_(ProfileHandle *profile) {
  return SDKCMCloseProfile(profile);
}

// Only the low 16 bits of each exponent are read by SDKCMCreatLUT; passing
// just those makes both forms alike whatever the upper halves of the argument
// slots hold.
SDKCM_API int32_t SDKCM_STDCALL
SDKCMCreatLUT_(int32_t exponent0, int32_t exponent1, int32_t exponent2,
               int32_t exponent3, int32_t exponent4, uint8_t *table) {
  // The casts drop the upper half and keep the sign of the lower: 0x00010100 arrives as 256, and
  // 0x0000FFFF as -1.
  return SDKCMCreatLUT(
      static_cast<int16_t>(exponent0), static_cast<int16_t>(exponent1),
      static_cast<int16_t>(exponent2), static_cast<int16_t>(exponent3),
      static_cast<int16_t>(exponent4), table);
}

// Takes no flags and calls the plain five-argument form, not the Ex one, so what applies without
// flags is decided there.
SDKCM_API ColorWorldHandle SDKCM_STDCALL SDKCMCreateColorWorld_(
    int32_t intent, ProfileHandle *sourceProfile, const uint8_t *inToneCurves,
    ProfileHandle *destinationProfile, const uint8_t *outToneCurves) {
  return SDKCMCreateColorWorld(intent, sourceProfile, inToneCurves,
                               destinationProfile, outToneCurves);
}

SDKCM_API void SDKCM_STDCALL SDKCMDisposeColorWorld_(ColorWorldHandle world) {
  SDKCMDisposeColorWorld(world);
}

// A null `dst` is passed on as it is; the walk in core/buffer_walk.h takes it to mean that results
// go back into the source buffer.
SDKCM_API int32_t SDKCM_STDCALL SDKCMMatchPixelMap_(ColorWorldHandle world,
                                                    const PixelMap *src,
                                                    const PixelMap *dst) {
  return SDKCMMatchPixelMap(world, src, dst);
}

SDKCM_API int32_t SDKCM_STDCALL SDKCMMatchPlaneMap_(ColorWorldHandle world,
                                                    const PlaneMap *src,
                                                    const PlaneMap *dst) {
  return SDKCMMatchPlaneMap(world, src, dst);
}

SDKCM_API int32_t SDKCM_STDCALL
SDKCMGetNumsOfInPixComp_(ColorWorldHandle world) {
  return SDKCMGetNumsOfInPixComp(world);
}

SDKCM_API int32_t SDKCM_STDCALL
SDKCMGetNumsOfOutPixComp_(ColorWorldHandle world) {
  return SDKCMGetNumsOfOutPixComp(world);
}

SDKCM_API int32_t SDKCM_STDCALL
SDKCMGetPartialProfileElement_(ProfileHandle *profile, uint32_t tagSignature,
                               uint32_t offset, uint32_t *size, void *buffer) {
  return SDKCMGetPartialProfileElement(profile, tagSignature, offset, size,
                                       buffer);
}

// The result is unsigned, so a caller's test for a value below zero can never succeed.
SDKCM_API uint32_t SDKCM_STDCALL SDKCMGetProfileHeader_(ProfileHandle *profile,
                                                        void *header) {
  return SDKCMGetProfileHeader(profile, header);
}

SDKCM_API int32_t SDKCM_STDCALL
SDKCMConvertColorWorldToIPB_(ColorWorldHandle world, uint8_t *buffer) {
  return SDKCMConvertColorWorldToIPB(world, buffer);
}

SDKCM_API uint32_t SDKCM_STDCALL SDKCMGetTagTableInfo_(ProfileHandle *profile,
                                                       uint32_t *count,
                                                       void *table) {
  return SDKCMGetTagTableInfo(profile, count, table);
}

// `flags` comes last, leaving the first five arguments where SDKCMCreateColorWorld_ has them. The
// two are still not interchangeable: on 32-bit x86 this one removes six 4-byte slots, 24 bytes,
// and the other 20.
SDKCM_API ColorWorldHandle SDKCM_STDCALL SDKCMCreateColorWorldEx_(
    int32_t intent, ProfileHandle *sourceProfile, const uint8_t *inToneCurves,
    ProfileHandle *destinationProfile, const uint8_t *outToneCurves,
    uint32_t flags) {
  return SDKCMCreateColorWorldEx(intent, sourceProfile, inToneCurves,
                                 destinationProfile, outToneCurves, flags);
}

SDKCM_API int32_t SDKCM_STDCALL SDKCMMatchPixelMap16_(ColorWorldHandle world,
                                                      const PixelMap16 *src,
                                                      const PixelMap16 *dst) {
  return SDKCMMatchPixelMap16(world, src, dst);
}

SDKCM_API int32_t SDKCM_STDCALL SDKCMMatchPlaneMap16_(ColorWorldHandle world,
                                                      const PlaneMap16 *src,
                                                      const PlaneMap16 *dst) {
  return SDKCMMatchPlaneMap16(world, src, dst);
}

}  // extern "C"
