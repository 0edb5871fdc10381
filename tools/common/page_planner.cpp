/*
 * Decides, one raster page at a time, which profiles and pixel format the page is matched with, or
 * why it cannot be. Plan checks the header and picks a printer profile, then either sets up a
 * pass-through page in calibration mode or finds a source profile and gets a world from its
 * WorldCache. The cache and the said-once flags outlive the page, so a repeated setup reuses its
 * world and general notices are not repeated.
 */
#include "page_planner.h"

#include <unistd.h>

#include <utility>

#include "host_common.h"

namespace tcmprint {

namespace {

constexpr const char *kSrgbFile = "sRGB.icc";
// Adobe RGB (1998) as icc-profiles-free and colord-data install it.
constexpr const char *kAdobeRgbFiles[] = {"compatibleWithAdobeRGB1998.icc",
                                          "AdobeRGB1998.icc"};

// The first folder with a readable file wins, so the order of ProfileFolders is the order of
// precedence. Only read access is tested here; whether the file is an ICC profile shows when it is
// opened. Empty means that no folder has it.
std::string findProfile(const std::string &file) {
  for (const std::string &dir : ProfileFolders()) {
    const std::string path = dir + "/" + file;
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

}  // namespace

std::vector<std::string> ProfileFolders() {
  return {"/usr/share/color/icc", "/usr/share/color/icc/colord",
          CupsDataDir() + "/profiles"};
}

std::string SourceProfileFor(unsigned colorSpace, const JobSettings &settings) {
  switch (colorSpace) {
    case CUPS_CSPACE_ADOBERGB:
      // Each name is looked for in all the folders before the next name is tried.
      for (const char *file : kAdobeRgbFiles) {
        std::string path = findProfile(file);
        if (!path.empty()) return path;
      }
      return "";
    // Device RGB alone follows settings.sourceProfile. If that file is not found the result is
    // empty, with no fallback to sRGB, and Plan names the file in its error.
    case CUPS_CSPACE_RGB:
      return findProfile(
          settings.sourceProfile.empty() ? kSrgbFile : settings.sourceProfile);
    default:  // sRGB, and sGray: sRGB's tone curve on the neutral axis
      return findProfile(kSrgbFile);
  }
}

// worlds_ is built from the member settings_ because the parameter has been moved from. Members
// are initialised in declaration order, so settings_ must stay declared before worlds_.
PagePlanner::PagePlanner(JobSettings settings,
                         std::vector<ProfileEntry> entries,
                         std::string profileFolder, std::string noRow)
    : settings_(std::move(settings)),
      entries_(std::move(entries)),
      profileFolder_(std::move(profileFolder)),
      noRow_(std::move(noRow)),
      worlds_(settings_) {}

bool PagePlanner::Plan(int page, const cups_page_header2_t &header,
                       const Qualifiers &q, const std::string &label,
                       const std::string &sourcePath,
                       const std::string &sourceName, PagePlan *plan,
                       std::string *error, std::vector<std::string> *info,
                       std::vector<std::string> *warnings) {
  const std::string at = "page " + std::to_string(page) + ": ";
  // Comes first because the format below copies the header's sizes and depth as they stand, and
  // InputChannels expects an accepted header.
  const std::string problem = CheckInputHeader(header, settings_.calibration);
  if (!problem.empty()) {
    *error = at + problem;
    return false;
  }
  const int entry = ChooseProfileEntry(entries_, q);
  if (entry < 0) {
    *error = at + noRow_ + label;
    return false;
  }
  const std::string &file = entries_[size_t(entry)].file;
  // An absolute path is used as it is; with the folder "/p", the entry "x.icc" becomes "/p/x.icc".
  plan->printerPath =
      !file.empty() && file[0] == '/' ? file : profileFolder_ + "/" + file;
  plan->format.width = header.cupsWidth;
  plan->format.height = header.cupsHeight;
  plan->format.inChannels = InputChannels(header);
  plan->format.bitsPerColor = int(header.cupsBitsPerColor);
  plan->format.calibration = settings_.calibration;
  plan->newWorld = false;
  const std::string printerName = FileName(plan->printerPath);

  if (settings_.calibration) {
    host::OpenProfile printer(plan->printerPath);
    if (!printer.open()) {
      *error = at + printerName + ": cannot be opened as an ICC profile";
      return false;
    }
    // There is no world to ask in this mode, so the channel count comes from the printer profile's
    // colour space.
    plan->format.outChannels = printer.colorSpace() == host::kCmykSpace ? 4 : 3;
    // Grey (1) and RGB (3) fit either count; only CMYK on a three-channel printer, 4 > 3, is
    // refused, as passRows has no conversion for it.
    if (plan->format.inChannels > plan->format.outChannels) {
      *error = at + "CMYK pages cannot pass through to an RGB printer";
      return false;
    }
    plan->world = nullptr;
    if (!calibrationSaid_)
      info->push_back(at + "calibration mode, device values unmatched (" +
                      printerName + ", " + label + ")");
    calibrationSaid_ = true;
    return true;
  }

  // A path given by the caller overrides the choice by colour space.
  const std::string source =
      sourcePath.empty() ? SourceProfileFor(header.cupsColorSpace, settings_)
                         : sourcePath;
  if (source.empty()) {
    *error = at + "no source profile for colour space " +
             std::to_string(header.cupsColorSpace) +
             (header.cupsColorSpace == CUPS_CSPACE_RGB &&
                      !settings_.sourceProfile.empty()
                  ? " (" + settings_.sourceProfile + " not found)"
                  : std::string());
    return false;
  }
  // Get returns new and reused worlds alike, so a change in this count is what marks a new one.
  const int madeBefore = worlds_.created();
  plan->world = worlds_.Get(source, plan->printerPath, error);
  if (!plan->world) {
    *error = at + *error;
    return false;
  }
  // Reached only when Get succeeds; warnings queued by a failed call wait for a later page that
  // gets its world.
  for (std::string &w : worlds_.TakeWarnings()) warnings->push_back(w);
  if (worlds_.created() != madeBefore) {
    plan->newWorld = true;
    info->push_back(at + "colour world " +
                    (sourceName.empty() ? FileName(source) : sourceName) +
                    " to " + printerName + " (" + label + "), " +
                    WorldKindName(worlds_.flags()));
  }
  // Asked of the world itself, so the output buffers sized from it agree with what the library
  // writes.
  plan->format.outChannels = int(SDKCMGetNumsOfOutPixComp(plan->world));
  // The library matches 16-bit data in precise worlds only.
  if (plan->format.bitsPerColor == 16 &&
      (worlds_.flags() & SDKCM_WORLD_PRECISE) == 0) {
    // Set for each such page, though the warning is given once per planner. A sample of 1000 is
    // then matched as level (1000 + 128) / 257 = 4.
    plan->format.matchAt8Bits = true;
    if (!eightBitsSaid_)
      warnings->push_back(
          at +
          "the specified colour world matches 8-bit data: 16-bit pages "
          "are matched at 8 bits (TarvelPrecise=True matches all 16)");
    eightBitsSaid_ = true;
  }
  return true;
}

}  // namespace tcmprint
