// A wide-gamut test document: a 4 x 6 in PDF page covered by one 16-bit
// image in Adobe RGB (an ICCBased colour space holding the profile given),
// 6 x 9 patches of one colour each, first Adobe RGB's saturated greens,
// which sRGB cannot hold, then a grey ramp and colours of every kind, none
// of them a multiple of 257 (so 8 bits cannot hold them either).
//
//   wide_gamut_pdf OUT.pdf REFERENCE.ras ADOBE-RGB.icc
//
// Also writes the deep-colour tests' reference: Ghostscript's cups device
// rendering the document into the same Adobe RGB profile at 16 bits and
// 150 dpi (-sOutputICCProfile, as pdftotarvel has it render), and checks
// that it holds the document's values: the centre of each patch within
// kTolerance of the patch's own. Exit status 0 when all is written and the
// reference holds them.
#include <cups/raster.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kColumns = 6, kRows = 9;
constexpr int kPageWidth = 288, kPageHeight = 432;  // points: 4 x 6 in
// Ghostscript's colour pipeline keeps 16-bit values to within a few steps.
constexpr unsigned kTolerance = 8;

using Rgb = std::array<uint16_t, 3>;

// The patches, row by row from the top.
std::vector<Rgb> patches() {
  std::vector<Rgb> p = {
      // Greens outside sRGB, the first one Adobe RGB's primary.
      {0, 65535, 0},    {0, 60001, 0},     {9001, 65535, 12001},
      {0, 50003, 9007}, {20011, 65535, 3}, {0, 65535, 30011},
  };
  for (int i = 0; i < kColumns; ++i) {  // a grey ramp
    const uint16_t v = uint16_t(1031 + i * 12899);
    p.push_back({v, v, v});
  }
  uint32_t x = 2463534242u;  // the rest: a fixed xorshift sequence
  while (p.size() < size_t(kColumns * kRows)) {
    Rgb c;
    for (uint16_t &v : c) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v = uint16_t(x >> 16);
      if (v % 257 == 0) ++v;
    }
    p.push_back(c);
  }
  return p;
}

int writePdf(const char *out, const char *profilePath) {
  std::ifstream in(profilePath, std::ios::binary);
  const std::string icc(std::istreambuf_iterator<char>(in), {});
  if (icc.size() < 128) {
    std::fprintf(stderr, "%s: not a profile\n", profilePath);
    return 1;
  }
  std::string image;
  for (const Rgb &c : patches())
    for (uint16_t v : c) {  // PDF samples are big-endian
      image += char(v >> 8);
      image += char(v & 0xFF);
    }
  const std::string content = "q " + std::to_string(kPageWidth) + " 0 0 " +
                              std::to_string(kPageHeight) + " 0 0 cm /Im0 Do Q";
  auto stream = [](const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
  };
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
          std::to_string(kPageWidth) + " " + std::to_string(kPageHeight) +
          "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
      stream("", content),
      stream("/Type /XObject /Subtype /Image /Width " +
                 std::to_string(kColumns) + " /Height " +
                 std::to_string(kRows) +
                 " /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 16"
                 " /Interpolate false",
             image),
      stream("/N 3 /Alternate /DeviceRGB", icc),
  };
  std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) +
         "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(out, std::ios::binary).write(pdf.data(), long(pdf.size()));
  return 0;
}

// The reference, as the cupsfilter and cupsd tests compare the printed
// pages with it.
int renderReference(const char *pdf, const char *out, const char *profile) {
  std::vector<std::string> args = {"gs",
                                   "-q",
                                   "-dSAFER",
                                   "-dNOPAUSE",
                                   "-dBATCH",
                                   "-dNOINTERPOLATE",
                                   "-sDEVICE=cups",
                                   "-r150",
                                   "-dcupsColorSpace=20",
                                   "-dcupsBitsPerColor=16",
                                   "-dcupsColorOrder=0",
                                   std::string("-sOutputICCProfile=") + profile,
                                   std::string("-sOutputFile=") + out,
                                   pdf};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned =
      posix_spawnp(&pid, "gs", &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "gs could not render %s\n", pdf);
    return 1;
  }
  return 0;
}

int checkRaster(const char *path) {
  const int fd = ::open(path, O_RDONLY);
  cups_raster_t *r = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_READ) : nullptr;
  cups_page_header2_t h;
  if (!r || !cupsRasterReadHeader2(r, &h) || h.cupsBitsPerColor != 16 ||
      h.cupsBitsPerPixel != 48) {
    std::fprintf(stderr, "%s: no 16-bit RGB page\n", path);
    return 1;
  }
  std::vector<uint16_t> page(size_t(h.cupsBytesPerLine) / 2 * h.cupsHeight);
  const unsigned bytes = unsigned(page.size() * 2);
  const bool read =
      cupsRasterReadPixels(r, reinterpret_cast<uint8_t *>(page.data()),
                           bytes) == bytes;
  cupsRasterClose(r);
  ::close(fd);
  if (!read) return 1;
  const std::vector<Rgb> want = patches();
  unsigned worst = 0;
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kColumns; ++col) {
      const size_t x = (2 * size_t(col) + 1) * h.cupsWidth / (2 * kColumns);
      const size_t y = (2 * size_t(row) + 1) * h.cupsHeight / (2 * kRows);
      const uint16_t *got = &page[y * h.cupsBytesPerLine / 2 + 3 * x];
      for (int c = 0; c < 3; ++c) {
        const int d = int(got[c]) - int(want[size_t(row * kColumns + col)][c]);
        worst = std::max(worst, unsigned(std::abs(d)));
      }
    }
  std::printf("largest difference from the document's values: %u of 65535\n",
              worst);
  return worst <= kTolerance ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: wide_gamut_pdf OUT.pdf REFERENCE.ras ADOBE-RGB.icc\n");
    return 2;
  }
  if (writePdf(argv[1], argv[3]) != 0 ||
      renderReference(argv[1], argv[2], argv[3]) != 0)
    return 1;
  return checkRaster(argv[2]);
}
