// Tone-curve sets: five 256-entry power curves, curve n at byte 256n.
#include <cmath>
#include <cstdint>

#include "TarvelColorMatch.h"

namespace {

constexpr int kCurveCount = 5;
constexpr int kCurveEntries = 256;
constexpr int32_t kCreatLutResult = 256;

// An exponent argument carries a signed 16-bit number of hundredths in its
// low 16 bits; the upper bits are not part of it.
double exponentOf(int32_t argument) {
  const uint16_t low = static_cast<uint16_t>(argument & 0xFFFF);
  return static_cast<int16_t>(low) / 100.0;
}

}  // namespace

// Entry i of a curve with exponent g is 255 (i / 255)^g rounded half up and
// limited to 0..255. pow(x, 0) is 1 and pow(0, g < 0) infinite, so exponent
// 0 and negative exponents give 255 throughout.
extern "C" SDKCM_API int32_t SDKCM_CDECL
SDKCMCreatLUT(int32_t exponent0, int32_t exponent1, int32_t exponent2,
              int32_t exponent3, int32_t exponent4, uint8_t *table) {
  if (!table) return 0;
  const double g[kCurveCount] = {exponentOf(exponent0), exponentOf(exponent1),
                                 exponentOf(exponent2), exponentOf(exponent3),
                                 exponentOf(exponent4)};
  for (int i = 0; i < kCurveEntries; ++i) {
    for (int n = 0; n < kCurveCount; ++n) {
      double v = std::pow(i / 255.0, g[n]) * 255.0 + 0.5;
      if (v > 255.0)
        v = 255.0;
      else if (v < 0.0)
        v = 0.0;
      table[kCurveEntries * n + i] = static_cast<uint8_t>(v);
    }
  }
  return kCreatLutResult;
}
