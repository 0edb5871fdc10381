// Placeholder bodies.
#include "TarvelColorMatch.h"
// Returns 256 for every argument and leaves the buffer unwritten.
extern "C" int32_t SDKCMCreatLUT(int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t *) { return 256; }
