// Example host: what a printer driver does with the library, from end to end.
//
//   1. opens an sRGB source profile and two printer profiles (a CMYK press and
//      an RGB photo printer) and prints their headers;
//   2. generates a test image and matches it to the CMYK printer, then proofs
//      the CMYK result back to sRGB;
//   3. builds the RGB photo printer's colour world with a tone-curve set and
//      writes its ESC 'Z' '3' lookup-table block, the command a driver sends
//      to the printer.
//
// Usage: tcm_demo [--out DIR] [SOURCE CMYK_PRINTER RGB_PRINTER]
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"

#ifndef TCM_DEMO_PROFILE_DIR
// Used when the build does not define the macro. It is joined with "/cmyk-printer.icc" and
// "/rgb-printer.icc" in main, so it must not depend on a trailing slash.
#define TCM_DEMO_PROFILE_DIR "."
#endif

namespace {

const char *kProgram = "tcm_demo";

// Copies the four bytes in the machine's own byte order and swaps nothing. memcpy is used because
// a header offset in a byte array need not be aligned for a uint32_t.
uint32_t wordAt(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Spells a signature from its highest byte down, so 0x52474220 becomes "RGB ". Bytes outside
// printable ASCII turn into dots, which keeps a damaged header from sending control characters to
// the terminal.
std::string sigText(uint32_t s) {
  std::string t;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((s >> shift) & 0xFF);
    t += (c >= 32 && c < 127) ? c : '.';
  }
  return t;
}

// On success the caller owns the open handle, and main closes all three at its end. The offsets
// printed below are those of the ICC header: 12 for the class, 16 for the data colour space and 20
// for the connection space.
bool openProfile(const std::string &path, ProfileHandle *profile) {
  if (SDKCMOpenProfile(path.c_str(), profile) != 0) {
    std::fprintf(stderr,
                 "%s: %s: not an RGB, CMYK or Lab profile we can open\n",
                 kProgram, path.c_str());
    return false;
  }
  // An ICC header has a fixed length of 128 bytes, so the buffer needs no size query first.
  uint8_t header[128];
  SDKCMGetProfileHeader(profile, header);
  uint32_t count = 0;
  SDKCMGetTagTableInfo(profile, &count, nullptr);
  std::printf("  %-40s %s -> %s, class %s, %" PRIu32 " tags\n", path.c_str(),
              sigText(wordAt(header + 16)).c_str(),
              sigText(wordAt(header + 20)).c_str(),
              sigText(wordAt(header + 12)).c_str(), count);
  return true;
}

// Writes the text header and then the raw samples. An empty `head` writes nothing and still counts
// as success, which is how the printer block goes out without a header.
bool writeFile(const std::string &path, const std::string &head,
               const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "%s: %s: cannot write\n", kProgram, path.c_str());
    return false;
  }
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
            std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that it runs even after a short write. Its result counts as well,
  // because buffered bytes may reach the disk only here and a full disk can show up this late.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok)
    std::fprintf(stderr, "%s: %s: write failed\n", kProgram, path.c_str());
  return ok;
}

// Hue ramps across, lightness down, a grey ramp and pure primaries at the
// bottom: the colours a driver's test page carries.
std::vector<uint8_t> makeTestImage(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      // This test must come before the grey ramp's, whose condition these rows meet too. With 512
      // rows the patches take rows 448 to 511 and the ramp rows 384 to 447.
      if (y >= height * 7 / 8) {
        static const uint8_t kPatches[8][3] = {
            {255, 255, 255}, {0, 0, 0},     {255, 0, 0},   {0, 255, 0},
            {0, 0, 255},     {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
        // Integer division gives each patch an eighth of the width. At 768 pixels, x = 95 still
        // picks patch 0, x = 96 picks patch 1 and x = 767 picks patch 7.
        const uint8_t *c = kPatches[x * 8 / width];
        std::memcpy(p, c, 3);
        continue;
      }
      if (y >= height * 6 / 8) {
        // Dividing by width - 1 lets the last column reach exactly 255, and so the width must be
        // at least 2.
        uint8_t g = uint8_t(x * 255 / (width - 1));
        p[0] = p[1] = p[2] = g;
        continue;
      }
      // x stays below width, so h stays below 6 and `sector` is a valid row of the table.
      double h = 6.0 * x / width;
      int sector = int(h);
      double f = h - sector;
      // Falls from 1 in the top row to just above 0 in the last hue row: with 512 rows, row 383
      // gives 1/384.
      double v = 1.0 - double(y) / (height * 6 / 8);
      double rgbF[3];
      const double up = f, down = 1.0 - f;
      const double table[6][3] = {{1, up, 0},   {down, 1, 0}, {0, 1, up},
                                  {0, down, 1}, {up, 0, 1},   {1, 0, down}};
      for (int c = 0; c < 3; ++c) {
        // Lighten towards white in the top half, darken below it.
        double s = table[sector][c];
        // Both branches give s at v = 0.5, so the halves join without a step. A channel with s = 0
        // at v = 0.75 becomes 0.5, and one with s = 1 at v = 0.25 becomes 0.5 as well.
        rgbF[c] = v > 0.5 ? s + (1 - s) * (v - 0.5) * 2 : s * v * 2;
        p[c] = uint8_t(rgbF[c] * 255.0 + 0.5);
      }
    }
  }
  return rgb;
}

