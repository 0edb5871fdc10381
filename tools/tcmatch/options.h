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
};

// Adds -s, -d, -i, --in-curves and --out-curves. `sourceRequired` false lets
// -s default to something else (the profile embedded in an image).
void AddWorldOptions(CLI::App *cmd, WorldOptions *options, bool sourceRequired);

// Turns the options into a request (the curves are checked by then).
WorldRequest ToRequest(const WorldOptions &options);

// "E0,E1,E2,E3,E4" in hundredths, each a signed 16-bit number; false with
// `error` set when the text is not that.
bool ParseExponents(const std::string &text, Exponents *exponents,
                    std::string *error);

}  // namespace tcmatch

#endif
