// A version 4 profile written by Little CMS's own writer, for the tests of
// the lutAtoBType and lutBtoAType readers.
#ifndef TCM_TESTS_V4_LUT_PROFILE_H
#define TCM_TESTS_V4_LUT_PROFILE_H

#include <string>

// Writes to `path` an RGB output profile, Lab connection, with only A2B0,
// B2A0 and the media white (D50): A2B0 and B2A0 are lutAtoBType and
// lutBtoAType (identity curves, a colour table of sRGB sampled at `points`
// per axis, identity curves), so that both directions are one device. False
// when it could not be written.
bool WriteV4LutProfile(const std::string &path, int points);

#endif  // TCM_TESTS_V4_LUT_PROFILE_H
