// Placeholder bodies.
#include "readers/lut_reader.h"
uint8_t *LoadTag(uint32_t, ProfileHandle *, uint32_t *) { return nullptr; }
int ReadLutTag(uint8_t *, uint32_t, uint16_t *, uint8_t *, uint16_t *, uint8_t *, uint16_t *, int32_t *) { return -1; }
void ResampleCurve16(int16_t, int16_t, const uint8_t *, uint8_t *) {}
