// Whole files named on the command line (the profiles), read into memory.
#ifndef TCMATCH_INPUT_FILE_H
#define TCMATCH_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace tcmatch {

// More than any profile file (the largest device links are tens of MB).
constexpr size_t kMaxProfileFileBytes = size_t(256) << 20;

// Reads the whole of `path`; a failure names `label` and says what is wrong
// (no such file, a folder, a read error, more than `maxBytes`).
Status ReadWholeFile(const std::string &path, const std::string &label,
                     std::vector<uint8_t> *bytes,
                     size_t maxBytes = kMaxProfileFileBytes);

}  // namespace tcmatch

#endif
