/*
 * Picks the ICC profile row for a page and turns its file value into a path. ChooseProfileEntry
 * splits each row's selector at the dots and compares it part by part with the page through
 * QualifierMatches, which falls back on a table of equivalent names. The rest builds paths and the
 * names used in lookups and messages. Nothing here keeps state between calls.
 */
#include "printer_profiles.h"

#include <strings.h>

#include <cstdlib>

namespace tcmprint {

const char *const kProfileKeyword = "TarvelProfile";

const std::array<const char *, 3> kDefaultQualifierKeywords = {
    "ColorModel", "MediaType", "Resolution"};

namespace {

constexpr const char *kSystemCupsDataDir = "/usr/share/cups";

// Names of one thing: the IPP keyword first, then PPD choice names that
// mean it (print-color-mode, media-type).
const std::vector<std::vector<const char *>> kAliases = {
    {"monochrome", "Gray", "Grayscale", "Mono", "Monochrome"},
    {"color", "RGB", "CMYK", "Color"},
    {"photographic-glossy", "Glossy", "PhotoGlossy"},
    {"photographic-semi-gloss", "SemiGloss", "PhotoSemiGloss"},
    {"photographic-matte", "Matte", "PhotoMatte"},
    {"photographic", "Photo"},
    {"stationery", "Plain", "PlainPaper"},
    {"draft", "Draft", "Fast"},
    {"normal", "Normal"},
    {"high", "High", "Best"},
};

bool same(const std::string &a, const char *b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// Splits "a.b.c.d" into four; a missing part is empty.
Qualifiers splitSelector(const std::string &selector) {
  Qualifiers q;
  size_t start = 0;
  for (size_t n = 0; n < q.size(); ++n) {
    const size_t dot = selector.find('.', start);
    // The fourth part takes the whole remainder, so further dots stay in it: "a.b.c.d.e" ends with
    // "d.e".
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

bool QualifierMatches(const std::string &entry, const std::string &page) {
  if (same(entry, page.c_str())) return true;
  for (const auto &names : kAliases) {
    // An IPP keyword (the first name) matches each PPD name of its group;
    // two PPD names ("RGB" and "CMYK") stay different things.
    if (same(entry, names[0]) || same(page, names[0])) {
      // Both names must be in the same group: "color" matches "CMYK", but "photographic" does not
      // match "Glossy", which is listed under another keyword.
      bool entryIn = false, pageIn = false;
      for (const char *n : names) {
        entryIn = entryIn || same(entry, n);
        pageIn = pageIn || same(page, n);
      }
      if (entryIn && pageIn) return true;
    }
  }
  return false;
}

int ChooseProfileEntry(const std::vector<ProfileEntry> &entries,
                       const Qualifiers &page) {
  int best = -1;
  // Starts below zero so that a row with no qualifiers, which gives 0, can still be chosen when
  // nothing more specific matches.
  int bestGiven = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Qualifiers q = splitSelector(entries[i].selector);
    int given = 0;
    bool matches = true;
    for (size_t n = 0; n < q.size() && matches; ++n) {
      if (q[n].empty()) continue;
      matches = QualifierMatches(q[n], page[n]);
      ++given;
    }
    // For a page with RGB and Glossy, the row "RGB" counts 1 and "RGB.Glossy" counts 2, so the
    // latter wins in either order.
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
  return dir && *dir ? dir : kSystemCupsDataDir;
}

std::string ResolutionName(unsigned x, unsigned y) {
  if (x == y) return std::to_string(x) + "dpi";
  return std::to_string(x) + "x" + std::to_string(y) + "dpi";
}

std::string JoinedQualifiers(const Qualifiers &q) {
  std::string out;
  // Only trailing empties are dropped; an inner one keeps its dot so that later parts hold their
  // positions: color, empty, 300dpi, empty gives "color..300dpi".
  size_t given = q.size();
  while (given > 0 && q[given - 1].empty()) --given;
  for (size_t n = 0; n < given; ++n) out += (n ? "." : "") + q[n];
  return out;
}

std::string FileName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tcmprint
