// The library's own matching and creation speed through the public header
// alone, so that the 64-bit, 32-bit and Windows builds run the same program
// on the same worlds and pixels:
//
//   tcm_speed [--reps=N] [ICC_DIR RGB_PRINTER CMYK_PRINTER]
//
// One line per measurement, "world|layout|image|value" with the value in
// Mpixel/s (matching) or ms (creation), so that two builds' outputs can be
// laid side by side line for line: each pair's specified world interleaved
// and planar, its creation, then its precise world (layout "precise",
// interleaved).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_common.h"

int main(int argc, char **argv) {
  int reps = 5;
  int arg = 1;
  if (arg < argc && std::strncmp(argv[arg], "--reps=", 7) == 0)
    reps = std::max(1, std::atoi(argv[arg++] + 7));
  std::string iccDir = TCM_BENCH_ICC_DIR;
  std::string rgbPrinter = TCM_BENCH_RGB_PRINTER;
  std::string cmykPrinter = TCM_BENCH_CMYK_PRINTER;
  if (argc - arg == 3) {
    iccDir = argv[arg];
    rgbPrinter = argv[arg + 1];
    cmykPrinter = argv[arg + 2];
  } else if (argc != arg) {
    std::fprintf(stderr,
                 "usage: %s [--reps=N] [ICC_DIR RGB_PRINTER CMYK_PRINTER]\n",
                 argv[0]);
    return 2;
  }
  const bench::Image images[2][2] = {
      {bench::randomImage(3), bench::photoLikeImage(3)},
      {bench::randomImage(4), bench::photoLikeImage(4)}};
  int status = 0;
  for (const bench::Pair &pair :
       bench::standardPairs(iccDir, rgbPrinter, cmykPrinter)) {
    ColorWorldHandle world = bench::createWorld(pair);
    if (!world) {
      std::fprintf(stderr, "no colour world for %s\n", pair.name);
      status = 1;
      continue;
    }
    for (int planar = 0; planar < 2; ++planar)
      for (const bench::Image &im : images[pair.inChannels == 4])
        std::printf(
            "%s|%s|%s|%.0f\n", pair.name, planar ? "planar" : "interleaved",
            im.name.c_str(),
            bench::matchRate(world, im, pair.outChannels, planar != 0, reps));
    SDKCMDisposeColorWorld(world);
    std::printf("%s|creation|ms|%.2f\n", pair.name,
                bench::creationMs(pair, std::max(reps * 3, 5)));
    // The precise world of the same pair (SDKCM_WORLD_PRECISE), interleaved.
    if (ColorWorldHandle precise =
            bench::createWorld(pair, SDKCM_WORLD_PRECISE)) {
      for (const bench::Image &im : images[pair.inChannels == 4])
        std::printf(
            "%s|precise|%s|%.0f\n", pair.name, im.name.c_str(),
            bench::matchRate(precise, im, pair.outChannels, false, reps));
      SDKCMDisposeColorWorld(precise);
    } else {
      std::fprintf(stderr, "no precise world for %s\n", pair.name);
      status = 1;
    }
    std::fflush(stdout);
  }
  return status;
}
