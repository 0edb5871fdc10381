// CIE Lab from PCS XYZ and back.
#include "precise/precise_lab.h"

#include <cmath>

#include "profile/icc_format.h"

namespace {

constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;

// Both branches give 6/29 at t = 216/24389, so the curve has no jump; zero and negative t take the
// line.
double labF(double t) {
  return t > kLabEpsilon ? std::cbrt(t) : (kLabKappa * t + 16.0) / 116.0;
}

// Testing the cube picks labF's branch: f = 16/116 cubes to about 0.0026, below epsilon, so the
// line returns 0.
double labFInverse(double f) {
  const double t = f * f * f;
  return t > kLabEpsilon ? t : (116.0 * f - 16.0) / kLabKappa;
}

}  // namespace

void PreciseXYZToLab(const double *xyz, double *lab) {
  const double fx = labF(xyz[0] / kD50[0]);
  const double fy = labF(xyz[1] / kD50[1]);
  const double fz = labF(xyz[2] / kD50[2]);
  lab[0] = 116.0 * fy - 16.0;
  lab[1] = 500.0 * (fx - fy);
  lab[2] = 200.0 * (fy - fz);
}

void PreciseLabToXYZ(const double *lab, double *xyz) {
  // L* alone fixes fy, which must come first because a* and b* are offsets from it.
  const double fy = (lab[0] + 16.0) / 116.0;
  const double fx = fy + lab[1] / 500.0;
  const double fz = fy - lab[2] / 200.0;
  xyz[0] = labFInverse(fx) * kD50[0];
  xyz[1] = labFInverse(fy) * kD50[1];
  xyz[2] = labFInverse(fz) * kD50[2];
}
