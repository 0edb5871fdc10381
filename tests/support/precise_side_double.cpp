/*
 * Answers the precise-side calls with closed formulas: a power law and a 3x3 matrix for RGB, and a
 * split into inks on top of them for four channels. SetDoubleSides stores the settings of both
 * roles in two globals, and ReadPreciseSide copies the one for its role into the new side, so the
 * settings must be set before a side is read and later changes leave that side alone. The
 * conversions of a side run the same Double functions that tests call for their expectations, so
 * both give the same numbers.
 */
#include "support/precise_side_double.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "TarvelColorMatch.h"
#include "precise/precise_curve.h"
#include "precise/precise_side.h"

namespace {

// sRGB primaries adapted to D50: linear RGB to XYZ, and its inverse.
constexpr double kRgbToXyz[9] = {0.4360747, 0.3850649, 0.1430804,
                                 0.2225045, 0.7168786, 0.0606169,
                                 0.0139322, 0.0971045, 0.7141733};

// Cofactors over the determinant, both matrices by rows. `inv` must not overlap `m`, which is
// still read after the first results are written, and `m` must not be singular.
void invert3(const double *m, double *inv) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) -
                     m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  inv[0] = (m[4] * m[8] - m[5] * m[7]) / det;
  inv[1] = (m[2] * m[7] - m[1] * m[8]) / det;
  inv[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  inv[3] = (m[5] * m[6] - m[3] * m[8]) / det;
  inv[4] = (m[0] * m[8] - m[2] * m[6]) / det;
  inv[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  inv[6] = (m[3] * m[7] - m[4] * m[6]) / det;
  inv[7] = (m[1] * m[6] - m[0] * m[7]) / det;
  inv[8] = (m[0] * m[4] - m[1] * m[3]) / det;
}

constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

DoubleSideSettings gSource, gDestination;

double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Device RGB (0..1) to XYZ and back.
void rgbToXyz(const DoubleSideSettings &s, const double *rgb, double *xyz) {
  double lin[3];
  for (int c = 0; c < 3; ++c) lin[c] = std::pow(rgb[c], s.gamma);
  for (int r = 0; r < 3; ++r) {
    const double v = kRgbToXyz[3 * r] * lin[0] + kRgbToXyz[3 * r + 1] * lin[1] +
                     kRgbToXyz[3 * r + 2] * lin[2];
    // Mixes the colour with the white, so that black is lifted and white stays: with blackLift
    // 0.01, device black has Y = 0.01 and device white 0.01 + 0.99 * 1 = 1.
    xyz[r] = s.blackLift * kD50[r] + (1.0 - s.blackLift) * v;
  }
}

void xyzToRgb(const DoubleSideSettings &s, const double *xyz, double *rgb) {
  double inv[9];
  invert3(kRgbToXyz, inv);
  double v[3];
  // The lift comes off before the matrix, the reverse of rgbToXyz; the division needs blackLift
  // other than 1.
  for (int r = 0; r < 3; ++r)
    v[r] = (xyz[r] - s.blackLift * kD50[r]) / (1.0 - s.blackLift);
  for (int c = 0; c < 3; ++c) {
    const double lin =
        inv[3 * c] * v[0] + inv[3 * c + 1] * v[1] + inv[3 * c + 2] * v[2];
    // Clamped before the power, since a colour outside the RGB gamut can give a negative value,
    // whose fractional power is NaN.
    rgb[c] = std::pow(clamp01(lin), 1.0 / s.gamma);
  }
}

}  // namespace

struct PreciseSide {
  DoubleSideSettings settings;
  int channels;
  bool source;
  // The power law as a parametric curve, for PreciseShaperCurve.
  PreciseCurve curve;
};

void SetDoubleSides(const DoubleSideSettings &source,
                    const DoubleSideSettings &destination) {
  gSource = source;
  gDestination = destination;
}

void DoubleDeviceToXYZ(const DoubleSideSettings &s, int channels,
                       const double *device, double *xyz) {
  if (channels == 3) {
    rgbToXyz(s, device, xyz);
    return;
  }
  double rgb[3];
  // Each ink and the black take their share of the light in turn: ink 0.5 under black 0.2 leaves
  // 0.5 * 0.8 = 0.4.
  for (int c = 0; c < 3; ++c) rgb[c] = (1.0 - device[c]) * (1.0 - device[3]);
  rgbToXyz(s, rgb, xyz);
}

