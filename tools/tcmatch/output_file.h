// Outputs are never left half-written. An output that is a regular file (or
// a new one) is written to a temporary file in its folder, which is renamed
// over it only when complete, and keeps the mode of the file it replaces; a
// symbolic link is followed and its target replaced. An output that is no
// regular file (a character device, a FIFO, "/dev/stdout", "-" for standard
// output) is never replaced: the bytes are made in a private temporary file
// and then copied into it.
#ifndef TCMATCH_OUTPUT_FILE_H
#define TCMATCH_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "status.h"

namespace tcmatch {

// Whether `target` can be written, checked before any work: not a folder,
// its folder there and writable (or the file itself writable when it is
// written through).
Status CheckOutput(const std::string &target);

// Refuses an output that is the same file (device and inode) as `input`.
Status CheckNotInput(const std::string &input, const std::string &output);

// The outputs of one job: each is made in full by Stage, and only Commit puts
// them in place, so that a job that fails leaves none of them. What is not
// committed is removed when the set goes.
class OutputSet {
 public:
  OutputSet() = default;
  OutputSet(const OutputSet &) = delete;
  OutputSet &operator=(const OutputSet &) = delete;
  ~OutputSet();

  // Calls `write` with the path of a new temporary file that stands for
  // `target`; a failure removes it.
  Status Stage(const std::string &target,
               const std::function<Status(const std::string &temp)> &write);
  Status Commit();

 private:
  struct Staged;
  std::vector<Staged *> staged_;
};

// Stage and Commit for a job with one output.
Status WriteAtomically(
    const std::string &target,
    const std::function<Status(const std::string &temp)> &write);

// Writes `size` bytes as the whole of `temp` (the temporary that stands for
// `target`, which messages name).
Status WriteBytes(const std::string &target, const std::string &temp,
                  const uint8_t *data, size_t size);

// Writes `size` bytes as the whole of `target`, atomically.
Status WriteBytesAtomically(const std::string &target, const uint8_t *data,
                            size_t size);

// Temporary files that an interrupt (SIGINT, SIGTERM, SIGHUP) removes before
// the process ends. Installed once by main.
void RemoveTemporariesOnSignals();

// A new temporary file, mode 0600, named `prefix` and a random suffix. Its
// name is registered for removal on a signal before the file is made, so an
// interrupt at any moment leaves none behind. Returns the open descriptor
// (the caller closes it) with the path and the slot (-1 when all slots are
// taken; ForgetTemporary(slot) once the file has been renamed or removed),
// or -1 with errno set.
int MakeTemporary(const std::string &prefix, std::string *path, int *slot);
void ForgetTemporary(int slot);

// A new private temporary file in $TMPDIR or /tmp, made as MakeTemporary
// makes it and closed: its path and slot, or a failure naming `label`.
Status MakePrivateTemporary(const std::string &label, std::string *path,
                            int *slot);

}  // namespace tcmatch

#endif
