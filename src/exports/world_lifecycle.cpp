// The colour world exports: creation hands the two profiles to the kind of
// world asked for (specified/specified_world.h, precise/precise_world.h);
// disposal releases a block of either kind.
#include <cstdint>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "precise/precise_world.h"
#include "profile/profile_rules.h"
#include "specified/specified_world.h"

extern "C" {

SDKCM_API ColorWorldHandle SDKCM_CDECL SDKCMCreateColorWorld(
    int32_t intent, ProfileHandle *sourceProfile, const uint8_t *inToneCurves,
    ProfileHandle *destinationProfile, const uint8_t *outToneCurves) {
  if (intent < 0 || intent >= kIntentCount) return nullptr;
  if (!sourceProfile || !destinationProfile) return nullptr;
  return BuildSpecifiedWorld(intent, sourceProfile, inToneCurves,
                             destinationProfile, outToneCurves);
}

// Flags 0 are SDKCMCreateColorWorld itself; black point compensation exists
// only in precise worlds.
SDKCM_API ColorWorldHandle SDKCM_CDECL SDKCMCreateColorWorldEx(
    int32_t intent, ProfileHandle *sourceProfile, const uint8_t *inToneCurves,
    ProfileHandle *destinationProfile, const uint8_t *outToneCurves,
    uint32_t flags) {
  constexpr uint32_t kKnownFlags =
      SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION;
  if (flags == 0)
    return SDKCMCreateColorWorld(intent, sourceProfile, inToneCurves,
                                 destinationProfile, outToneCurves);
  if ((flags & ~kKnownFlags) != 0 || !(flags & SDKCM_WORLD_PRECISE))
    return nullptr;
  return BuildPreciseWorld(intent, sourceProfile, inToneCurves,
                           destinationProfile, outToneCurves, flags);
}

SDKCM_API void SDKCM_CDECL SDKCMDisposeColorWorld(ColorWorldHandle world) {
  // Only a live moveable block can be locked; anything else is ignored.
  if (!LockBlock(world)) return;
  UnlockBlock(world);
  FreeBlock(world);
}

}  // extern "C"
