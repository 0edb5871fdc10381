/*
 * Turns a decoded image into one page of pixels and decides which colour space and source profile
 * it is matched from. LayOutImage settles the profile first, writing a usable one to a temporary
 * file, then flattens alpha, turns the image upright, reduces it to grey if asked and fits it on
 * the page. The page holds only the path of that file, while the caller's list owns it, so
 * dropping the list entry removes the file.
 */
#include "image_job.h"

#include <cups/raster.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "profile_bytes.h"

namespace tcmprint {

namespace {

constexpr size_t kColorSpaceOffset = 16;  // of an ICC profile's header
constexpr size_t kProfileHeaderBytes = 128;

std::string profileSpace(const std::vector<uint8_t> &profile) {
  // A profile too short for a header gives an empty string, which matches no colour space.
  if (profile.size() < kProfileHeaderBytes) return "";
  return std::string(
      reinterpret_cast<const char *>(profile.data()) + kColorSpaceOffset, 4);
}

// The image's colour pixels, interleaved, alpha laid over white.
Pixels colourPixels(const tcmatch::Image &image) {
  Pixels p;
  p.width = unsigned(image.width);
  p.height = unsigned(image.height);
  p.channels = image.channels;
  const size_t c = size_t(image.channels);
  const bool alpha = !image.alpha.empty();
  std::vector<uint8_t> row(size_t(image.width) * (c + (alpha ? 1 : 0)));
  p.bytes.resize(size_t(p.width) * p.height * c);
  uint8_t *d = p.bytes.data();
  for (int y = 0; y < image.height; ++y) {
    tcmatch::InterleavedRow(image, y, alpha, row.data());
    const uint8_t *s = row.data();
    for (int x = 0; x < image.width; ++x) {
      // Alpha follows the colour samples in each interleaved pixel. A sample of 100 at alpha 128
      // gives (12800 + 32385 + 127) / 255 = 177; alpha 255 leaves a sample unchanged and alpha 0
      // gives 255. The 127 rounds to nearest.
      const unsigned a = alpha ? s[c] : 255u;
      for (size_t k = 0; k < c; ++k)
        *d++ = uint8_t((s[k] * a + 255u * (255u - a) + 127u) / 255u);
      s += c + (alpha ? 1 : 0);
    }
  }
  return p;
}

}  // namespace

ProfileFile::~ProfileFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool ProfileFile::Write(const std::vector<uint8_t> &bytes) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvel-profile-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // Recorded before any byte is written, so the destructor also removes a file left incomplete by
  // a failed write.
  path_ = name.data();
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += size_t(n);
  }
  return ::close(fd) == 0;
}

bool LayOutImage(const tcmatch::Image &image, unsigned width, unsigned height,
                 bool greyPage,
                 std::vector<std::unique_ptr<ProfileFile>> *profiles,
                 ImagePage *page, std::string *error) {
  if (image.space == tcmatch::ColorSpace::CMYK) {
    *error = "CMYK images are not printed (RGB or grey only)";
    return false;
  }
  page->sourcePath.clear();
  page->warning.clear();
  // A problem found by the image reader takes precedence; the profile is checked here only when
  // none was reported.
  page->damage = image.iccProblem;
  if (page->damage.empty() && !image.iccProfile.empty())
    page->damage = tcmatch::ProfileDamage(image.iccProfile);
  if (page->damage.empty() && !image.iccProfile.empty()) {
    if (image.space == tcmatch::ColorSpace::RGB &&
        profileSpace(image.iccProfile) == "RGB ") {
      profiles->push_back(std::make_unique<ProfileFile>());
      if (!profiles->back()->Write(image.iccProfile)) {
        *error = "cannot keep the image's profile in $TMPDIR: " +
                 std::string(std::strerror(errno));
        return false;
      }
      page->sourcePath = profiles->back()->path();
    } else {
      page->warning =
          std::string(
              "the image's profile is not an RGB one for its RGB "
              "pixels; printing it as ") +
          (image.space == tcmatch::ColorSpace::Gray ? "sGray" : "sRGB");
    }
  }
  // Upright comes before FitOnPage, which compares the image's width and height with the page's to
  // decide on a quarter turn.
  Pixels pixels = Upright(colourPixels(image), image.metadata.orientation);
  if (greyPage && pixels.channels == 3) pixels = Luma(pixels);
  // A grey image on a colour page is matched as the neutral RGB.
  page->colorSpace = pixels.channels == 1 ? CUPS_CSPACE_SW
                     : page->sourcePath.empty() && page->damage.empty()
                         ? CUPS_CSPACE_SRGB
                         : CUPS_CSPACE_RGB;
  page->laid = FitOnPage(pixels, width, height);
  return true;
}

}  // namespace tcmprint
