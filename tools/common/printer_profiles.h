// The printer's ICC profiles: a table of ours, one row per page setup, each
// a selector of up to four qualifiers and a profile's file. In a PPD,
//   *TarvelProfile ColorModel.MediaType.Resolution/Label: "file.icc"
// (the cupsICCProfile syntax under a keyword that only our filters read:
// cupsd hands cupsICCProfile entries to colord, and the rasteriser then
// converts the pages to them before the filter does); there the three
// qualifiers are the choices of the options named by
// *TarvelProfileQualifier1 to 3 (ColorModel, MediaType and Resolution when
// the PPD names none). The printer application's table adds the fourth,
// print-quality (tools/printer-app/profile_table.h). An empty or missing
// qualifier in a row matches any value; of the rows that match, the one with
// the most qualifiers given wins, the first in the table on a tie. A
// relative file name is in the profiles folder of the CUPS data folder (the
// printer application's own profile folder).
//
// A page's qualifiers may be PPD choice names or IPP keywords: a printer
// without a PPD (an IPP Everywhere printer application) looks rows up by
// print-color-mode, media-type, printer-resolution and print-quality, and
// each IPP keyword matches the PPD names of its kind (QualifierMatches).
#ifndef TCM_PRINT_PRINTER_PROFILES_H
#define TCM_PRINT_PRINTER_PROFILES_H

#include <array>
#include <string>
#include <vector>

namespace tcmprint {

struct ProfileEntry {
  std::string selector;  // "RGB.Glossy.600dpi"
  std::string file;      // the value
};

// The page's choice for each qualifier: colour mode, media type,
// resolution, print quality.
using Qualifiers = std::array<std::string, 4>;

// The PPD keyword of the table's rows.
extern const char *const kProfileKeyword;

// The option keyword of qualifier n when the PPD names none.
extern const std::array<const char *, 3> kDefaultQualifierKeywords;

// Whether a row's qualifier `entry` stands for the page's `page`: the same
// name (in any case), or an IPP keyword and a PPD name of the same thing
// ("photographic-glossy" and "Glossy", "monochrome" and "Gray", "color" and
// "RGB" or "CMYK").
bool QualifierMatches(const std::string &entry, const std::string &page);

// The matching entry's index, or -1 when none matches.
int ChooseProfileEntry(const std::vector<ProfileEntry> &entries,
                       const Qualifiers &page);

// `file` as a path: itself when absolute, else under dataDir/profiles.
std::string ProfilePath(const std::string &file, const std::string &dataDir);

// The CUPS data folder: $CUPS_DATADIR, or the system's.
std::string CupsDataDir();

// The resolution qualifier of a page: "300dpi", or "600x300dpi".
std::string ResolutionName(unsigned x, unsigned y);

// "color.photographic-glossy.300dpi.high": the qualifiers given, joined.
std::string JoinedQualifiers(const Qualifiers &q);

// The last part of a path, for messages that a user sees.
std::string FileName(const std::string &path);

}  // namespace tcmprint

#endif
