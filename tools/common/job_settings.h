// What a job asks of the colour matching: read from the job's options (the
// fifth argument of a CUPS filter, the printer application's job attributes),
// so that the hosts and their tests agree on every option name and value.
#ifndef TCM_PRINT_JOB_SETTINGS_H
#define TCM_PRINT_JOB_SETTINGS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host_common.h"

namespace tcmprint {

using host::Exponents;
using host::kIdentityCurves;

struct JobSettings {
  int intent = 0;  // 0 perceptual, 1 relative, 2 saturation, 3 absolute
  bool precise = true;
  bool blackPointCompensation = false;
  // A file name (no folder) of an RGB profile, looked up by ProfileFolders;
  // empty for sRGB.
  std::string sourceProfile;
  Exponents inCurves = kIdentityCurves;  // brightness and colour balance
  int densityPercent = 0;                // positive: darker print
  // Calibration mode: the device values pass through unmatched, for
  // printing a profiling target.
  bool calibration = false;
  // Threads to match on; 0 for one per CPU that the process may run on.
  int threads = 0;
  bool inCurvesUsed() const { return inCurves != kIdentityCurves; }
  bool outCurvesUsed() const { return densityPercent != 0; }
  // The printer side's curves. The library's printer-side values are light
  // for every printer (four-channel values are the complements of ink
  // amounts), so a darker print is a darker curve on them.
  Exponents OutCurves() const;
};

struct SettingsResult {
  JobSettings settings;
  std::vector<std::string> warnings;  // options ignored, and why
  std::string error;                  // set when the job cannot be honoured
};

// Options, by name and value, as cupsParseOptions gives them. Recognised:
//   print-rendering-intent, cupsRenderingIntent or TarvelIntent: auto,
//     perceptual,
//     relative, relative-bpc, saturation, absolute (any case)
//   TarvelPrecise, TarvelBPC: true/false (also on/off, yes/no)
//   TarvelSourceProfile: a profile's file name, e.g. AdobeRGB1998.icc
//   TarvelBrightness, TarvelRed, TarvelGreen, TarvelBlue: -50 to 50 percent,
//     a power curve on the source values (positive is lighter)
//   TarvelDensity: -50 to 50 percent, a power curve on the printer's values
//     (positive is darker)
//   cm-calibration: true/false, calibration mode (device values unmatched)
//   TarvelThreads: a count from 1 to 256 (else one per usable CPU)
// The printer application's vendor attributes stand for the options of the
// same meaning: tarvel-precise, tarvel-black-point-compensation,
// tarvel-brightness, tarvel-red, tarvel-green, tarvel-blue, tarvel-density
// and tarvel-calibration (for cm-calibration).
// A value out of range or unknown is a warning and the option's default; a
// source profile name with a folder in it is an error. A later option
// overrides an earlier one of the same name.
// The keywords above that a PPD offers as options, whose marked choices
// (the queue's defaults, then the job's) come before the job's options.
extern const char *const kPpdOptionKeywords[];
extern const size_t kPpdOptionCount;

SettingsResult ReadJobSettings(
    const std::vector<std::pair<std::string, std::string>> &options);

// The exponent (hundredths) of a power curve that makes a value `percent`
// lighter (negative: darker): 100 - percent.
int32_t LighterExponent(int percent);

}  // namespace tcmprint

#endif