void DoubleXYZToDevice(const DoubleSideSettings &s, int channels,
                       const double *xyz, double *device) {
  double rgb[3];
  xyzToRgb(s, xyz, rgb);
  if (channels == 3) {
    for (int c = 0; c < 3; ++c) device[c] = rgb[c];
    return;
  }
  // Black takes all that the three inks have in common, so the brightest channel gets no ink. RGB
  // (0.4, 0.8, 0.2) gives k = 0.2 and inks (0.5, 0, 0.75), which DoubleDeviceToXYZ turns back into
  // the same RGB. For k = 1 the inks are 0, which avoids dividing by zero.
  const double k = 1.0 - std::max(rgb[0], std::max(rgb[1], rgb[2]));
  for (int c = 0; c < 3; ++c)
    device[c] = k < 1.0 ? clamp01((1.0 - rgb[c] - k) / (1.0 - k)) : 0.0;
  device[3] = k;
}

// The intent is only checked for its range; the model is the same for all four. The caller frees
// the result with FreePreciseSide.
PreciseSide *ReadPreciseSide(ProfileHandle *ref, int32_t intent, bool source) {
  if (!ref || intent < 0 || intent > 3) return nullptr;
  uint8_t header[128] = {};
  SDKCMGetProfileHeader(ref, header);
  // The colour space at offset 16 is compared as an integer in host byte order, not byte by byte.
  uint32_t space;
  std::memcpy(&space, header + 16, sizeof space);
  int channels = 0;
  if (space == 0x52474220u)
    channels = 3;  // 'RGB '
  else if (space == 0x434D594Bu)
    channels = 4;  // 'CMYK'
  if (channels == 0) return nullptr;
  PreciseSide *side =
      new PreciseSide{source ? gSource : gDestination, channels, source, {}};
  side->curve.kind = kCurveParametric;
  side->curve.functionType = 0;
  side->curve.analyticInverse = true;
  side->curve.params[0] = side->settings.gamma;
  side->curve.params[1] = 1.0;
  return side;
}

// Read of a world's destination profile: the destination's model.
PreciseSide *ReadPreciseColorimetricSide(ProfileHandle *ref) {
  return ReadPreciseSide(ref, 1, false);
}

void FreePreciseSide(PreciseSide *side) { delete side; }

int PreciseDeviceChannels(const PreciseSide *side) { return side->channels; }

void PreciseDeviceToXYZ(const PreciseSide *side, const double *device,
                        double *xyz) {
  DoubleDeviceToXYZ(side->settings, side->channels, device, xyz);
}

void PreciseXYZToDevice(const PreciseSide *side, const double *xyz,
                        double *device) {
  DoubleXYZToDevice(side->settings, side->channels, xyz, device);
}

// Only a side without black lift is a pure matrix, as the lift adds an offset that nine numbers
// cannot hold. The matrix follows the role: RGB to XYZ for a source, XYZ to RGB for a destination.
bool PreciseMatrixShaper(const PreciseSide *side, double matrix[9]) {
  const DoubleSideSettings &s = side->settings;
  if (!s.matrixShaper || s.blackLift != 0.0 || side->channels != 3)
    return false;
  if (side->source)
    std::memcpy(matrix, kRgbToXyz, sizeof kRgbToXyz);
  else
    invert3(kRgbToXyz, matrix);
  return true;
}

// Goes from device to linear for both roles; the channel is ignored because all three share one
// gamma.
bool PreciseShaperValue(const PreciseSide *side, int, double x,
                        double *linear) {
  const DoubleSideSettings &s = side->settings;
  if (!s.matrixShaper || s.blackLift != 0.0 || side->channels != 3)
    return false;
  *linear = std::pow(clamp01(x), s.gamma);
  return true;
}

// The curve lives inside the side, so the pointer ends with FreePreciseSide.
const PreciseCurve *PreciseShaperCurve(const PreciseSide *side, int) {
  const DoubleSideSettings &s = side->settings;
  if (!s.matrixShaper || s.blackLift != 0.0 || side->channels != 3)
    return nullptr;
  return &side->curve;
}

// The model sides have no colour table: even steps.
void PreciseNodeDevices(const PreciseSide *, int, int points, double *device) {
  // Needs at least two points; five give 0, 0.25, 0.5, 0.75 and 1.
  for (int n = 0; n < points; ++n) device[n] = n / double(points - 1);
}

void PreciseMediaWhite(const PreciseSide *side, double *xyz) {
  for (int c = 0; c < 3; ++c) xyz[c] = side->settings.mediaWhite[c];
}

// Black is RGB 0 or all four inks full; both reach linear 0, so the result is blackLift times the
// D50 white. With three channels the fourth value is not read.
void PreciseBlackPoint(const PreciseSide *side, int32_t, double *xyz) {
  const double black[4] = {side->channels == 4 ? 1.0 : 0.0,
                           side->channels == 4 ? 1.0 : 0.0,
                           side->channels == 4 ? 1.0 : 0.0, 1.0};
  DoubleDeviceToXYZ(side->settings, side->channels, black, xyz);
}

// The model sides carry no version 4 perceptual black: no compensation is
// implied.
bool PreciseImpliesBlackPointCompensation(const PreciseSide *, int32_t) {
  return false;
}
