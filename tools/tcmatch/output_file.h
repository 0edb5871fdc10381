// Outputs are never left half-written: bytes go to a temporary file in the
// target's folder, which is renamed over the target only when complete.
#ifndef TCMATCH_OUTPUT_FILE_H
#define TCMATCH_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "status.h"

namespace tcmatch {

// Calls `write` with the path of a new temporary file beside `target`; when it
// succeeds the temporary is renamed to `target`, otherwise it is removed.
Status WriteAtomically(
    const std::string &target,
    const std::function<Status(const std::string &temp)> &write);

// Writes `size` bytes as the whole of `target`, atomically.
Status WriteBytesAtomically(const std::string &target, const uint8_t *data,
                            size_t size);

// Temporary files that an interrupt (SIGINT, SIGTERM, SIGHUP) removes before
// the process ends. Installed once by main.
void RemoveTemporariesOnSignals();
// Registers a temporary file for removal on a signal; returns its slot, or -1
// when all slots are taken. ForgetTemporary(slot) when it has been renamed or
// removed.
int RememberTemporary(const std::string &path);
void ForgetTemporary(int slot);

}  // namespace tcmatch

#endif
