// tcmatch ipb: the printer's ESC 'Z' '3' lookup-table block for a colour
// world of three inputs and three outputs.
#include <CLI/CLI.hpp>

#include "commands.h"
#include "options.h"
#include "output_file.h"

namespace tcmatch {

namespace {

struct IpbOptions {
  WorldOptions world;
  std::string output;
};

// The output path is checked before the world is built, so a path that CheckOutput refuses costs
// no further work.
Status runIpb(const IpbOptions &o) {
  Status s = CheckOutput(o.output);
  if (!s.ok()) return s;
  World world;
  s = CreateWorld(ToRequest(o.world), &world);
  if (!s.ok()) return s;
  // Without a buffer the call only reports a size. This test must stay ahead of the second call,
  // which writes into a block of exactly SDKCM_IPB_BYTES.
  if (SDKCMConvertColorWorldToIPB(world.get(), nullptr) != SDKCM_IPB_BYTES)
    return Status::Fail(
        o.world.source + " to " + o.world.destination +
        ": a printer block needs 3 inputs and 3 outputs; this colour world "
        "has " +
        std::to_string(world.inChannels()) + " inputs and " +
        std::to_string(world.outChannels()) + " outputs");
  std::vector<uint8_t> block(SDKCM_IPB_BYTES);
  SDKCMConvertColorWorldToIPB(world.get(), block.data());
  return WriteBytesAtomically(o.output, block.data(), block.size());
}

}  // namespace

void AddIpbCommand(CLI::App &root, Status &result) {
  CLI::App *cmd = root.add_subcommand(
      "ipb",
      "Write the printer's lookup-table block (29484 bytes, ESC 'Z' "
      "'3') for a three-to-three colour world: the world's grid only, "
      "without tone curves (those go to the printer as a tone-curve set, "
      "see 'tcmatch curves')");
  auto o = std::make_shared<IpbOptions>();
  // No default source is offered, and the curve options are registered but hidden, which lets
  // RefuseCurves below explain why they do not apply.
  AddWorldOptions(cmd, &o->world, "", false);
  cmd->add_option("OUT", o->output, "Output file (.bin)")->required();
  // The two checks throw CLI::ValidationError, which leaves app.parse and ends as exit status 2; a
  // failure in runIpb goes into result and ends as 1.
  cmd->callback([o, &result] {
    CheckWorldOptions(o->world, true);
    RefuseCurves(o->world,
                 "the printer block holds the colour world's grid only, "
                 "without its input and output tone curves, so curves would "
                 "change nothing in it; write them as a tone-curve set with "
                 "'tcmatch curves'");
    result = runIpb(*o);
  });
}

}  // namespace tcmatch
