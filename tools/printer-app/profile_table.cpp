/*
 * Turns a profile table's text into rows of qualifiers and file, kept in the table's order.
 * ReadProfileTable loads the whole file and passes it to ParseProfileTable, which gives up at the
 * first malformed line.
 */
#include "profile_table.h"

#include <fstream>
#include <sstream>

namespace printerapp {

namespace {

// "*" stands for any value; in the shared table an empty qualifier does.
std::string selector(const std::string &field) {
  // Only a part that is exactly "*" is emptied, and the dots stay so that positions hold:
  // "*.Glossy.*" becomes ".Glossy.".
  std::string out, part;
  std::istringstream parts(field);
  bool first = true;
  while (std::getline(parts, part, '.')) {
    if (!first) out += '.';
    first = false;
    if (part != "*") out += part;
  }
  return out;
}

}  // namespace

bool ParseProfileTable(const std::string &text, const std::string &name,
                       std::vector<tcmprint::ProfileEntry> *rows,
                       std::string *error) {
  rows->clear();
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string qualifiers, file, extra;
    if (!(fields >> qualifiers)) continue;  // blank
    // Fields are split at whitespace, so a file name containing a space yields a third field and
    // is refused.
    if (!(fields >> file) || (fields >> extra)) {
      *error = name + " line " + std::to_string(number) +
               ": a row is the qualifiers and a profile's file";
      // Rows parsed before the bad line remain in *rows, so callers must go by the result.
      return false;
    }
    rows->push_back({selector(qualifiers), file});
  }
  if (rows->empty()) {
    *error = name + ": no rows";
    return false;
  }
  return true;
}

bool ReadProfileTable(const std::string &path,
                      std::vector<tcmprint::ProfileEntry> *rows,
                      std::string *error) {
  std::ifstream in(path);
  const std::string name = tcmprint::FileName(path);
  if (!in) {
    *error = name + ": the profile table cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseProfileTable(text.str(), name, rows, error);
}

}  // namespace printerapp
