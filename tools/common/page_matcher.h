// Matching raster pages through a colour world as they stream: a page is
// read, matched and written in bands of rows, each band matched in shares of
// rows by the threads while the calling thread reads the next band, so no
// more than two bands of input and one of output are ever held.
#ifndef TCM_PRINT_PAGE_MATCHER_H
#define TCM_PRINT_PAGE_MATCHER_H

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>

#include "TarvelColorMatch.h"

namespace tcmprint {

// Rows one thread matches per call into the library (fewer when a band of
// them would hold more than 16 MiB).
constexpr unsigned kRowsPerThread = 32;

// Why the header cannot be matched, or empty when it can: 8 or 16 bits per
// colour, chunky, each line exactly its pixels, sizes that a pixel map
// holds, and RGB (device RGB, sRGB or Adobe RGB) or sGray; in calibration
// mode CMYK too, whose ink amounts pass through to a CMYK printer.
std::string CheckInputHeader(const cups_page_header2_t &header,
                             bool calibration);

// The colour channels of a page that CheckInputHeader accepts: 1, 3 or 4.
int InputChannels(const cups_page_header2_t &header);

// The header of the matched page: the input's, with the printer's colour
// space (RGB or CMYK, chunky, the input's bits per colour) and the line
// length for it; a page size in points and an imaging box left empty become
// the whole sheet.
cups_page_header2_t OutputHeader(const cups_page_header2_t &input,
                                 int outChannels);

// The CPUs this process may run on (its affinity mask, as taskset and
// cgroups' cpusets set it), at least 1.
int AvailableCpus();

// What MatchPage turns into what.
struct PageFormat {
  unsigned width = 0;
  unsigned height = 0;
  // 1: sGray, matched as the neutral RGB (v, v, v); 3: RGB; 4: CMYK ink
  // amounts (calibration mode only).
  int inChannels = 3;
  int outChannels = 3;  // the printer's: 3 RGB, 4 CMYK ink amounts
  // 8 or 16, on both sides. 16-bit samples are in the host's byte order, as
  // libcups reads and writes them whatever the stream's order.
  int bitsPerColor = 8;
  // A 16-bit page through a world that matches 8-bit data only (the
  // specified world): each sample is rounded to the nearest 8-bit level,
  // (v + 128) / 257, and each result widened to v * 257.
  bool matchAt8Bits = false;
  // Device values through, unmatched: the same channels as they are; RGB or
  // grey to CMYK as their complements in C, M and Y with no black; grey to
  // RGB on all three.
  bool calibration = false;
  // White (255 on every input channel) prints as the paper, no ink, whatever
  // the world makes of it (a world may tint it by a level or two, absolute
  // colorimetric on purpose). The printer application asks for it; the CUPS
  // filters print the world's values.
  bool paperWhite = false;
};

// Reads the next `bytes` bytes of the page's pixels into `to`; false when
// the input ended or broke first.
using PixelReader = std::function<bool(uint8_t *to, size_t bytes)>;

enum class PageStatus {
  kDone,
  kReadFailed,   // the stream ended or broke inside the page's pixels
  kWriteFailed,  // the output (the next filter, the device) went away
  kRefused,      // the library refused a band (a fault of the caller)
  kCancelled,
};

// Whether the job has been cancelled; asked between bands.
using CancelCheck = std::function<bool()>;

// Reads the page's pixels through `read`, matches them through `world` (null
// in calibration mode; SDKCMMatchPixelMap16 for 16-bit pages unless
// format.matchAt8Bits) and writes them to `out` (whose header is already
// written). `jobs` threads, at least 1; the bytes written are the same for
// any count. Four-channel results are turned from the library's complements
// into CUPS ink amounts (0 is no ink). Asks `cancelled` between bands; a read
// or write that fails once it says yes is a cancelled page.
PageStatus MatchPage(ColorWorldHandle world, const PageFormat &format,
                     const PixelReader &read, cups_raster_t *out, int jobs,
                     const CancelCheck &cancelled);

// A PixelReader of the pixels that follow a page header in `in`.
PixelReader RasterPixels(cups_raster_t *in);

}  // namespace tcmprint

#endif
