// Errors as values: every reader, writer and subcommand returns a Status.
// Only main prints it and turns it into the exit status.
#ifndef TCMATCH_STATUS_H
#define TCMATCH_STATUS_H

#include <string>
#include <utility>

namespace tcmatch {

struct Status {
  // One line, naming the file and what is wrong ("in.tif: 16-bit samples are
  // not supported"). Empty when the job succeeded.
  std::string message;

  bool ok() const { return message.empty(); }
  static Status Ok() { return Status{}; }
  static Status Fail(std::string text) { return Status{std::move(text)}; }
};

}  // namespace tcmatch

#endif
