// Example host: opens a profile and prints its header and tag table.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "TarvelColorMatch.h"

static void printSig(uint32_t s) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((s >> shift) & 0xFF);
    std::putchar(c >= 32 && c < 127 ? c : '.');
  }
}

static uint32_t wordAt(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "/usr/share/color/icc/sRGB.icc";
  ProfileHandle profile = nullptr;
  if (SDKCMOpenProfile(path, &profile) != 0) {
    std::fprintf(stderr, "tcm_demo: %s: cannot open as an RGB, CMYK or Lab profile\n", path);
    return 1;
  }
  uint8_t header[128];
  uint32_t creator = SDKCMGetProfileHeader(&profile, header);
  std::printf("%s\n  size %" PRIu32 ", version %08" PRIx32 ", class ", path, wordAt(header), wordAt(header + 8));
  printSig(wordAt(header + 12));
  std::printf(", colour space ");
  printSig(wordAt(header + 16));
  std::printf(", connection space ");
  printSig(wordAt(header + 20));
  std::printf(", creator ");
  printSig(creator);
  std::printf("\n");
  uint32_t count = 0;
  SDKCMGetTagTableInfo(&profile, &count, nullptr);
  std::vector<uint8_t> table(4 + 12 * size_t(count));
  SDKCMGetTagTableInfo(&profile, &count, table.data());
  std::printf("  %" PRIu32 " tags\n", count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = table.data() + 4 + 12 * i;
    std::printf("    ");
    printSig(wordAt(e));
    std::printf("  offset %8" PRIu32 "  size %8" PRIu32 "\n", wordAt(e + 4), wordAt(e + 8));
  }
  SDKCMCloseProfile(&profile);
  return 0;
}
