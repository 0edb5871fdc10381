// Where the real profiles used by the integration tests live.
#ifndef TCM_TESTS_TEST_PATHS_H
#define TCM_TESTS_TEST_PATHS_H

#include <string>

// A file of Debian's icc-profiles-free (and colord-data, below "colord/"),
// for example SystemProfile("sRGB.icc"), SystemProfile("colord/Rec709.icc").
std::string SystemProfile(const std::string &name);
// A file of Argyll's reference directory, for example "sRGB.icm".
std::string ArgyllProfile(const std::string &name);
// CMYK printer profile built by colprof from FOGRA39L at build time
// (lut16 A2B0..2 with 4 inputs, B2A0..2 with 4 outputs, Lab connection).
std::string FograProfile();
// A printer profile of the demo, built by colprof from Argyll's data at
// build time: "rgb-printer.icc" (lut16 tables, RGB device, Lab connection)
// or "cmyk-printer.icc".
std::string DemoProfile(const std::string &name);
// The built shared library.
std::string SharedLibraryPath();

#endif  // TCM_TESTS_TEST_PATHS_H
