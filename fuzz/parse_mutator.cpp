// The parsing target's mutator: the whole input is a profile.
#include <cstddef>
#include <cstdint>

#include "fuzz/profile_mutator.h"

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size,
                                          size_t maxSize, unsigned seed) {
  return MutateProfile(data, size, maxSize, seed);
}
