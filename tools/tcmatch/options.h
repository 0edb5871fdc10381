// Command-line options that several subcommands share.
#ifndef TCMATCH_OPTIONS_H
#define TCMATCH_OPTIONS_H

#include <string>

#include "world.h"

namespace CLI {
class App;
}

namespace tcmatch {

// The text form of a world request's options, filled in by CLI11.
struct WorldOptions {
  std::string source;
  std::string destination;
  int intent = 0;
  std::string inCurves;
  std::string outCurves;
  bool specified = false;  // --specified: the library's specified world
  bool precise = false;    // --precise, the default, accepted as such
  bool bpc = false;        // --bpc
};

// `sourceDefault` says what the source profile is when -s is not given, for
// the help text; empty when -s is required. Adds -s/-i, -d/-o, -t,
// --specified, --precise, --bpc and, with `curves`, --in-curves and
// --out-curves (without, they are accepted but hidden, for RefuseCurves to
// refuse).
void AddWorldOptions(CLI::App *cmd, WorldOptions *options,
                     const std::string &sourceDefault, bool curves = true);

// Throws CLI11's usage error when tone curves were given to a command that
// has no use for them; `why` says what the command writes instead.
void RefuseCurves(const WorldOptions &options, const std::string &why);

// Throws CLI11's usage error, in words the user typed, for a missing profile
// (-s when `sourceRequired`, -d always), for --specified with --precise, and
// for --bpc with --specified: the library makes black point compensation
// only in precise worlds.
void CheckWorldOptions(const WorldOptions &options, bool sourceRequired);

// Turns the options into a request (the curves are checked by then).
WorldRequest ToRequest(const WorldOptions &options);

// An intent by number (0 to 3) or name (perceptual, relative, saturation,
// absolute); false when it is neither.
bool ParseIntent(const std::string &text, int *intent);

// One exponent in hundredths, 1 to 32767 (0 and negative exponents make a
// flat curve, every level 255); false with `error` saying why when the text
// is not one.
bool ParseExponent(const std::string &text, int *value, std::string *error);

// "E0,E1,E2,E3,E4", five exponents as ParseExponent reads them; false with
// `error` set when the text is not that.
bool ParseExponents(const std::string &text, Exponents *exponents,
                    std::string *error);

}  // namespace tcmatch

#endif
