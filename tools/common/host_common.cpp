/*
 * Wraps the library's handle-based calls in C++ owners and plain values. World moves its handle by
 * nulling the source, so one destructor disposes of it; the signature functions pack and unpack
 * four characters, the first in the top byte.
 */
#include "host_common.h"

#include <cstring>

namespace host {

namespace {
constexpr size_t kHeaderBytes = 128;
constexpr size_t kColorSpaceOffset = 16;
}  // namespace

uint32_t OpenProfile::colorSpace() {
  uint8_t header[kHeaderBytes] = {};
  SDKCMGetProfileHeader(&handle_, header);
  uint32_t space;
  // Copied, not cast: a byte buffer is not guaranteed to be aligned for uint32_t.
  std::memcpy(&space, header + kColorSpaceOffset, sizeof space);
  return space;
}

World &World::operator=(World &&other) noexcept {
  // Without this check a self-move would dispose of the handle and then lose it.
  if (this != &other) {
    if (handle_) SDKCMDisposeColorWorld(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

World::~World() {
  if (handle_) SDKCMDisposeColorWorld(handle_);
}

int World::inChannels() const { return int(SDKCMGetNumsOfInPixComp(handle_)); }

int World::outChannels() const {
  return int(SDKCMGetNumsOfOutPixComp(handle_));
}

std::vector<uint8_t> ToneCurveSet(const Exponents &e) {
  std::vector<uint8_t> set(SDKCM_TONE_CURVE_SET_BYTES);
  SDKCMCreatLUT(e[0], e[1], e[2], e[3], e[4], set.data());
  return set;
}

// 0x52474220 unpacks to "RGB " and comes back as "RGB".
std::string SignatureText(uint32_t sig) {
  std::string t;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((sig >> shift) & 0xFF);
    t += (c >= 32 && c < 127) ? c : '?';
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

uint32_t SignatureOf(const char text[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
         uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

}  // namespace host
