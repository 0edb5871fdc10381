// Placeholder bodies.
#include "TarvelColorMatch.h"
extern "C" {
int32_t SDKCMMatchPixelMap(ColorWorldHandle, const PixelMap *, const PixelMap *) { return -1; }
int32_t SDKCMMatchPlaneMap(ColorWorldHandle, const PlaneMap *, const PlaneMap *) { return -1; }
int32_t SDKCMGetNumsOfInPixComp(ColorWorldHandle) { return 0; }
int32_t SDKCMGetNumsOfOutPixComp(ColorWorldHandle) { return 0; }
}
