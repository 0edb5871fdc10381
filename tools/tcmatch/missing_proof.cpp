// Stand-in for the proof subcommand while its own source is not in the tree.
#include <CLI/CLI.hpp>

#include "commands.h"

namespace tcmatch {

void AddProofCommand(CLI::App &root, Status &result) {
  CLI::App *cmd = root.add_subcommand(
      "proof", "Draw a soft proof (not built into this tcmatch)");
  cmd->allow_extras();
  cmd->callback([&result] {
    result = Status::Fail("proof: not built into this tcmatch");
  });
}

}  // namespace tcmatch
