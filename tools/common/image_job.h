// A photograph (tcmatch's image readers) turned into pages to match: its
// colour pixels with alpha laid over white, upright, grey for a grey page,
// fitted on the page (image_page.h), and the profile it is matched from:
// the one it carries when that is an RGB profile for RGB pixels, kept in a
// file of its own for the library to open; else sRGB (and sGray for grey).
// Shared by imagetotarvel and the printer application's image filter.
#ifndef TCM_PRINT_IMAGE_JOB_H
#define TCM_PRINT_IMAGE_JOB_H

#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "image_page.h"

namespace tcmprint {

// A profile an image carries, in a file of its own (in $TMPDIR), removed
// when this goes.
class ProfileFile {
 public:
  ProfileFile() = default;
  ~ProfileFile();
  ProfileFile(const ProfileFile &) = delete;
  ProfileFile &operator=(const ProfileFile &) = delete;
  // False (errno set) when the file cannot be written.
  bool Write(const std::vector<uint8_t> &bytes);
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// One page of an image, laid out.
struct ImagePage {
  Pixels laid;              // the page's pixels: 1 (grey) or 3 channels
  unsigned colorSpace = 0;  // cups_cspace_t: sGray, sRGB, or device RGB
                            // when matched from `sourcePath`
  std::string sourcePath;   // the image's own profile, or empty
  std::string warning;      // why the image's profile was not used
  // Why the profile the image carries cannot be read, or empty. Such a page
  // is not taken for an untagged one: its colour space is device RGB, for
  // the host to refuse it or match it from a source profile the job names.
  std::string damage;
};

// `image` on a page of `width` x `height` pixels, grey when `greyPage`.
// The image's profile file, when used, is added to *profiles, which must
// outlive the page's matching. False with *error set for an image that
// cannot be printed (CMYK) or a profile that cannot be kept.
bool LayOutImage(const tcmatch::Image &image, unsigned width, unsigned height,
                 bool greyPage,
                 std::vector<std::unique_ptr<ProfileFile>> *profiles,
                 ImagePage *page, std::string *error);

}  // namespace tcmprint

#endif
