// Matching CUPS raster pages through a colour world as they stream: a page is
// read, matched and written in bands of rows, each band matched in shares of
// rows by the threads while the calling thread reads the next band, so no
// more than two bands of input and one of output are ever held.
#ifndef RASTERTOTARVEL_PAGE_MATCHER_H
#define RASTERTOTARVEL_PAGE_MATCHER_H

#include <cups/raster.h>

#include <atomic>
#include <string>

#include "TarvelColorMatch.h"

namespace rastertotarvel {

// Rows one thread matches per call into the library (fewer when a band of
// them would hold more than 16 MiB).
constexpr unsigned kRowsPerThread = 32;

// Why the header cannot be matched, or empty when it can: 8 bits per colour,
// three colours, chunky, RGB (device RGB or sRGB), each line exactly its
// pixels, and sizes that a pixel map holds.
std::string CheckInputHeader(const cups_page_header2_t &header);

// The header of the matched page: the input's, with the printer's colour
// space (RGB or CMYK, chunky, 8 bits per colour) and the line length for it;
// a page size in points and an imaging box left empty become the whole sheet.
cups_page_header2_t OutputHeader(const cups_page_header2_t &input,
                                 int outChannels);

enum class PageStatus {
  kDone,
  kReadFailed,   // the stream ended or broke inside the page's pixels
  kWriteFailed,  // the next filter went away
  kRefused,      // the library refused a band (a fault of this filter)
  kCancelled,
};

// Reads the page's pixels (after its header) from `in`, matches them and
// writes them to `out` (whose header is already written). `jobs` threads,
// at least 1; the bytes written are the same for any count. Four-channel
// results are turned from the library's complements into CUPS ink amounts
// (0 is no ink). Checks `cancelled` between bands.
PageStatus MatchPage(ColorWorldHandle world, const cups_page_header2_t &input,
                     int outChannels, cups_raster_t *in, cups_raster_t *out,
                     int jobs, const std::atomic<bool> &cancelled);

}  // namespace rastertotarvel

#endif
