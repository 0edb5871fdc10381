/*
 * Turns a job's name and value pairs into JobSettings. Each name is first mapped from its IPP form
 * to the option it stands for, then one branch parses the value, so both spellings share the same
 * checks. Pairs are applied in order to a single result, which lets later ones override earlier
 * ones. A bad value normally adds a warning and reading goes on; a refused source profile name
 * sets the error and ends it. Percentages become curve exponents through LighterExponent.
 */
#include "job_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tcmprint {

namespace {

constexpr int kMaxTonePercent = 50;
constexpr long kMaxThreads = 256;
constexpr const char *kPercentRange = "a whole number from -50 to 50";

std::string lower(const std::string &s) {
  std::string out = s;
  // tolower is undefined for negative values other than EOF, which a signed char could pass
  // without the cast.
  for (char &c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// 1 true, 0 false, -1 neither.
int readBool(const std::string &value) {
  const std::string v = lower(value);
  if (v == "true" || v == "on" || v == "yes" || v == "1") return 1;
  if (v == "false" || v == "off" || v == "no" || v == "0") return 0;
  return -1;
}

bool readPercent(const std::string &value, int *percent) {
  // strtol would read an empty string as 0 with nothing left over, so it has to be refused first.
  if (value.empty()) return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(value.c_str(), &end, 10);
  // Overflow shows in errno and trailing text in *end: "20" passes, while "20%" and "51" are
  // refused.
  if (errno != 0 || *end != '\0' || v < -kMaxTonePercent || v > kMaxTonePercent)
    return false;  // *percent keeps its value
  *percent = int(v);
  return true;
}

// A profile's file name: letters, digits, '.', '_', '-', '+', not starting
// with '.', so that a job cannot name a file outside the profile folders.
bool plainFileName(const std::string &name) {
  // Refusing a leading dot rules out "." and ".."; the loop below refuses the slash in "a/b.icc".
  if (name.empty() || name[0] == '.' || name.size() > 255) return false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '.' && c != '_' && c != '-' && c != '+')
      return false;
  }
  return true;
}

struct ToneOption {
  const char *name;
  int curve;  // of the source side's set: 0 every channel, c + 1 channel c
};

constexpr ToneOption kToneOptions[] = {
    {"TarvelBrightness", 0},
    {"TarvelRed", 1},
    {"TarvelGreen", 2},
    {"TarvelBlue", 3},
};

// The printer application's IPP attributes (vendor attributes) for the
// options above, by the name each stands for.
struct IppName {
  const char *ipp;
  const char *option;
};

constexpr IppName kIppNames[] = {
    {"tarvel-precise", "TarvelPrecise"},
    {"tarvel-black-point-compensation", "TarvelBPC"},
    {"tarvel-brightness", "TarvelBrightness"},
    {"tarvel-red", "TarvelRed"},
    {"tarvel-green", "TarvelGreen"},
    {"tarvel-blue", "TarvelBlue"},
    {"tarvel-density", "TarvelDensity"},
    {"tarvel-calibration", "cm-calibration"},
};

// The option an IPP attribute stands for, or `name` itself.
std::string optionName(const std::string &name) {
  for (const IppName &n : kIppNames)
    if (name == n.ipp) return n.option;
  return name;
}

}  // namespace

const char *const kPpdOptionKeywords[] = {
    "TarvelIntent",        "TarvelPrecise",    "TarvelBPC",
    "TarvelSourceProfile", "TarvelRed",        "TarvelGreen",
    "TarvelBlue",          "TarvelBrightness", "TarvelDensity"};
// Counted here because the header declares the array without a bound, so sizeof cannot be used on
// it elsewhere.
const size_t kPpdOptionCount =
    sizeof kPpdOptionKeywords / sizeof kPpdOptionKeywords[0];

int32_t LighterExponent(int percent) { return 100 - percent; }

Exponents JobSettings::OutCurves() const {
  Exponents e = kIdentityCurves;
  // The sign is flipped because positive density means darker: 20 becomes LighterExponent(-20) =
  // 120. Only curve 0 changes, so every channel darkens alike.
  e[0] = LighterExponent(-densityPercent);
  return e;
}

SettingsResult ReadJobSettings(
    const std::vector<std::pair<std::string, std::string>> &options) {
  SettingsResult r;
  for (const auto &[given, value] : options) {
    // Messages name the option as the job gave it.
    const std::string name = optionName(given);
    if (name == "print-rendering-intent" || name == "cupsRenderingIntent" ||
        name == "TarvelIntent") {
      const std::string v = lower(value);
      if (v == "auto" || v == "perceptual") {
        r.settings.intent = 0;
      } else if (v == "relative" || v == "relative-bpc") {
        r.settings.intent = 1;
        // Sets the same flag as TarvelBPC, so a TarvelBPC=false later in the list still turns it
        // off.
        if (v == "relative-bpc") r.settings.blackPointCompensation = true;
      } else if (v == "saturation") {
        r.settings.intent = 2;
      } else if (v == "absolute") {
        r.settings.intent = 3;
      } else {
        r.warnings.push_back(given + "=" + value +
                             " is not a rendering intent; using perceptual");
      }
    } else if (name == "TarvelPrecise" || name == "TarvelBPC" ||
               name == "cm-calibration") {
      // The nested conditional below picks the field to assign. An unreadable value skips it,
      // leaving the field as it was.
      const int b = readBool(value);
      if (b < 0) {
        r.warnings.push_back(given + "=" + value + " is not true or false");
        continue;
      }
      (name == "TarvelPrecise" ? r.settings.precise
       : name == "TarvelBPC"   ? r.settings.blackPointCompensation
                               : r.settings.calibration) = b == 1;
    } else if (name == "TarvelThreads") {
      char *end = nullptr;
      errno = 0;
      // Kept as a long until the range check has passed, so narrowing to int cannot change the
      // count.
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || errno != 0 || *end != '\0' || n < 1 ||
          n > kMaxThreads)
        r.warnings.push_back(given + "=" + value +
                             " is not a thread count from 1 to 256");
      else
        r.settings.threads = int(n);
    } else if (name == "TarvelSourceProfile") {
      if (lower(value) == "srgb" || value.empty()) {
        r.settings.sourceProfile.clear();
      } else if (!plainFileName(value)) {
        r.error = "TarvelSourceProfile=" + value +
                  " is not a profile's file name (no folders)";
        // Later options are not read, but warnings gathered so far go back with the error.
        return r;
      } else {
        r.settings.sourceProfile = value;
      }
    } else if (name == "TarvelDensity") {
      if (!readPercent(value, &r.settings.densityPercent))
        r.warnings.push_back(given + "=" + value + " is not " + kPercentRange);
    } else {
      // Names that match no tone option fall through this loop without a warning, since a job also
      // carries options meant for others.
      for (const ToneOption &t : kToneOptions) {
        if (name != t.name) continue;
        int percent = 0;
        if (!readPercent(value, &percent)) {
          r.warnings.push_back(given + "=" + value + " is not " +
                               kPercentRange);
          break;
        }
        // TarvelRed=20 stores 80 in inCurves[1]; TarvelBrightness goes to curve 0, so the two can
        // be combined.
        r.settings.inCurves[size_t(t.curve)] = LighterExponent(percent);
        break;
      }
    }
  }
  return r;
}

}  // namespace tcmprint
