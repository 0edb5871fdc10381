// Prints a digest of what colour worlds do, for comparing builds bit for bit
// (32- against 64-bit, one compiler against another). For each
// "INTENT SOURCE DESTINATION" triple on the command line it builds the world
// and hashes the matched output of 2^24 input pixels (every RGB colour for
// three inputs, a fixed spread for four) and the printer block. An intent
// written P0 to P3 asks for a precise world, B0 to B3 for one with black
// point compensation (SDKCMCreateColorWorldEx).
//
// Usage: tcm_world_digest INTENT SOURCE DESTINATION [INTENT SOURCE DESTINATION
// ...]
#include "world_digest.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "TarvelColorMatch.h"

namespace {

constexpr int kSide = 4096;  // 4096 x 4096 = kDigestPixels

bool digest(const char *intentText, const char *srcPath, const char *dstPath,
            uint64_t *pixels, uint64_t *block) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(srcPath, &src) != 0) return false;
  if (SDKCMOpenProfile(dstPath, &dst) != 0) {
    SDKCMCloseProfile(&src);
    return false;
  }
  ColorWorldHandle world =
      CreateWorldFor(intentText, &src, nullptr, &dst, nullptr);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  if (!world) return false;
  const int in = SDKCMGetNumsOfInPixComp(world);
  const int out = SDKCMGetNumsOfOutPixComp(world);
  std::vector<uint8_t> input(size_t{kDigestPixels} * size_t(in));
  for (uint32_t i = 0; i < kDigestPixels; ++i)
    DigestPixel(i, in, &input[size_t(i) * size_t(in)]);
  std::vector<uint8_t> output(size_t{kDigestPixels} * size_t(out));
  PixelMap s = {kSide, kSide, in, kSide * in, input.data()};
  PixelMap d = {kSide, kSide, out, kSide * out, output.data()};
  bool ok = SDKCMMatchPixelMap(world, &s, &d) == 0;
  *pixels = Fnv1a(kFnvBasis, output.data(), output.size());
  std::vector<uint8_t> ipb(SDKCM_IPB_BYTES, 0);
  int32_t size = SDKCMConvertColorWorldToIPB(world, ipb.data());
  *block =
      size == SDKCM_IPB_BYTES ? Fnv1a(kFnvBasis, ipb.data(), ipb.size()) : 0;
  SDKCMDisposeColorWorld(world);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: %s INTENT SOURCE DESTINATION [...]\n",
                 argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i + 2 < argc; i += 3) {
    uint64_t pixels = 0, block = 0;
    if (!digest(argv[i], argv[i + 1], argv[i + 2], &pixels, &block)) {
      std::fprintf(stderr, "%s: no colour world for %s %s %s\n", argv[0],
                   argv[i], argv[i + 1], argv[i + 2]);
      status = 1;
      continue;
    }
    std::printf("%s %s %s pixels %016" PRIx64 " block %016" PRIx64 "\n",
                argv[i], argv[i + 1], argv[i + 2], pixels, block);
  }
  return status;
}
