// A mutator that knows the profile layout: it mostly keeps the header and the
// tag table consistent and changes what the readers look at (tag contents,
// lookup-table counts and curve lengths, tag offsets, sizes and the tag
// count), and sometimes leaves the whole input to libFuzzer's own mutations.
#ifndef TCM_FUZZ_PROFILE_MUTATOR_H
#define TCM_FUZZ_PROFILE_MUTATOR_H

#include <cstddef>
#include <cstdint>

// Mutates the profile in data[0, size) in place, growing it up to maxSize;
// returns the new size.
size_t MutateProfile(uint8_t *data, size_t size, size_t maxSize, unsigned seed);

#endif  // TCM_FUZZ_PROFILE_MUTATOR_H
