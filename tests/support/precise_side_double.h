// An analytic stand-in for the full-precision profile sides
// (precise/precise_side.h), linked into the tests of precise worlds that must
// know the exact transform they sample. An RGB profile (by its header's
// colour space) reads as a power-law RGB side, a CMYK profile as an ink
// model over the same primaries; the settings of a role (source or
// destination) in force when the side is read shape it.
#ifndef TCM_TESTS_PRECISE_SIDE_DOUBLE_H
#define TCM_TESTS_PRECISE_SIDE_DOUBLE_H

struct DoubleSideSettings {
  double gamma = 2.2;
  // XYZ of device black as a fraction of the white (a flare of the device).
  double blackLift = 0.0;
  double mediaWhite[3] = {0.9642, 1.0, 0.8249};
  // An RGB side without black lift tells that it is matrix/TRC (its matrix
  // the model's primaries), so that a world between two such sides is per
  // channel.
  bool matrixShaper = false;
};

// Settings for the sides read from now on; defaults until set.
void SetDoubleSides(const DoubleSideSettings &source,
                    const DoubleSideSettings &destination);

// The same models evaluated directly, for expectations: channels 3 (RGB) or
// 4 (CMYK inks, 0 = no ink), device values in 0..1.
void DoubleDeviceToXYZ(const DoubleSideSettings &s, int channels,
                       const double *device, double *xyz);
void DoubleXYZToDevice(const DoubleSideSettings &s, int channels,
                       const double *xyz, double *device);

#endif  // TCM_TESTS_PRECISE_SIDE_DOUBLE_H
