// tcmatch curves: a tone-curve set (five 256-byte power curves) and,
// optionally, a plot of its curves.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdlib>

#include "commands.h"
#include "options.h"
#include "output_file.h"
#include "world.h"

namespace tcmatch {

namespace {

// Writes a tone-curve set computed from exponents and, when asked, a PNG plot drawn from the same
// bytes. AddCurvesCommand binds the command-line words to one shared CurvesOptions, and the
// parser's callback passes it to runCurves. That function tests the names and destinations before
// it computes anything, stages each file in one OutputSet and commits last. An error on the way
// returns before the commit and ends up in the caller's Status.
struct CurvesOptions {
  Exponents exponents{};
  std::string output;
  std::string plot;
};

bool endsWithPng(const std::string &path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // The cast matters because tolower is undefined for a negative char, which a non-ASCII byte in a
  // path can be. Folding the case lets "A.PNG" pass as well.
  for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// Both files or neither: the set and its plot are staged, then put in place
// together.
Status runCurves(const CurvesOptions &o) {
  if (!o.plot.empty() && !endsWithPng(o.plot))
    return Status::Fail(o.plot + ": the plot is a PNG file; name it .png");
  Status s = CheckOutput(o.output);
  if (!s.ok()) return s;
  if (!o.plot.empty()) {
    // Both destinations are checked before the first Stage, so a bad plot path is reported before
    // the set is written even to its temporary file.
    s = CheckOutput(o.plot);
    if (!s.ok()) return s;
  }
  const Exponents &e = o.exponents;
  const std::vector<uint8_t> set = ToneCurveSet(e);
  OutputSet outputs;
  s = outputs.Stage(o.output, [&](const std::string &temp) {
    return WriteBytes(o.output, temp, set.data(), set.size());
  });
  if (!s.ok()) return s;
  if (!o.plot.empty()) {
    s = WriteCurvesPlot(o.plot, set.data(), e, &outputs);
    if (!s.ok()) return s;
  }
  return outputs.Commit();
}

}  // namespace

void AddCurvesCommand(CLI::App &root, Status &result) {
  CLI::App *cmd = root.add_subcommand(
      "curves",
      "Write a tone-curve set (1280 bytes: curve 0 on every "
      "channel, then one curve per channel) from five exponents in "
      "hundredths (100 = 1.0, 220 = 2.2)");
  // The options and the callback refer to this object after the function has returned. The
  // callback's copy of the pointer keeps it alive, while `result` is held by reference and must
  // outlive the parse.
  auto o = std::make_shared<CurvesOptions>();
  // A word that is no number is most often OUT given too early.
  const CLI::Validator exponent(
      [](std::string &text) {
        int value = 0;
        std::string error;
        if (ParseExponent(text, &value, &error)) return std::string();
        char *end = nullptr;
        std::strtol(text.c_str(), &end, 10);
        // strtol stops at the first character that is not part of a number. For "out.bin" that is
        // the "o", so the hint is added; a refused "40000" is read to its end and gets the plain
        // error.
        if (text.empty() || *end != '\0')
          error += "; give five exponents E0 E1 E2 E3 E4, then OUT";
        return error;
      },
      "INT");
  for (size_t k = 0; k < o->exponents.size(); ++k)
    cmd->add_option("E" + std::to_string(k), o->exponents[k],
                    k == 0
                        ? "Exponent of curve 0 (every channel), in "
                          "hundredths (1 to 32767)"
                        : "Exponent of the curve of channel " +
                              std::to_string(k) + " (channels numbered 1 to 4)")
        ->required()
        ->check(exponent);
  cmd->add_option("OUT", o->output, "Output file (.bin)")->required();
  cmd->add_option("--plot", o->plot,
                  "Also draw the five curves as a PNG (.png) with axes and a "
                  "legend; OUT and the plot are written both or neither")
      ->type_name("PLOT.png");
  cmd->callback([o, &result] { result = runCurves(*o); });
}

}  // namespace tcmatch
