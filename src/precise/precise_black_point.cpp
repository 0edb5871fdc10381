// Black points of profile sides, detected as Little CMS detects them
// (cmsDetectBlackPoint for a source, cmsDetectDestinationBlackPoint for a
// destination), so that black point compensation maps the same points.
#include <cmath>

#include "precise/precise_side.h"
#include "precise/precise_side_data.h"
#include "profile/icc_format.h"

namespace {

// The black of the perceptual reference medium, the black point of every
// version 4 profile at the perceptual and saturation intents.
constexpr double kPerceptualBlack[3] = {0.00336, 0.0034731, 0.00287};

// Ramp of the destination detection: 256 L* steps over 0..100.
constexpr int kRampSteps = 256;
constexpr double kRampTop = 255.0;
constexpr double kLabLRange = 100.0;
// Limits of the detection.
constexpr double kMaxBlackL = 50.0;
constexpr double kInitialABLimit = 50.0;
constexpr double kStraightLFraction = 0.2;
constexpr double kStraightLTolerance = 4.0;
constexpr double kFlatTerm = 1.0e-10;

bool isV4(const PreciseSide *side) { return side->version >= kVersion4; }

bool perceptualOrSaturation(int32_t intent) {
  return intent == kPerceptual || intent == kSaturation;
}

bool unsupportedClass(const PreciseSide *side) {
  return side->deviceClass == kLinkClass ||
         side->deviceClass == kAbstractClass ||
         side->deviceClass == kNamedColourClass;
}

bool cmykOutput(const PreciseSide *side) {
  return side->colorSpace == kCmykSpace && side->deviceClass == kOutputClass;
}

// The destination detection's own case: a lookup table for the intent in
// the output direction, on an RGB or CMYK device.
bool destinationTableCase(const PreciseSide *side, int32_t intent) {
  return side->hasBToA[intent] &&
         (side->colorSpace == kRgbSpace || side->colorSpace == kCmykSpace);
}

bool intentSupportedAsInput(const PreciseSide *side, int32_t intent) {
  return side->hasAToB[intent] || side->hasMatrixTrcTags;
}

void setXyz(double *xyz, double x, double y, double z) {
  xyz[0] = x;
  xyz[1] = y;
  xyz[2] = z;
}

// The profile's AToB transform that the detection evaluates.
const PreciseSide *inputOf(const PreciseSide *side) {
  return side->inputIsSelf ? side : side->inputSide;
}

const PreciseSide *perceptualOutputOf(const PreciseSide *side) {
  return side->perceptualOutputIsSelf ? side : side->perceptualOutput;
}

// The device's darkest colorant (no light for RGB, every ink at 100 % for
// CMYK; Lab devices have none) through the input transform, made neutral
// with L* clipped.
bool darkerColorant(const PreciseSide *side, int32_t intent, double *xyz) {
  setXyz(xyz, 0.0, 0.0, 0.0);
  const PreciseSide *input = inputOf(side);
  if (!intentSupportedAsInput(side, intent) || !input) return false;
  double device[4];
  if (side->colorSpace == kRgbSpace) {
    device[0] = device[1] = device[2] = 0.0;
  } else if (side->colorSpace == kCmykSpace) {
    device[0] = device[1] = device[2] = device[3] = 1.0;
  } else {
    return false;
  }
  double black[3], lab[3];
  PreciseDeviceToXYZ(input, device, black);
  PreciseXYZToLab(black, lab);
  if (lab[0] > kMaxBlackL) lab[0] = kMaxBlackL;
  // An extended-range device (e-sRGB) puts its darkest colorant below the
  // PCS black, where L* is negative: Little CMS takes black itself.
  if (!(lab[0] > 0.0)) lab[0] = 0.0;
  lab[1] = lab[2] = 0.0;
  PreciseLabToXYZ(lab, xyz);
  return true;
}

// Black of a CMYK output profile without its ink limit: PCS black through
// the perceptual BToA transform, back through the relative AToB one.
bool perceptualBlack(const PreciseSide *side, double *xyz) {
  setXyz(xyz, 0.0, 0.0, 0.0);
  if (!intentSupportedAsInput(side, kPerceptual)) return true;
  const PreciseSide *output = perceptualOutputOf(side);
  const PreciseSide *input = inputOf(side);
  if (!output || !input) return false;
  // Version 4 perceptual transforms expect the perceptual reference black,
  // to which Little CMS's round trip maps PCS black.
  double start[3] = {0.0, 0.0, 0.0};
  if (isV4(side))
    setXyz(start, kPerceptualBlack[0], kPerceptualBlack[1],
           kPerceptualBlack[2]);
  double device[4], back[3], lab[3];
  PreciseXYZToDevice(output, start, device);
  PreciseDeviceToXYZ(input, device, back);
  PreciseXYZToLab(back, lab);
  if (lab[0] > kMaxBlackL) lab[0] = kMaxBlackL;
  lab[1] = lab[2] = 0.0;
  PreciseLabToXYZ(lab, xyz);
  return true;
}

bool sourceBlackPoint(const PreciseSide *side, int32_t intent, double *xyz) {
  setXyz(xyz, 0.0, 0.0, 0.0);
  if (unsupportedClass(side) || intent < kPerceptual || intent > kSaturation)
    return false;
  if (isV4(side) && perceptualOrSaturation(intent)) {
    if (side->hasMatrixTrcTags)
      return darkerColorant(side, kRelativeColorimetric, xyz);
    setXyz(xyz, kPerceptualBlack[0], kPerceptualBlack[1], kPerceptualBlack[2]);
    return true;
  }
  if (intent == kRelativeColorimetric && cmykOutput(side))
    return perceptualBlack(side, xyz);
  return darkerColorant(side, intent, xyz);
}

// The vertex of the least-squares quadratic through (x, y), clipped to
// 0..50; 0 when there is none.
double quadraticRoot(int n, const double *x, const double *y) {
  if (n < 4) return 0.0;
  double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, syx = 0, syx2 = 0;
  for (int i = 0; i < n; ++i) {
    const double xn = x[i], yn = y[i];
    sx += xn;
    sx2 += xn * xn;
    sx3 += xn * xn * xn;
    sx4 += xn * xn * xn * xn;
    sy += yn;
    syx += yn * xn;
    syx2 += yn * xn * xn;
  }
  // Normal equations, solved by Cramer's rule.
  const double m[9] = {double(n), sx, sx2, sx, sx2, sx3, sx2, sx3, sx4};
  const double v[3] = {sy, syx, syx2};
  auto det3 = [](const double *a) {
    return a[0] * (a[4] * a[8] - a[5] * a[7]) -
           a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
  };
  const double d = det3(m);
  if (d == 0.0 || !std::isfinite(d)) return 0.0;
  double coef[3];
  for (int k = 0; k < 3; ++k) {
    double mk[9];
    for (int i = 0; i < 9; ++i) mk[i] = i % 3 == k ? v[i / 3] : m[i];
    coef[k] = det3(mk) / d;
  }
  const double c = coef[0], b = coef[1], a = coef[2];
  auto clip = [](double t) { return t < 0.0 ? 0.0 : (t > 50.0 ? 50.0 : t); };
  if (std::fabs(a) < kFlatTerm) {
    if (std::fabs(b) < kFlatTerm) return 0.0;
    return clip(-c / b);
  }
  const double disc = b * b - 4.0 * a * c;
  if (disc <= 0.0) return 0.0;
  return clip((-b + std::sqrt(disc)) / (2.0 * a));
}

bool destinationBlackPoint(const PreciseSide *side, int32_t intent,
                           double *xyz) {
  setXyz(xyz, 0.0, 0.0, 0.0);
  if (unsupportedClass(side) || intent < kPerceptual || intent > kSaturation)
    return false;
  if (isV4(side) && perceptualOrSaturation(intent))
    return sourceBlackPoint(side, intent, xyz);
  if (!destinationTableCase(side, intent))
    return sourceBlackPoint(side, intent, xyz);

  double initial[3] = {0.0, 0.0, 0.0};
  if (intent == kRelativeColorimetric) {
    double initialXyz[3];
    if (!sourceBlackPoint(side, intent, initialXyz)) return false;
    PreciseXYZToLab(initialXyz, initial);
  }
  const PreciseSide *input = inputOf(side);
  if (!input) return false;

  // L* ramp through the side and back through the relative AToB transform.
  double inRamp[kRampSteps], outRamp[kRampSteps];
  const double a =
      std::fmin(kInitialABLimit, std::fmax(-kInitialABLimit, initial[1]));
  const double b =
      std::fmin(kInitialABLimit, std::fmax(-kInitialABLimit, initial[2]));
  for (int l = 0; l < kRampSteps; ++l) {
    const double lab[3] = {l * kLabLRange / kRampTop, a, b};
    double pcs[3], device[4], back[3], labBack[3];
    PreciseLabToXYZ(lab, pcs);
    PreciseXYZToDevice(side, pcs, device);
    PreciseDeviceToXYZ(input, device, back);
    PreciseXYZToLab(back, labBack);
    inRamp[l] = lab[0];
    outRamp[l] = labBack[0];
  }
  for (int l = kRampSteps - 2; l > 0; --l)
    outRamp[l] = std::fmin(outRamp[l], outRamp[l + 1]);
  if (!(outRamp[0] < outRamp[kRampSteps - 1])) return false;

  const double minL = outRamp[0], maxL = outRamp[kRampSteps - 1];
  if (intent == kRelativeColorimetric) {
    bool straight = true;
    for (int l = 0; l < kRampSteps; ++l)
      if (!(inRamp[l] <= minL + kStraightLFraction * (maxL - minL) ||
            std::fabs(inRamp[l] - outRamp[l]) < kStraightLTolerance))
        straight = false;
    if (straight) {
      PreciseLabToXYZ(initial, xyz);
      return true;
    }
  }
  // Shadow points of the normalised ramp, fitted by a quadratic whose
  // vertex is the black point's L*.
  const double lo = intent == kRelativeColorimetric ? 0.1 : 0.03;
  const double hi = intent == kRelativeColorimetric ? 0.5 : 0.25;
  double x[kRampSteps], y[kRampSteps];
  int n = 0;
  for (int l = 0; l < kRampSteps; ++l) {
    const double ff = (outRamp[l] - minL) / (maxL - minL);
    if (ff >= lo && ff < hi) {
      x[n] = inRamp[l];
      y[n] = ff;
      ++n;
    }
  }
  if (n < 3) return false;
  double lab[3] = {quadraticRoot(n, x, y), initial[1], initial[2]};
  if (lab[0] < 0.0) lab[0] = 0.0;
  PreciseLabToXYZ(lab, xyz);
  return true;
}

}  // namespace

int BlackPointInputIntent(const PreciseSide *side) {
  const int32_t intent = side->intent;
  if (intent < kPerceptual || intent > kSaturation) return -1;
  if (isV4(side) && perceptualOrSaturation(intent))
    return side->hasMatrixTrcTags ? kRelativeColorimetric : -1;
  if (side->source) return intent;
  return destinationTableCase(side, intent) ? kRelativeColorimetric : intent;
}

bool BlackPointUsesPerceptualOutput(const PreciseSide *side) {
  return side->intent == kRelativeColorimetric && cmykOutput(side);
}

void PreciseBlackPoint(const PreciseSide *side, int32_t intent, double *xyz) {
  if (side->source)
    sourceBlackPoint(side, intent, xyz);
  else
    destinationBlackPoint(side, intent, xyz);
}

bool PreciseImpliesBlackPointCompensation(const PreciseSide *destination,
                                          int32_t intent) {
  return !destination->source && isV4(destination) &&
         perceptualOrSaturation(intent);
}
