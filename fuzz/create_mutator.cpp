// The creation target's mutator: the preamble's choices, or one of the two
// profiles by the profile mutator, keeping the split between them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/create_input.h"
#include "fuzz/profile_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

// The low four bits of `seed` choose the kind of change: 0 goes to libFuzzer's own mutator, as
// does input too short for a preamble; 1 and 2 alter the preamble; odd values from 3 change the
// first profile, even ones the second.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size,
                                          size_t maxSize, unsigned seed) {
  const CreateInput in = SplitCreateInput(data, size);
  const unsigned choice = seed % 16;
  if (!in.preamble || choice == 0) return LLVMFuzzerMutate(data, size, maxSize);
  if (choice < 3) {  // a choice in the preamble (not the split)
    // Seed 0x4A31 writes 0x4A to byte 11; the modulus keeps the length bytes 12 to 15 out of
    // reach.
    data[seed / 16 % 12] = uint8_t(seed >> 8);
    return size;
  }
  // Copies, because both profiles lie inside `data` and a resized first one would overwrite the
  // second.
  std::vector<uint8_t> first(in.first, in.first + in.firstSize);
  std::vector<uint8_t> second(in.second, in.second + in.secondSize);
  std::vector<uint8_t> &target = choice % 2 ? first : second;
  const size_t room = maxSize - kPreambleBytes - first.size() - second.size();
  const size_t old = target.size();
  // Grown to all the free space for the mutator, then cut to the length it returns.
  target.resize(old + room);
  target.resize(MutateProfile(target.data(), old, old + room, seed / 16));
  const size_t total = kPreambleBytes + first.size() + second.size();
  if (total > maxSize) return size;
  const uint32_t n = uint32_t(first.size());
  // Stored big-endian, so SplitCreateInput finds the new boundary.
  data[12] = uint8_t(n >> 24);
  data[13] = uint8_t(n >> 16);
  data[14] = uint8_t(n >> 8);
  data[15] = uint8_t(n);
  if (!first.empty())
    std::memcpy(data + kPreambleBytes, first.data(), first.size());
  if (!second.empty())
    std::memcpy(data + kPreambleBytes + first.size(), second.data(),
                second.size());
  return total;
}
