// Each subcommand lives in its own file and adds itself to the root command.
// When the parsed command line chooses it, its callback stores the job's
// Status in `result`; main prints a failure and exits with 1. Usage errors
// are CLI11's and exit with 2.
#ifndef TCMATCH_COMMANDS_H
#define TCMATCH_COMMANDS_H

#include <array>
#include <cstdint>
#include <string>

#include "status.h"

namespace CLI {
class App;
}

namespace tcmatch {

class OutputSet;

void AddInfoCommand(CLI::App &root, Status &result);
void AddConvertCommand(CLI::App &root, Status &result);
void AddIpbCommand(CLI::App &root, Status &result);
void AddCurvesCommand(CLI::App &root, Status &result);
void AddProofCommand(CLI::App &root, Status &result);
void AddProfileCommand(CLI::App &root, Status &result);

// Draws the five curves of a tone-curve set (1280 bytes) as a PNG with axes
// and a legend naming each curve and its exponent; staged in `outputs`.
Status WriteCurvesPlot(const std::string &path, const uint8_t *toneCurveSet,
                       const std::array<int, 5> &exponents, OutputSet *outputs);

}  // namespace tcmatch

#endif
