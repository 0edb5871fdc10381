/*
 * Turns the command-line options that describe a colour world into a WorldRequest. A command
 * registers them with AddWorldOptions, and parsing then rejects malformed curve lists and replaces
 * an intent's name by its number. Rules that span several options wait for CheckWorldOptions,
 * called from the command's callback, with RefuseCurves where curves have no effect. ToRequest
 * comes last and relies on the earlier checks, since it reports no errors of its own.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tcmatch {

namespace {

// The library reads an exponent as a signed 16-bit number of hundredths.
constexpr long kMaxExponent = 32767;

}  // namespace

// Takes a whole decimal number and sets value only on success. "100" gives 100, while "1.0" is
// refused because strtol stops at the point and leaves text behind.
bool ParseExponent(const std::string &text, int *value, std::string *error) {
  // strtol signals overflow through errno and does not clear it, so an old error would make good
  // text fail.
  errno = 0;
  char *end = nullptr;
  const long v = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
  // The empty test must come first: end is still null then, and *end would read through it.
  if (text.empty() || errno != 0 || *end != '\0' || v < -32768 ||
      v > kMaxExponent) {
    *error = "'" + text + "' is not an exponent in hundredths (1 to 32767)";
    return false;
  }
  if (v <= 0) {
    *error = "exponent " + text +
             " makes a flat curve (every level 255); an exponent is a "
             "positive number of hundredths, 1 to 32767 (100 = 1.0)";
    return false;
  }
  *value = int(v);
  return true;
}

// Elements before a bad one may already be overwritten, so the array counts only when the result
// is true.
bool ParseExponents(const std::string &text, Exponents *exponents,
                    std::string *error) {
  size_t start = 0;
  for (size_t k = 0; k < exponents->size(); ++k) {
    const size_t comma = text.find(',', start);
    const bool last = k + 1 == exponents->size();
    // Each part but the last must be followed by a comma. "100,100" fails at k = 1, where the
    // comma is missing, and a sixth part fails at k = 4, where there is one too many.
    if ((comma == std::string::npos) != last) {
      *error = "'" + text + "' is not five exponents E0,E1,E2,E3,E4";
      return false;
    }
    const std::string part =
        text.substr(start, last ? std::string::npos : comma - start);
    if (!ParseExponent(part, &(*exponents)[k], error)) return false;
    start = comma + 1;
  }
  return true;
}

// Matches whole words in any letter case: "Relative-Colorimetric" is lowered, shortened to
// "relative" and gives 1. The intent is left untouched when nothing matches.
bool ParseIntent(const std::string &text, int *intent) {
  static const char *const names[][2] = {
      {"0", "perceptual"},
      {"1", "relative"},
      {"2", "saturation"},
      {"3", "absolute"},
  };
  std::string word;
  for (char c : text) word += char(std::tolower(static_cast<unsigned char>(c)));
  if (word == "relative-colorimetric") word = "relative";
  if (word == "absolute-colorimetric") word = "absolute";
  for (int k = 0; k < 4; ++k)
    if (word == names[k][0] || word == names[k][1]) {
      *intent = k;
      return true;
    }
  return false;
}

void AddWorldOptions(CLI::App *cmd, WorldOptions *options,
                     const std::string &sourceDefault, bool curves) {
  // Required, but checked by CheckWorldOptions, which names the options as
  // the user may have typed them.
  cmd->add_option("-s,-i,--source,--input-profile", options->source,
                  sourceDefault.empty()
                      ? std::string("Source profile (required)")
                      : "Source profile (default: " + sourceDefault + ")");
  cmd->add_option("-d,-o,--destination,--output-profile", options->destination,
                  "Destination profile (required)");
  // Rewrites the text in place, so "Saturation" reaches CLI11 as "2" and converts to the integer
  // option.
  const CLI::Validator intent(
      [](std::string &text) {
        int value = 0;
        if (!ParseIntent(text, &value))
          return "'" + text +
                 "' is not an intent: 0 or perceptual, 1 or relative, 2 or "
                 "saturation, 3 or absolute";
        text = std::to_string(value);
        return std::string();
      },
      "INTENT");
  cmd->add_option("-t,--intent", options->intent,
                  "Rendering intent: 0 perceptual, 1 relative (colorimetric), "
                  "2 saturation, 3 absolute (colorimetric; made as 1 in a "
                  "specified world); by "
                  "number or name")
      ->transform(intent)
      ->capture_default_str();
  // Only tests the list and discards the numbers; the option keeps its text, which ToRequest
  // parses again.
  const CLI::Validator curveCheck(
      [](std::string &text) {
        Exponents e{};
        std::string error;
        return ParseExponents(text, &e, &error) ? std::string() : error;
      },
      "E0,E1,E2,E3,E4");
  // Without curves the options are still read, but hidden, so that giving
  // them is refused with a reason rather than as an unknown option.
  const std::string group = curves ? "Options" : "";
  cmd->add_option("--in-curves", options->inCurves,
                  "Tone curves on the source side: five exponents in "
                  "hundredths (100 = 1.0), curve 0 on every channel, then "
                  "one each for channels 1 to 4")
      ->check(curveCheck)
      ->group(group);
  cmd->add_option("--out-curves", options->outCurves,
                  "Tone curves on the destination side, as --in-curves")
      ->check(curveCheck)
      ->group(group);
  cmd->add_flag("--specified", options->specified,
                "The library's specified colour world, the bytes every "
                "printer driver gets, instead of the precise world");
  cmd->add_flag("--precise", options->precise,
                "A precise colour world (the default): sampled in the "
                "devices' own values in double precision from the profiles' "
                "full-precision data, with 16-bit grid nodes (v4 "
                "lutAtoB/lutBtoA tables too)");
  cmd->add_flag("--bpc", options->bpc,
                "Black point compensation (intents 0 to 2): the source's "
                "black point mapped onto the destination's");
}

// Throws instead of returning a Status, so that main treats a missing or contradictory option as a
// usage error with exit status 2.
void CheckWorldOptions(const WorldOptions &options, bool sourceRequired) {
  if (sourceRequired && options.source.empty())
    throw CLI::ValidationError(
        "the source profile is required: give it with -s or -i");
  if (options.destination.empty())
    throw CLI::ValidationError(
        "the destination profile is required: give it with -d or -o");
  if (options.specified && options.precise)
    throw CLI::ValidationError(
        "--specified and --precise ask for two kinds of colour world; give "
        "one");
  if (options.bpc && options.specified)
    throw CLI::ValidationError(
        "--bpc",
        "black point compensation is made only in precise colour "
        "worlds; leave out --specified");
}

void RefuseCurves(const WorldOptions &options, const std::string &why) {
  if (!options.inCurves.empty()) throw CLI::ValidationError("--in-curves", why);
  if (!options.outCurves.empty())
    throw CLI::ValidationError("--out-curves", why);
}

WorldRequest ToRequest(const WorldOptions &options) {
  WorldRequest request;
  request.source = options.source;
  request.destination = options.destination;
  request.intent = options.intent;
  // Precise is the default, so only --specified matters here; --bpc alone therefore sets both
  // flags.
  if (!options.specified) request.flags |= SDKCM_WORLD_PRECISE;
  if (options.bpc) request.flags |= SDKCM_WORLD_BLACK_POINT_COMPENSATION;
  std::string error;
  Exponents e{};
  // An absent list leaves the request's curves as they were made. Text that came through the
  // option's check parses here too, so error goes unread.
  if (!options.inCurves.empty() && ParseExponents(options.inCurves, &e, &error))
    request.inCurves = e;
  if (!options.outCurves.empty() &&
      ParseExponents(options.outCurves, &e, &error))
    request.outCurves = e;
  return request;
}

}  // namespace tcmatch
