// tcmatch: ICC profiles, images, printer blocks and tone curves from the
// command line, through the TarvelColorMatch library.
//
// Exit status: 0 done, 1 the job failed (one line "tcmatch: MESSAGE" on
// standard error), 2 the command line was wrong.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "output_file.h"

#ifndef TCMATCH_VERSION
#define TCMATCH_VERSION "unknown"
#endif

namespace {

// The names of the root's subcommands.
std::vector<std::string> commandNames(const CLI::App &app) {
  const std::function<bool(const CLI::App *)> all = [](const CLI::App *) {
    return true;
  };
  std::vector<std::string> names;
  for (const CLI::App *sub : app.get_subcommands(all))
    names.push_back(sub->get_name());
  return names;
}

int run(int argc, char **argv) {
  CLI::App app{
      "Colour matching with ICC profiles through the TarvelColorMatch "
      "library: inspect profiles, convert images, write printer "
      "blocks and tone curves, draw soft proofs, save images' profiles.",
      "tcmatch"};
  app.set_version_flag("--version", std::string("tcmatch ") + TCMATCH_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Run 'tcmatch COMMAND --help' for a command's options.\n"
      "Exit status: 0 done, 1 the job failed, 2 a usage error.");
  tcmatch::Status result;
  tcmatch::AddInfoCommand(app, result);
  tcmatch::AddConvertCommand(app, result);
  tcmatch::AddIpbCommand(app, result);
  tcmatch::AddCurvesCommand(app, result);
  tcmatch::AddProofCommand(app, result);
  tcmatch::AddProfileCommand(app, result);
  // A first word that is no option must name a command.
  const std::vector<std::string> names = commandNames(app);
  if (argc > 1 && argv[1][0] != '-' &&
      std::find(names.begin(), names.end(), argv[1]) == names.end()) {
    std::string list;
    for (const auto &n : names) list += (list.empty() ? "" : ", ") + n;
    std::fprintf(stderr,
                 "tcmatch: '%s' is not a command (%s)\nRun 'tcmatch --help' "
                 "for usage.\n",
                 argv[1], list.c_str());
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // CLI11 checks required options before it complains of unknown ones; an
    // unknown option is the real mistake (a typing error in a required one).
    std::string unknown;
    for (const std::string &word : app.remaining(true))
      if (word.size() > 1 && word[0] == '-')
        unknown += (unknown.empty() ? "" : " ") + word;
    const std::string message =
        unknown.empty() ? std::string(e.what()) : "unknown option " + unknown;
    // The help of the command that was wrong, when one was named.
    const bool command = argc > 1 && std::find(names.begin(), names.end(),
                                               argv[1]) != names.end();
    const std::string help = command
                                 ? "tcmatch " + std::string(argv[1]) + " --help"
                                 : "tcmatch --help";
    std::fprintf(stderr, "tcmatch: %s\nRun '%s' for usage.\n", message.c_str(),
                 help.c_str());
    return 2;
  }
  if (!result.ok()) {
    std::fprintf(stderr, "tcmatch: %s\n", result.message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  tcmatch::RemoveTemporariesOnSignals();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fputs("tcmatch: out of memory\n", stderr);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tcmatch: %s\n", e.what());
  } catch (...) {
    std::fputs("tcmatch: unexpected failure\n", stderr);
  }
  return 1;
}
