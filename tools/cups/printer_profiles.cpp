/*
 * Picks a page's printer profile and turns its file name into a path. ChooseProfileEntry needs the
 * page's qualifiers in the same order as the selector's parts; the chosen entry's file then goes
 * through ProfilePath with the folder from CupsDataDir.
 */
#include "printer_profiles.h"

#include <strings.h>

#include <cstdlib>

namespace rastertotarvel {

const std::array<const char *, 3> kDefaultQualifierKeywords = {
    "ColorModel", "MediaType", "Resolution"};

namespace {

constexpr const char *kSystemCupsDataDir = "/usr/share/cups";

// Splits "a.b.c" into three; a missing part is empty.
Qualifiers splitSelector(const std::string &selector) {
  Qualifiers q;
  size_t start = 0;
  for (size_t n = 0; n < q.size(); ++n) {
    const size_t dot = selector.find('.', start);
    // The third part takes all that is left, further dots included. "RGB" gives "RGB" and two
    // empty parts.
    if (dot == std::string::npos || n + 1 == q.size()) {
      q[n] = selector.substr(start);
      break;
    }
    q[n] = selector.substr(start, dot - start);
    start = dot + 1;
  }
  return q;
}

}  // namespace

int ChooseProfileEntry(const std::vector<ProfileEntry> &entries,
                       const Qualifiers &page) {
  int best = -1;
  int bestGiven = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Qualifiers q = splitSelector(entries[i].selector);
    int given = 0;
    bool matches = true;
    for (size_t n = 0; n < q.size() && matches; ++n) {
      if (q[n].empty()) continue;
      matches = strcasecmp(q[n].c_str(), page[n].c_str()) == 0;
      ++given;
    }
    // Strictly greater keeps the earlier entry on a tie. Starting from -1 lets an entry with no
    // qualifiers win with 0 when nothing more specific matches.
    if (matches && given > bestGiven) {
      best = int(i);
      bestGiven = given;
    }
  }
  return best;
}

std::string ProfilePath(const std::string &file, const std::string &dataDir) {
  if (!file.empty() && file[0] == '/') return file;
  return dataDir + "/profiles/" + file;
}

std::string CupsDataDir() {
  const char *dir = std::getenv("CUPS_DATADIR");
  // A variable set to nothing counts as unset.
  return dir && *dir ? dir : kSystemCupsDataDir;
}

std::string ResolutionName(unsigned x, unsigned y) {
  if (x == y) return std::to_string(x) + "dpi";
  return std::to_string(x) + "x" + std::to_string(y) + "dpi";
}

}  // namespace rastertotarvel
