// Placeholder bodies.
#include "TarvelColorMatch.h"
extern "C" {
// Each create call returns null, so dispose has nothing to release.
ColorWorldHandle SDKCMCreateColorWorld(int32_t, ProfileHandle *, const uint8_t *, ProfileHandle *, const uint8_t *) { return nullptr; }
void SDKCMDisposeColorWorld(ColorWorldHandle) {}
}