// Repeats the same match until at least 0.2 s have passed, so that one short run does not decide
// the figure. The loop tests at its end, so there is at least one run. A hundred runs of 768 x 512
// pixels in 0.2 s would give about 197 Mpixel/s.
double megapixelsPerSecond(ColorWorldHandle world, PixelMap *src,
                           PixelMap *dst) {
  auto start = std::chrono::steady_clock::now();
  int runs = 0;
  double seconds = 0;
  do {
    SDKCMMatchPixelMap(world, src, dst);
    ++runs;
    seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
  } while (seconds < 0.2);
  return double(src->width) * src->height * runs / seconds / 1e6;
}

}  // namespace

// Exits with 2 for a wrong command line, 1 when a profile, a match or an output file fails, and 0
// otherwise.
int main(int argc, char **argv) {
  std::string outDir = ".";
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as its value. As the last argument it has none, falls through to the
    // option test below and ends with status 2.
    if (a == "--out" && i + 1 < argc) {
      outDir = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: %s [--out DIR] [SOURCE CMYK_PRINTER RGB_PRINTER]\n",
                  kProgram);
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\n", kProgram, a.c_str());
      return 2;
    } else {
      paths.push_back(a);
    }
  }
  // The profiles are told apart by position alone, so it is all three in order or none.
  if (paths.empty()) {
    paths = {"/usr/share/color/icc/sRGB.icc",
             std::string(TCM_DEMO_PROFILE_DIR) + "/cmyk-printer.icc",
             std::string(TCM_DEMO_PROFILE_DIR) + "/rgb-printer.icc"};
  } else if (paths.size() != 3) {
    std::fprintf(stderr,
                 "%s: give a source and two printer profiles, or none\n",
                 kProgram);
    return 2;
  }

  std::printf("Profiles\n");
  ProfileHandle source = nullptr, cmykPrinter = nullptr, rgbPrinter = nullptr;
  if (!openProfile(paths[0], &source)) return 1;
  if (!openProfile(paths[1], &cmykPrinter)) return 1;
  if (!openProfile(paths[2], &rgbPrinter)) return 1;

  const int width = 768, height = 512;
  std::vector<uint8_t> image = makeTestImage(width, height);
  std::vector<uint8_t> cmyk(size_t(width) * height * 4);
  std::vector<uint8_t> proof(size_t(width) * height * 3);
  std::vector<uint8_t> rgbOut(size_t(width) * height * 3);
  // Each map points into a vector above, with rows packed without padding. The vectors must not be
  // resized while the maps are in use.
  PixelMap rgbMap = {width, height, 3, width * 3, image.data()};
  PixelMap cmykMap = {width, height, 4, width * 4, cmyk.data()};
  PixelMap proofMap = {width, height, 3, width * 3, proof.data()};
  PixelMap rgbOutMap = {width, height, 3, width * 3, rgbOut.data()};

  // sRGB to the CMYK press, then proof back.
  ColorWorldHandle toCmyk =
      SDKCMCreateColorWorld(0, &source, nullptr, &cmykPrinter, nullptr);
  // The profiles swap places here: the press is now the source and sRGB the destination, so this
  // world reads the four-channel result of the first.
  ColorWorldHandle toProof =
      SDKCMCreateColorWorld(1, &cmykPrinter, nullptr, &source, nullptr);
  if (!toCmyk || !toProof) {
    std::fprintf(stderr, "%s: cannot build the CMYK colour worlds\n", kProgram);
    return 1;
  }
  std::printf("\nsRGB -> CMYK printer: %d -> %d channels\n",
              SDKCMGetNumsOfInPixComp(toCmyk),
              SDKCMGetNumsOfOutPixComp(toCmyk));
  // The order matters, since the proof reads the CMYK buffer that the first match fills.
  if (SDKCMMatchPixelMap(toCmyk, &rgbMap, &cmykMap) != 0 ||
      SDKCMMatchPixelMap(toProof, &cmykMap, &proofMap) != 0) {
    std::fprintf(stderr, "%s: matching was refused\n", kProgram);
    return 1;
  }
  const char *names[8] = {"white", "black", "red",     "green",
                          "blue",  "cyan",  "magenta", "yellow"};
  for (int i = 0; i < 8; ++i) {
    // Samples the bottom row, four pixels inside each patch: patch 2 spans x = 192 to 287 and is
    // read at 196. One pixel index serves all the buffers, scaled by their channel count.
    size_t at = (size_t(height - 1) * width + size_t(i * width / 8 + 4));
    const uint8_t *s = &image[at * 3], *c = &cmyk[at * 4], *p = &proof[at * 3];
    // Four-channel pixels are complements: ink = 255 - value.
    auto ink = [](uint8_t v) { return (255 - v) * 100.0 / 255.0; };
    std::printf(
        "  %-8s %3d %3d %3d -> C %5.1f%% M %5.1f%% Y %5.1f%% K %5.1f%%"
        " -> proof %3d %3d %3d\n",
        names[i], s[0], s[1], s[2], ink(c[0]), ink(c[1]), ink(c[2]), ink(c[3]),
        p[0], p[1], p[2]);
  }
  // C++ does not fix which of the two timing calls runs first. Either order works, because the
  // CMYK buffer was already filled above.
  std::printf(
      "  matching speed: %.1f Mpixel/s (RGB -> CMYK), %.1f Mpixel/s (CMYK -> "
      "RGB)\n",
      megapixelsPerSecond(toCmyk, &rgbMap, &cmykMap),
      megapixelsPerSecond(toProof, &cmykMap, &proofMap));

  // The RGB photo printer, with an output tone-curve set that opens the
  // shadows a little (exponent 0.9 on every channel).
  uint8_t toneCurves[SDKCM_TONE_CURVE_SET_BYTES];
  SDKCMCreatLUT(90, 100, 100, 100, 100, toneCurves);
  ColorWorldHandle toRgb =
      SDKCMCreateColorWorld(0, &source, nullptr, &rgbPrinter, toneCurves);
  // The null test comes first, so that a world that could not be built is not used for matching.
  if (!toRgb || SDKCMMatchPixelMap(toRgb, &rgbMap, &rgbOutMap) != 0) {
    std::fprintf(stderr, "%s: cannot match to the RGB printer\n", kProgram);
    return 1;
  }
  std::vector<uint8_t> block(SDKCM_IPB_BYTES);
  int32_t blockSize = SDKCMConvertColorWorldToIPB(toRgb, block.data());
  std::printf("\nsRGB -> RGB photo printer: printer block of %d bytes, begins",
              blockSize);
  // The size test keeps the loop from printing bytes of a block that was not produced.
  for (int i = 0; i < 8 && blockSize > 0; ++i)
    std::printf(" %02X", block[size_t(i)]);
  std::printf(
      "\n  the CMYK world exports %d bytes (only 3 -> 3 worlds have a block)\n",
      SDKCMConvertColorWorldToIPB(toCmyk, nullptr));

  // One binary PPM header serves the three RGB images, which share their size and sample depth.
  std::string ppm =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::string pam = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
                    std::to_string(height) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
  // The chain stops at the first failure, and files written before it stay in the folder. A block
  // of another size than expected means that no file is written at all.
  bool ok =
      blockSize == SDKCM_IPB_BYTES &&
      writeFile(outDir + "/test-image.ppm", ppm, image.data(), image.size()) &&
      writeFile(outDir + "/cmyk.pam", pam, cmyk.data(), cmyk.size()) &&
      writeFile(outDir + "/cmyk-proof.ppm", ppm, proof.data(), proof.size()) &&
      writeFile(outDir + "/rgb-printer.ppm", ppm, rgbOut.data(),
                rgbOut.size()) &&
      writeFile(outDir + "/printer-block.bin", "", block.data(), block.size());

  // The clean-up runs before `ok` is tested, so a failed write releases the worlds and profiles
  // too.
  SDKCMDisposeColorWorld(toRgb);
  SDKCMDisposeColorWorld(toProof);
  SDKCMDisposeColorWorld(toCmyk);
  SDKCMCloseProfile(&rgbPrinter);
  SDKCMCloseProfile(&cmykPrinter);
  SDKCMCloseProfile(&source);
  if (!ok) return 1;
  std::printf(
      "\nWrote test-image.ppm, cmyk.pam, cmyk-proof.ppm, rgb-printer.ppm and "
      "printer-block.bin to %s\n",
      outDir.c_str());
  return 0;
}
