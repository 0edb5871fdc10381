// tcmatch convert's memory does not grow with the picture: a 48-megapixel
// image (144 MB of 8-bit RGB, 288 MB at 16 bits) goes from each streamed
// format to another in a few bands, and the child's peak resident memory,
// from wait4, stays far below one copy of the picture.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>

#include "tool_run.h"

using namespace tcmatch_test;

namespace {

constexpr int kWidth = 8000, kHeight = 6000;
// Far below the 144 MB of one 8-bit copy of the picture; the tool itself,
// its codecs and a few bands take about 30 MB.
constexpr long kBoundKiB = 96 * 1024;

void PutU32(std::vector<uint8_t> *out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(uint8_t(v >> shift));
}

void PutChunk(std::FILE *f, const char *type,
              const std::vector<uint8_t> &data) {
  std::vector<uint8_t> chunk;
  PutU32(&chunk, uint32_t(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  PutU32(&chunk, uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))));
  std::fwrite(chunk.data(), 1, chunk.size(), f);
}

// A smooth RGB picture as a PNG of `bits` (8 or 16) a sample, written a row
// at a time: its file is small, its pixels are not.
bool WritePng(const std::string &path, int bits) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
  std::vector<uint8_t> header;
  PutU32(&header, kWidth);
  PutU32(&header, kHeight);
  header.insert(header.end(), {uint8_t(bits), 2, 0, 0, 0});
  PutChunk(f, "IHDR", header);
  z_stream z{};
  deflateInit(&z, 1);
  const size_t bytes = size_t(bits / 8);
  std::vector<uint8_t> row(1 + size_t(kWidth) * 3 * bytes), out(1 << 20);
  for (int y = 0; y <= kHeight; ++y) {
    if (y < kHeight) {
      row[0] = 0;
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t v[3] = {uint32_t(x) * 65535u / kWidth,
                               uint32_t(y) * 65535u / kHeight,
                               uint32_t(x + y) * 16u & 0xffffu};
        for (int c = 0; c < 3; ++c) {
          uint8_t *s = &row[1 + (size_t(x) * 3 + size_t(c)) * bytes];
          s[0] = uint8_t(v[c] >> 8);
          if (bytes == 2) s[1] = uint8_t(v[c]);
        }
      }
    }
    z.next_in = row.data();
    z.avail_in = y < kHeight ? uInt(row.size()) : 0;
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, y < kHeight ? Z_NO_FLUSH : Z_FINISH);
      const size_t n = out.size() - z.avail_out;
      if (n)
        PutChunk(f, "IDAT",
                 std::vector<uint8_t>(out.begin(), out.begin() + long(n)));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  PutChunk(f, "IEND", {});
  return std::fclose(f) == 0;
}

// Runs tcmatch with `args`; its exit code, and its peak resident memory in
// KiB (the child's alone, from wait4).
int RunMeasured(const std::vector<std::string> &args, long *peakKiB) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    std::string binary = TCMATCH_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  *peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// PNG to TIFF in strips, TIFF in strips and in tiles (made with tiffcp) to
// TIFF and JPEG, baseline JPEG to TIFF, and 16-bit PNG to 16-bit TIFF, on
// four matching threads: each stays well within the bound.
TEST(Memory, PeakStaysBoundedOnALargePicture) {
  if (UnderSanitizer()) GTEST_SKIP() << "a sanitizer's own memory is no bound";
  TempDir dir;
  const std::string srgb = Icc("sRGB.icc");
  const std::string adobe = Icc("compatibleWithAdobeRGB1998.icc");
  ASSERT_TRUE(WritePng(dir / "big.png", 8));
  ASSERT_TRUE(WritePng(dir / "deep.png", 16));
  struct Step {
    std::string in, out;
  };
  const Step steps[] = {
      {"big.png", "strips.tif"},  {"strips.tif", "big.jpg"},
      {"tiles.tif", "tiled.tif"}, {"big.jpg", "from-jpeg.tif"},
      {"deep.png", "deep.tif"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.in + " to " + s.out);
    if (s.in == "tiles.tif") {
      ASSERT_EQ(
          Shell(std::string(TCM_TIFFCP) + " -t -w 256 -l 256 " +
                    Quote(dir / "strips.tif") + " " + Quote(dir / "tiles.tif"),
                dir)
              .exitCode,
          0);
    }
    long peak = 0;
    ASSERT_EQ(RunMeasured({"convert", "--quiet", "-j", "4", "-s", srgb, "-d",
                           adobe, dir / s.in, dir / s.out},
                          &peak),
              0);
    EXPECT_LT(peak, kBoundKiB);
    EXPECT_GT(peak, 0);
  }
  // What each wrote is the whole picture.
  for (const char *out :
       {"strips.tif", "tiled.tif", "from-jpeg.tif", "deep.tif"}) {
    const std::string info =
        Shell(std::string(TCM_TIFFINFO) + " " + Quote(dir / out), dir).out;
    EXPECT_NE(info.find("Image Width: 8000 Image Length: 6000"),
              std::string::npos)
        << out << ": " << info;
  }
  EXPECT_NE(
      Shell(std::string(TCM_TIFFINFO) + " " + Quote(dir / "tiled.tif"), dir)
          .out.find("Tile Width: 256"),
      std::string::npos);
}

}  // namespace
