// tcmatch profile: the ICC profile embedded in an image, saved as a file (as
// tificc -s and exiftool -icc_profile -b save it). Only the image's header
// and metadata are read, not its pixels.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "commands.h"
#include "image.h"
#include "output_file.h"
#include "profile_bytes.h"

namespace tcmatch {

namespace {

struct ProfileOptions {
  std::string image;
  std::string output;
  int page = 0;  // 0: not given
};

// Both output checks come before ReadImage, so an unusable OUT is refused before the image is read
// at all.
Status runProfile(const ProfileOptions &o) {
  Status s = CheckOutput(o.output);
  if (!s.ok()) return s;
  s = CheckNotInput(o.image, o.output);
  if (!s.ok()) return s;
  const std::string label = o.image == "-" ? "standard input" : o.image;
  ReadOptions read;
  read.pixels = false;
  // Page 0 is read as page 1, but o.page itself stays 0, so the note further down can tell a
  // defaulted page from an explicit --page 1.
  read.page = o.page > 0 ? o.page : 1;
  Image image;
  s = ReadImage(o.image, &image, read);
  if (!s.ok()) return s;
  const std::string which =
      image.pageCount > 1 ? " (page " + std::to_string(image.page) + " of " +
                                std::to_string(image.pageCount) + ")"
                          : std::string();
  // Warnings go to standard error because OUT may be "-", where standard output carries the
  // profile's bytes.
  for (const std::string &w : image.warnings)
    std::fprintf(stderr, "tcmatch: warning: %s\n", w.c_str());
  // A problem found by the reader takes precedence over checking the bytes. ProfileDamage is not
  // asked about an empty profile, since it would call that "0 bytes, too few" instead of letting
  // it be reported as missing below.
  const std::string damage =
      image.iccProblem.empty()
          ? (image.iccProfile.empty() ? std::string()
                                      : ProfileDamage(image.iccProfile))
          : image.iccProblem;
  // Tested before emptiness, so that a problem that came with no bytes is not reported as "no
  // embedded profile".
  if (!damage.empty())
    return Status::Fail(label + which +
                        ": the embedded profile is unreadable (" + damage +
                        ")");
  if (image.iccProfile.empty())
    return Status::Fail(label + which + ": no embedded profile");
  if (image.pageCount > 1 && o.page == 0)
    std::fprintf(stderr,
                 "tcmatch: note: %s has %d pages; the profile of page 1 is "
                 "saved (--page N for another)\n",
                 label.c_str(), image.pageCount);
  return WriteBytesAtomically(o.output, image.iccProfile.data(),
                              image.iccProfile.size());
}

}  // namespace

void AddProfileCommand(CLI::App &root, Status &result) {
  CLI::App *cmd = root.add_subcommand(
      "profile",
      "Save the ICC profile embedded in a PNG, TIFF or JPEG image as a file "
      "(the profile as the image holds it; JPEG's chunks put together)");
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The callback's copy of the shared pointer keeps them alive until then; `result` is
  // held by reference, so the caller's Status must outlive parsing.
  auto o = std::make_shared<ProfileOptions>();
  cmd->add_option("IMAGE", o->image,
                  "The image (.png, .tif, .jpg; - for standard input)")
      ->required();
  cmd->add_option("OUT", o->output,
                  "The profile file to write (.icc; - for standard output, "
                  "not a terminal)")
      ->required();
  // PositiveNumber refuses 0, which leaves 0 to mean only that the option was not given.
  cmd->add_option("--page", o->page,
                  "The page of a multi-page TIFF whose profile is saved "
                  "(default 1)")
      ->check(CLI::PositiveNumber);
  cmd->callback([o, &result] { result = runProfile(*o); });
}

}  // namespace tcmatch
