// Prints a digest of what colour worlds do, for comparing builds bit for bit
// (32- against 64-bit, one compiler against another). For each
// "INTENT SOURCE DESTINATION" triple on the command line it builds the world
// and hashes the matched output of 2^24 input pixels (every RGB colour for
// three inputs, a fixed spread for four), the printer block, and the output
// of 2^22 16-bit pixels (SDKCMMatchPixelMap16: "refused" for a specified
// world, which takes none). An intent written P0 to P3 asks for a precise
// world, B0 to B3 for one with black point compensation
// (SDKCMCreateColorWorldEx).
//
// Usage: tcm_world_digest INTENT SOURCE DESTINATION [INTENT SOURCE DESTINATION
// ...]
#include "world_digest.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"

namespace {

constexpr int kSide = 4096;  // 4096 x 4096 = kDigestPixels

// The digest of the 16-bit pixels matched through `world`, "refused" when
// the call is; false when a precise world refuses or a specified one does
// not.
bool digest16(ColorWorldHandle world, bool precise, int in, int out,
              std::string *text) {
  std::vector<uint16_t> input(size_t{kDigest16Pixels} * size_t(in));
  for (uint32_t i = 0; i < kDigest16Pixels; ++i)
    DigestPixel16(i, in, &input[size_t(i) * size_t(in)]);
  std::vector<uint16_t> output(size_t{kDigest16Pixels} * size_t(out));
  PixelMap16 s = {kSide, kDigest16Pixels / kSide, in, 2 * kSide * in,
                  input.data()};
  PixelMap16 d = {kSide, kDigest16Pixels / kSide, out, 2 * kSide * out,
                  output.data()};
  if (SDKCMMatchPixelMap16(world, &s, &d) != 0) {
    *text = "refused";
    return !precise;
  }
  char hex[17];
  std::snprintf(
      hex, sizeof hex, "%016" PRIx64,
      Fnv1a(kFnvBasis, reinterpret_cast<const uint8_t *>(output.data()),
            output.size() * 2));
  *text = hex;
  return precise;
}

bool digest(const char *intentText, const char *srcPath, const char *dstPath,
            uint64_t *pixels, uint64_t *block, std::string *pixels16) {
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
  ok = digest16(world, IsPreciseIntent(intentText), in, out, pixels16) && ok;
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
    std::string pixels16;
    if (!digest(argv[i], argv[i + 1], argv[i + 2], &pixels, &block,
                &pixels16)) {
      std::fprintf(stderr,
                   "%s: %s %s %s: no colour world, a match refused, or a "
                   "16-bit match taken by a specified world\n",
                   argv[0], argv[i], argv[i + 1], argv[i + 2]);
      status = 1;
      continue;
    }
    std::printf(
        "%s %s %s pixels %016" PRIx64 " block %016" PRIx64 " pixels16 %s\n",
        argv[i], argv[i + 1], argv[i + 2], pixels, block, pixels16.c_str());
  }
  return status;
}
