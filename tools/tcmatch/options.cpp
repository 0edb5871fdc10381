#include "options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>

namespace tcmatch {

namespace {

bool parseExponent(const std::string &text, int *value) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < -32768 || v > 32767) return false;
  *value = int(v);
  return true;
}

}  // namespace

bool ParseExponents(const std::string &text, Exponents *exponents,
                    std::string *error) {
  size_t start = 0;
  for (size_t k = 0; k < exponents->size(); ++k) {
    const size_t comma = text.find(',', start);
    const bool last = k + 1 == exponents->size();
    if ((comma == std::string::npos) != last) {
      *error = "'" + text + "' is not five exponents E0,E1,E2,E3,E4";
      return false;
    }
    const std::string part =
        text.substr(start, last ? std::string::npos : comma - start);
    if (!parseExponent(part, &(*exponents)[k])) {
      *error =
          "'" + part + "' is not an exponent in hundredths (-32768 to 32767)";
      return false;
    }
    start = comma + 1;
  }
  return true;
}

void AddWorldOptions(CLI::App *cmd, WorldOptions *options,
                     bool sourceRequired) {
  auto *source = cmd->add_option(
      "-s,--source", options->source,
      sourceRequired ? "Source profile"
                     : "Source profile (default: the one embedded in IN)");
  if (sourceRequired) source->required();
  cmd->add_option("-d,--destination", options->destination,
                  "Destination profile")
      ->required();
  cmd->add_option("-i,--intent", options->intent,
                  "Rendering intent: 0 perceptual, 1 relative colorimetric, "
                  "2 saturation, 3 absolute colorimetric (as 1)")
      ->check(CLI::Range(0, 3))
      ->capture_default_str();
  const CLI::Validator curves(
      [](std::string &text) {
        Exponents e{};
        std::string error;
        return ParseExponents(text, &e, &error) ? std::string() : error;
      },
      "E0,E1,E2,E3,E4");
  cmd->add_option("--in-curves", options->inCurves,
                  "Tone curves on the source side: five exponents in "
                  "hundredths (100 = 1.0), curve 0 on every channel, then "
                  "one per channel")
      ->check(curves);
  cmd->add_option("--out-curves", options->outCurves,
                  "Tone curves on the destination side, as --in-curves")
      ->check(curves);
}

WorldRequest ToRequest(const WorldOptions &options) {
  WorldRequest request;
  request.source = options.source;
  request.destination = options.destination;
  request.intent = options.intent;
  std::string error;
  Exponents e{};
  if (!options.inCurves.empty() && ParseExponents(options.inCurves, &e, &error))
    request.inCurves = e;
  if (!options.outCurves.empty() &&
      ParseExponents(options.outCurves, &e, &error))
    request.outCurves = e;
  return request;
}

}  // namespace tcmatch
