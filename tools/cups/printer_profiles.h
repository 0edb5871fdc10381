// Choosing the printer's ICC profile for a page, by the PPD convention:
//   *cupsICCProfile ColorModel.MediaType.Resolution/Label: "file.icc"
// The three qualifiers are the choices of the options named by
// *cupsICCQualifier1 to 3 (ColorModel, MediaType and Resolution when the PPD
// names none). An empty qualifier in an entry matches any value; of the
// entries that match, the one with the most qualifiers given wins, the first
// in the file on a tie. A relative file name is in the profiles folder of
// the CUPS data folder.
#ifndef RASTERTOTARVEL_PRINTER_PROFILES_H
#define RASTERTOTARVEL_PRINTER_PROFILES_H

#include <array>
#include <string>
#include <vector>

namespace rastertotarvel {

struct ProfileEntry {
  std::string selector;  // "RGB.Glossy.600dpi"
  std::string file;      // the value
};

// The page's choice for each qualifier.
using Qualifiers = std::array<std::string, 3>;

// The option keyword of qualifier n when the PPD has no cupsICCQualifier.
extern const std::array<const char *, 3> kDefaultQualifierKeywords;

// The matching entry's index, or -1 when none matches.
int ChooseProfileEntry(const std::vector<ProfileEntry> &entries,
                       const Qualifiers &page);

// `file` as a path: itself when absolute, else under dataDir/profiles.
std::string ProfilePath(const std::string &file, const std::string &dataDir);

// The CUPS data folder: $CUPS_DATADIR, or the system's.
std::string CupsDataDir();

// The resolution qualifier of a page: "300dpi", or "600x300dpi".
std::string ResolutionName(unsigned x, unsigned y);

}  // namespace rastertotarvel

#endif
