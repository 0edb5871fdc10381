// Byte order of profile data (big-endian) and of the printer block.
#ifndef TCM_PROFILE_BYTE_ORDER_H
#define TCM_PROFILE_BYTE_ORDER_H

#include <cstdint>

// Big-endian readers and writer for byte layouts, independent of host order.
inline uint16_t ReadBE16(const uint8_t *p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t ReadBE32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void WriteBE16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Four-character signature as a number: "A2B0" is 0x41324230.
constexpr uint32_t Sig(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

#endif  // TCM_PROFILE_BYTE_ORDER_H
