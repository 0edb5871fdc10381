// Gray profiles, which the library does not take, as RGB profiles it does.
//
// A gray profile's one curve (kTRC) gives the connection space's Y, and the
// colour of a gray level is that Y times the connection white (the D50 of
// the header's illuminant). An RGB matrix/TRC profile with the same curve
// on all three channels and colorants that sum to that white gives, for
// R = G = B = v, linear values c(v) on every channel and so XYZ = c(v)
// times the white: the gray profile's colour exactly. Gray images are
// matched through it as R = G = B.
//
// A gray profile with a Lab connection space has a curve that gives L*
// (over 100); its RGB stand-in gets a 4096-entry table of the Y of that L*.
#ifndef TCMATCH_GRAY_PROFILE_H
#define TCMATCH_GRAY_PROFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace tcmatch {

constexpr uint32_t kGraySpace = 0x47524159;  // 'GRAY'

// Whether `bytes` begin with a profile header for gray data.
bool IsGrayProfile(const std::vector<uint8_t> &bytes);

// The RGB matrix/TRC stand-in of the gray profile `gray` (named `label` in a
// failure: no kTRC, a curve type that is neither 'curv' nor 'para').
Status GrayProfileAsRgb(const std::vector<uint8_t> &gray,
                        const std::string &label, std::vector<uint8_t> *rgb);

}  // namespace tcmatch

#endif
