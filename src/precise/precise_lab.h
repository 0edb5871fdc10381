// CIE 1976 L*a*b* relative to the ICC D50 illuminant, in the CIE's exact
// form (epsilon 216/24389, kappa 24389/27), for the precise sides and the
// precise worlds.
#ifndef TCM_PRECISE_PRECISE_LAB_H
#define TCM_PRECISE_PRECISE_LAB_H

void PreciseXYZToLab(const double *xyz, double *lab);
void PreciseLabToXYZ(const double *lab, double *xyz);

#endif  // TCM_PRECISE_PRECISE_LAB_H
