// libFuzzer target: any bytes as a profile, through every export that reads
// one. Build with -DTCM_BUILD_FUZZ=ON and clang; run
//   build-fuzz/fuzz/tcm_profile_fuzz fuzz/corpus -max_len=200000
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"

namespace {

const char *kSrgb = "/usr/share/color/icc/sRGB.icc";

std::string scratchPath() {
  // Built once per process; the process id in the name keeps parallel fuzzing jobs from
  // overwriting each other's input.
  static const std::string path =
      "/dev/shm/tcm_fuzz_" + std::to_string(getpid()) + ".icc";
  return path;
}

// Takes over the world and disposes of it, so a creation result can be passed straight in, null
// included.
void matchSome(ColorWorldHandle world) {
  if (!world) return;
  const int in = SDKCMGetNumsOfInPixComp(world);
  const int out = SDKCMGetNumsOfOutPixComp(world);
  // Sized for the larger case, 7 x 3 pixels of four channels (84 bytes). The planar maps below
  // stay within the first 32: four planes of two 4-byte rows.
  uint8_t src[4 * 7 * 3], dst[4 * 7 * 3];
  for (size_t i = 0; i < sizeof src; ++i) src[i] = uint8_t(i * 37);
  PixelMap s = {7, 3, in, 7 * in, src};
  PixelMap d = {7, 3, out, 7 * out, dst};
  SDKCMMatchPixelMap(world, &s, &d);
  SDKCMMatchPixelMap(world, &s, nullptr);
  PlaneMap ps = {3, 2, in, 4, {src, src + 8, src + 16, src + 24}};
  PlaneMap pd = {3, 2, out, 4, {dst, dst + 8, dst + 16, dst + 24}};
  SDKCMMatchPlaneMap(world, &ps, &pd);
  std::vector<uint8_t> block(SDKCM_IPB_BYTES);
  SDKCMConvertColorWorldToIPB(world, block.data());
  SDKCMDisposeColorWorld(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = scratchPath();
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  ProfileHandle profile = nullptr;
  if (SDKCMOpenProfile(path.c_str(), &profile) == 0) {
    uint8_t header[128];
    SDKCMGetProfileHeader(&profile, header);
    uint32_t count = 0;
    SDKCMGetTagTableInfo(&profile, &count, nullptr);
    // The count comes from the input, so it is checked before it sizes an allocation. An entry
    // takes 12 bytes: 1200 input bytes can hold at most 100.
    if (count <= size / 12) {
      std::vector<uint8_t> table(4 + 12 * size_t(count));
      SDKCMGetTagTableInfo(&profile, &count, table.data());
    }
    const uint32_t sigs[] = {0x41324230, 0x42324130, 0x7258595A, 0x72545243};
    for (uint32_t sig : sigs) {
      uint32_t want = 0;
      if (SDKCMGetPartialProfileElement(&profile, sig, 0, &want, nullptr) ==
              0 &&
          want <= size) {
        // The extra byte keeps data() non-null for an empty tag; a null buffer would turn the read
        // into another size query.
        std::vector<uint8_t> buf(want + 1);
        SDKCMGetPartialProfileElement(&profile, sig, 0, &want, buf.data());
      }
    }

    ProfileHandle srgb = nullptr;
    if (SDKCMOpenProfile(kSrgb, &srgb) == 0) {
      // The last input byte picks the intent, so the fuzzer can reach all four: 10 gives 2.
      const int intent = size > 0 ? data[size - 1] % 4 : 0;
      uint8_t tones[SDKCM_TONE_CURVE_SET_BYTES];
      SDKCMCreatLUT(100, 90, 110, 100, 120, tones);
      // The fuzzed profile serves as source, then as destination, then as both.
      matchSome(
          SDKCMCreateColorWorld(intent, &profile, nullptr, &srgb, nullptr));
      matchSome(SDKCMCreateColorWorld(intent, &srgb, tones, &profile, tones));
      matchSome(
          SDKCMCreateColorWorld(intent, &profile, nullptr, &profile, nullptr));
      SDKCMCloseProfile(&srgb);
    }
    SDKCMCloseProfile(&profile);
  }
  return 0;
}
