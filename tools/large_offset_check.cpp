// Reads a tag that lies beyond 2 GiB in a profile file: tag offsets are
// 32-bit unsigned, so a profile may place a tag anywhere below 4 GiB, and the
// file layer must reach it with 64-bit file positions in 32-bit builds too.
//
// Writes DIR/large-offset.icc as a sparse file (a header and a one-entry tag
// table at the start, the tag's data at kTagOffset), reads the tag through
// SDKCMGetPartialProfileElement, whole and from an offset, and through
// LoadTag, compares every byte, and removes the file. Exit status 0 when all
// reads agree, 1 when one does not, 2 when the file could not be written.
//
// Usage: tcm_large_offset_check DIR
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "profile/byte_order.h"
#include "profile/profile.h"

namespace {

// Past 2^31 (where a 32-bit off_t turns negative) and page aligned, so the
// file stays sparse.
constexpr uint32_t kTagOffset = 0x80001000u;
constexpr uint32_t kTagBytes = 4099;  // not a multiple of any read chunk
constexpr uint32_t kTagSig = Sig("A2B0");
constexpr uint32_t kPartialOffset = 1000;

void putBE32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + size_t(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

std::vector<uint8_t> tagData() {
  std::vector<uint8_t> tag(kTagBytes);
  for (size_t i = 0; i < tag.size(); ++i)
    tag[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 8));
  return tag;
}

// The header and tag table: RGB over XYZ, one tag at kTagOffset.
std::vector<uint8_t> headerAndTable() {
  std::vector<uint8_t> b(kTagTableOffset + kTagRecBytes, 0);
  putBE32(b, 0, kTagOffset + kTagBytes);  // profile size
  putBE32(b, kHeaderColorSpace, Sig("RGB "));
  putBE32(b, kHeaderConnectionSpace, Sig("XYZ "));
  putBE32(b, 36, Sig("acsp"));
  putBE32(b, kTagCountOffset, 1);
  putBE32(b, kTagTableOffset, kTagSig);
  putBE32(b, kTagTableOffset + 4, kTagOffset);
  putBE32(b, kTagTableOffset + 8, kTagBytes);
  return b;
}

// open64 and pwrite64 whatever this program's own off_t, so that the file is
// written even where the library under test would fail to read it.
bool writeAt(int fd, const std::vector<uint8_t> &bytes, off64_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite64(fd, bytes.data() + done, bytes.size() - done,
                               at + static_cast<off64_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeProfile(const std::string &path) {
  const int fd = open64(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = writeAt(fd, headerAndTable(), 0) &&
                  writeAt(fd, tagData(), off64_t{kTagOffset});
  return close(fd) == 0 && ok;
}

int failures = 0;

void check(bool ok, const char *what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

void readBack(const std::string &path) {
  const std::vector<uint8_t> expected = tagData();
  ProfileHandle profile = nullptr;
  check(SDKCMOpenProfile(path.c_str(), &profile) == 0, "open the profile");
  if (failures) return;

  std::vector<uint8_t> whole(kTagBytes, 0);
  uint32_t size = kTagBytes;
  check(SDKCMGetPartialProfileElement(&profile, kTagSig, 0, &size,
                                      whole.data()) == 0 &&
            size == kTagBytes && whole == expected,
        "SDKCMGetPartialProfileElement reads the whole tag");

  std::vector<uint8_t> part(kTagBytes - kPartialOffset, 0);
  size = static_cast<uint32_t>(part.size());
  check(SDKCMGetPartialProfileElement(&profile, kTagSig, kPartialOffset, &size,
                                      part.data()) == 0 &&
            size == part.size() &&
            std::memcmp(part.data(), expected.data() + kPartialOffset,
                        part.size()) == 0,
        "SDKCMGetPartialProfileElement reads from an offset into the tag");

  uint32_t loadedSize = 0;
  uint8_t *loaded = LoadTag(kTagSig, &profile, &loadedSize);
  check(loaded && loadedSize == kTagBytes &&
            std::memcmp(loaded, expected.data(), kTagBytes) == 0,
        "LoadTag loads the whole tag");
  if (loaded) FreeBlock(loaded);
  SDKCMCloseProfile(&profile);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/large-offset.icc";
  if (!writeProfile(path)) {
    std::fprintf(stderr, "cannot write the sparse profile %s\n", path.c_str());
    unlink(path.c_str());
    return 2;
  }
  readBack(path);
  unlink(path.c_str());
  std::printf("%s-bit build: %s\n", sizeof(void *) == 4 ? "32" : "64",
              failures ? "a tag beyond 2 GiB is not read"
                       : "a tag beyond 2 GiB reads in full");
  return failures ? 1 : 0;
}
