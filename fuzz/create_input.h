// The creation target's input: a 16-byte preamble of choices, then two
// profiles. Preamble: byte 0 the intent, byte 1 the tone-curve kinds and the
// roles of the profiles, bytes 2 to 11 the exponents of the two tone-curve
// sets, bytes 12 to 15 the length of the first profile (big-endian; clamped
// to what the input holds). The second profile is the rest of the input.
#ifndef TCM_FUZZ_CREATE_INPUT_H
#define TCM_FUZZ_CREATE_INPUT_H

#include <cstddef>
#include <cstdint>

constexpr size_t kPreambleBytes = 16;

struct CreateInput {
  const uint8_t *preamble;  // kPreambleBytes, or null for a shorter input
  const uint8_t *first;
  size_t firstSize;
  const uint8_t *second;
  size_t secondSize;
};

inline CreateInput SplitCreateInput(const uint8_t *data, size_t size) {
  CreateInput in = {nullptr, data, 0, data, 0};
  if (size < kPreambleBytes) return in;
  in.preamble = data;
  const uint8_t *p = data + 12;
  size_t firstSize = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) |
                     (size_t(p[2]) << 8) | size_t(p[3]);
  const size_t rest = size - kPreambleBytes;
  if (firstSize > rest) firstSize = rest;
  in.first = data + kPreambleBytes;
  in.firstSize = firstSize;
  in.second = in.first + firstSize;
  in.secondSize = rest - firstSize;
  return in;
}

#endif  // TCM_FUZZ_CREATE_INPUT_H
