// tcmatch curves: a tone-curve set (five 256-byte power curves) and,
// optionally, a plot of its curves.
#include <CLI/CLI.hpp>

#include "commands.h"
#include "output_file.h"
#include "world.h"

namespace tcmatch {

namespace {

struct CurvesOptions {
  Exponents exponents{};
  std::string output;
  std::string plot;
};

Status runCurves(const CurvesOptions &o) {
  const Exponents &e = o.exponents;
  const std::vector<uint8_t> set = ToneCurveSet(e);
  Status s = WriteBytesAtomically(o.output, set.data(), set.size());
  if (!s.ok()) return s;
  if (!o.plot.empty()) return WriteCurvesPlot(o.plot, set.data(), e);
  return Status::Ok();
}

}  // namespace

void AddCurvesCommand(CLI::App &root, Status &result) {
  CLI::App *cmd = root.add_subcommand(
      "curves",
      "Write a tone-curve set (1280 bytes: curve 0 on every "
      "channel, then one curve per channel) from five exponents in "
      "hundredths (100 = 1.0, 220 = 2.2)");
  auto o = std::make_shared<CurvesOptions>();
  for (size_t k = 0; k < o->exponents.size(); ++k)
    cmd->add_option(
           "E" + std::to_string(k), o->exponents[k],
           k == 0 ? "Exponent of curve 0 (every channel), in "
                    "hundredths (-32768 to 32767)"
                  : "Exponent of the curve of channel " + std::to_string(k - 1))
        ->required()
        ->check(CLI::Range(-32768, 32767));
  cmd->add_option("OUT", o->output, "Output file (.bin)")->required();
  cmd->add_option("--plot", o->plot,
                  "Also draw the five curves as a PNG with axes and a legend");
  cmd->callback([o, &result] { result = runCurves(*o); });
}

}  // namespace tcmatch
