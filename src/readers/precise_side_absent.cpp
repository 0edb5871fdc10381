// Stand-in for the full-precision side reader while it is not in the tree:
// no profile gives a side, so every precise world is null.
#include "readers/precise_side.h"

PreciseSide *ReadPreciseSide(ProfileHandle *, int32_t, bool) { return nullptr; }
void FreePreciseSide(PreciseSide *) {}
int PreciseDeviceChannels(const PreciseSide *) { return 0; }
void PreciseDeviceToXYZ(const PreciseSide *, const double *, double *xyz) {
  xyz[0] = xyz[1] = xyz[2] = 0.0;
}
void PreciseXYZToDevice(const PreciseSide *, const double *, double *device) {
  device[0] = device[1] = device[2] = device[3] = 0.0;
}
void PreciseMediaWhite(const PreciseSide *, double *xyz) {
  xyz[0] = 0.9642;
  xyz[1] = 1.0;
  xyz[2] = 0.8249;
}
void PreciseBlackPoint(const PreciseSide *, int32_t, double *xyz) {
  xyz[0] = xyz[1] = xyz[2] = 0.0;
}
