// A printer's profile table as the printer application keeps it: a text
// file, one row a line,
//
//   colour-mode.media-type.resolution.print-quality   profile.icc
//
// with IPP keywords as qualifiers (color or monochrome; photographic-glossy,
// photographic-semi-gloss, photographic-matte, stationery; 300dpi; draft,
// normal, high). A qualifier that is "*" or empty, and trailing ones left
// out, match anything; the row with most qualifiers given wins, the first
// on a tie (printer_profiles.h). A relative profile is in the application's
// profile folder. '#' begins a comment.
#ifndef TARVEL_PRINTER_APP_PROFILE_TABLE_H
#define TARVEL_PRINTER_APP_PROFILE_TABLE_H

#include <string>
#include <vector>

#include "printer_profiles.h"

namespace printerapp {

// The rows of the table in `path`; false with *error set (naming the file's
// last part and the line) when it cannot be read or a row is not two
// fields, or the table has no rows.
bool ReadProfileTable(const std::string &path,
                      std::vector<tcmprint::ProfileEntry> *rows,
                      std::string *error);

// The table's rows parsed from `text`; `name` for messages.
bool ParseProfileTable(const std::string &text, const std::string &name,
                       std::vector<tcmprint::ProfileEntry> *rows,
                       std::string *error);

}  // namespace printerapp

#endif
