// Tone-curve sets: five power curves of 256 entries, 255 (i / 255)^g rounded
// half up and limited to 0..255.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TarvelColorMatch.h"

namespace {

using Set = std::vector<uint8_t>;

// The 256 returned is the length of one curve, not the 1280 bytes written. The 0xCC fill keeps
// unwritten entries from passing as zeros.
Set curveSet(int32_t e0, int32_t e1, int32_t e2, int32_t e3, int32_t e4) {
  Set set(SDKCM_TONE_CURVE_SET_BYTES, 0xCC);
  EXPECT_EQ(SDKCMCreatLUT(e0, e1, e2, e3, e4, set.data()), 256);
  return set;
}

// Gives all five curves the same exponent and keeps the first, bytes 0 to 255.
Set oneCurve(int32_t exponent) {
  const Set set = curveSet(exponent, exponent, exponent, exponent, exponent);
  return Set(set.begin(), set.begin() + 256);
}

// Exponents are in hundredths, so 200 is a power of 2. At 192, 36864 / 255 = 144.56 rounds to 145;
// at 64, 4096 / 255 = 16.06 gives 16.
TEST(ToneCurves, ValuesOfKnownExponents) {
  const struct {
    int32_t exponent;
    int input;
    int expected;
  } rows[] = {
      // 2.0: trunc(i^2 / 255 + 0.5).
      {200, 64, 16},
      {200, 128, 64},
      {200, 192, 145},
      {200, 254, 253},
      {200, 255, 255},
      // 0.45; at 254 the value 255.05 is limited to 255.
      {45, 1, 21},
      {45, 64, 137},
      {45, 192, 224},
      {45, 254, 255},
      {100, 0, 0},
      {100, 77, 77},
      {100, 255, 255},
  };
  for (const auto &row : rows)
    EXPECT_EQ(oneCurve(row.exponent)[row.input], row.expected)
        << "exponent " << row.exponent << " at " << row.input;
}

TEST(ToneCurves, IdentityAndEndPoints) {
  const Set identity = oneCurve(100);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[i], i);
  // 0 and 1 keep their value under any positive power, from 0.01 up to 327.67, the largest a
  // signed 16-bit exponent can express.
  for (int32_t exponent : {1, 45, 100, 220, 1000, 32767}) {
    const Set curve = oneCurve(exponent);
    EXPECT_EQ(curve[0], 0) << exponent;
    EXPECT_EQ(curve[255], 255) << exponent;
  }
}

// A power of 0 gives 1 and a negative one at least 1, so each entry reaches or passes 255 and is
// limited to it: exponent -1 at input 128 gives about 256.8. Input 0, where a negative power has
// no finite value, has to give 255 too.
TEST(ToneCurves, ZeroAndNegativeExponentsGiveWhiteThroughout) {
  for (int32_t exponent : {0, -100, -1, -32768})
    EXPECT_EQ(oneCurve(exponent), Set(256, 255)) << exponent;
}

TEST(ToneCurves, CurvesAreIndependent) {
  const Set base = curveSet(100, 45, 200, 100, 220);
  const Set changed = curveSet(100, 45, 200, 150, 220);
  for (int i = 0; i < SDKCM_TONE_CURVE_SET_BYTES; ++i) {
    // Only the fourth exponent differs, and curve 3 fills bytes 768 to 1023; the other four curves
    // have to stay the same.
    if (i >= 768 && i < 1024) continue;
    EXPECT_EQ(base[i], changed[i]) << i;
  }
  // Shows that the changed exponent took effect, without which the loop above would prove nothing.
  EXPECT_NE(Set(base.begin() + 768, base.begin() + 1024),
            Set(changed.begin() + 768, changed.begin() + 1024));
  // Curve n is the single-exponent curve at bytes 256n.
  const int32_t exponents[5] = {100, 45, 200, 100, 220};
  for (int n = 0; n < 5; ++n)
    EXPECT_EQ(Set(base.begin() + 256 * n, base.begin() + 256 * (n + 1)),
              oneCurve(exponents[n]))
        << n;
}

TEST(ToneCurves, OnlyTheLowSixteenBitsOfAnExponentCount) {
  // 0x7FFF0000 + 200 is 200; 0x0001FFFF is -1; 0x12348000 is -32768.
  EXPECT_EQ(oneCurve(int32_t(0x7FFF0000) + 200), oneCurve(200));
  EXPECT_EQ(oneCurve(0x0001FFFF), oneCurve(-1));
  EXPECT_EQ(oneCurve(int32_t(0x12348000)), oneCurve(-32768));
  EXPECT_EQ(oneCurve(int32_t(0xFFFF0000u | 45u)), oneCurve(45));
  Set plain(SDKCM_TONE_CURVE_SET_BYTES), twin(SDKCM_TONE_CURVE_SET_BYTES);
  // 0x10064 has the low half 0x0064 = 100, so the first curve is the identity. The twin gets the
  // same mix of wide, negative and zero exponents.
  EXPECT_EQ(SDKCMCreatLUT(0x10064, 45, 200, -100, 0, plain.data()), 256);
  EXPECT_EQ(SDKCMCreatLUT_(0x10064, 45, 200, -100, 0, twin.data()), 256);
  EXPECT_EQ(plain, twin);
  EXPECT_EQ(Set(plain.begin(), plain.begin() + 256), oneCurve(100));
}

}  // namespace
