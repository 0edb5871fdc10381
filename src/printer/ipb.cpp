// Placeholder bodies.
#include "TarvelColorMatch.h"
extern "C" int32_t SDKCMConvertColorWorldToIPB(ColorWorldHandle, uint8_t *) { return 0; }
