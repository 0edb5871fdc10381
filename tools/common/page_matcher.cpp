#include "page_matcher.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace tcmprint {

namespace {

constexpr unsigned kBitsPerColor = 8;
constexpr unsigned kInChannels = 3;
// A pixel map's sizes are int32; a band's bytes must also fit `unsigned`,
// which cupsRasterReadPixels takes.
constexpr unsigned kMaxWidth = 1u << 20;
// The most bytes one band of either side may hold.
constexpr size_t kMaxBandBytes = size_t(16) << 20;
// Shares of a band for each thread, when there are several.
constexpr unsigned kSharesPerThread = 4;

// Threads started for a page do not take the job's signals: SIGTERM reaches
// the main thread, which is the one blocked in the stream's reads and writes.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked &) = delete;
  SignalsBlocked &operator=(const SignalsBlocked &) = delete;

 private:
  sigset_t saved_;
};

// Device values through: the channels the printer has, the rest left out
// (no black from RGB or grey), CMYK as ink amounts.
void passRows(const PageFormat &f, unsigned rows, const uint8_t *from,
              size_t fromLine, uint8_t *to, size_t toLine) {
  const int in = f.inChannels, out = f.outChannels;
  for (unsigned y = 0; y < rows; ++y) {
    const uint8_t *s = from + y * fromLine;
    uint8_t *d = to + y * toLine;
    if (in == out) {
      std::copy(s, s + size_t(f.width) * unsigned(in), d);
      continue;
    }
    for (unsigned x = 0; x < f.width; ++x, s += in, d += out) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t v = s[in == 1 ? 0 : c];
        d[c] = out == 4 ? uint8_t(255 - v) : v;
      }
      if (out == 4) d[3] = 0;
    }
  }
}

// Matches `rows` rows; `grey` holds a grey page's rows as RGB.
bool matchRows(ColorWorldHandle world, const PageFormat &f, unsigned rows,
               const uint8_t *from, size_t fromLine, uint8_t *to, size_t toLine,
               std::vector<uint8_t> *grey) {
  if (f.calibration) {
    passRows(f, rows, from, fromLine, to, toLine);
    return true;
  }
  if (f.inChannels == 1) {
    // sGray is sRGB's tone curve on the neutral axis.
    grey->resize(size_t(f.width) * kInChannels * rows);
    uint8_t *g = grey->data();
    for (unsigned y = 0; y < rows; ++y)
      for (unsigned x = 0; x < f.width; ++x, g += kInChannels)
        g[0] = g[1] = g[2] = from[y * fromLine + x];
    from = grey->data();
    fromLine = size_t(f.width) * kInChannels;
  }
  PixelMap s{int32_t(f.width), int32_t(rows), int32_t(kInChannels),
             int32_t(fromLine), const_cast<uint8_t *>(from)};
  PixelMap d{int32_t(f.width), int32_t(rows), int32_t(f.outChannels),
             int32_t(toLine), to};
  if (SDKCMMatchPixelMap(world, &s, &d) != 0) return false;
  if (f.paperWhite) {
    // The library's white is 255 on every output channel, for CMYK too (the
    // complement of no ink).
    const size_t outCh = size_t(f.outChannels);
    for (unsigned y = 0; y < rows; ++y) {
      const uint8_t *p = from + y * fromLine;
      uint8_t *q = to + y * toLine;
      for (unsigned x = 0; x < f.width; ++x, p += kInChannels, q += outCh)
        if ((p[0] & p[1] & p[2]) == 255) std::fill(q, q + outCh, uint8_t(255));
    }
  }
  if (f.outChannels == 4) {
    // The library's four-channel values are complements of ink amounts.
    const size_t n = size_t(rows) * toLine;
    for (size_t i = 0; i < n; ++i) to[i] = uint8_t(255 - to[i]);
  }
  return true;
}

}  // namespace

int InputChannels(const cups_page_header2_t &h) {
  switch (h.cupsColorSpace) {
    case CUPS_CSPACE_SW:
      return 1;
    case CUPS_CSPACE_CMYK:
      return 4;
    default:
      return 3;
  }
}

std::string CheckInputHeader(const cups_page_header2_t &h, bool calibration) {
  if (h.cupsBitsPerColor != kBitsPerColor)
    return std::to_string(h.cupsBitsPerColor) +
           " bits per colour (8 are taken)";
  const unsigned space = h.cupsColorSpace;
  if (space == CUPS_CSPACE_CMYK && !calibration)
    return "colour space 6, CMYK (taken in calibration mode only, "
           "cm-calibration=true)";
  if (space != CUPS_CSPACE_RGB && space != CUPS_CSPACE_SRGB &&
      space != CUPS_CSPACE_ADOBERGB && space != CUPS_CSPACE_SW &&
      space != CUPS_CSPACE_CMYK)
    return "colour space " + std::to_string(space) +
           " (taken: RGB, 1, sGray, 18, sRGB, 19, or Adobe RGB, 20)";
  if (h.cupsColorOrder != CUPS_ORDER_CHUNKED)
    return "colour order " + std::to_string(h.cupsColorOrder) +
           " (taken: chunky pixels, 0)";
  const unsigned channels = unsigned(InputChannels(h));
  if (h.cupsBitsPerPixel != kBitsPerColor * channels)
    return std::to_string(h.cupsBitsPerPixel) + " bits per pixel for " +
           std::to_string(channels) + " 8-bit colours (" +
           std::to_string(kBitsPerColor * channels) + ")";
  if (h.cupsWidth == 0 || h.cupsHeight == 0)
    return "an empty page (" + std::to_string(h.cupsWidth) + " x " +
           std::to_string(h.cupsHeight) + ")";
  if (h.cupsWidth > kMaxWidth)
    return "a page " + std::to_string(h.cupsWidth) + " pixels wide (at most " +
           std::to_string(kMaxWidth) + ")";
  if (h.cupsBytesPerLine != h.cupsWidth * channels)
    return std::to_string(h.cupsBytesPerLine) + " bytes per line for " +
           std::to_string(h.cupsWidth) + " pixels of " +
           std::to_string(channels) + " colours";
  return "";
}

int AvailableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? int(cores) : 1;
}

PixelReader RasterPixels(cups_raster_t *in) {
  return [in](uint8_t *to, size_t bytes) {
    return cupsRasterReadPixels(in, to, unsigned(bytes)) == bytes;
  };
}

cups_page_header2_t OutputHeader(const cups_page_header2_t &input,
                                 int outChannels) {
  cups_page_header2_t h = input;
  h.cupsColorSpace = outChannels == 4 ? CUPS_CSPACE_CMYK : CUPS_CSPACE_RGB;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsBitsPerColor = kBitsPerColor;
  h.cupsBitsPerPixel = kBitsPerColor * unsigned(outChannels);
  h.cupsNumColors = unsigned(outChannels);
  h.cupsBytesPerLine = input.cupsWidth * unsigned(outChannels);
  // A rasteriser writing for a PWG raster printer leaves the page's size in
  // points and its imaging box empty (PWG raster has neither); a CUPS raster
  // driver takes the page's geometry from them, so fill them in: the whole
  // sheet, as the pixels cover it.
  if (h.cupsPageSize[0] == 0.0f && h.cupsPageSize[1] == 0.0f) {
    h.cupsPageSize[0] = float(h.PageSize[0]);
    h.cupsPageSize[1] = float(h.PageSize[1]);
  }
  const unsigned *box = h.ImagingBoundingBox;
  if (box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0) {
    h.ImagingBoundingBox[2] = h.PageSize[0];
    h.ImagingBoundingBox[3] = h.PageSize[1];
  }
  const float *fbox = h.cupsImagingBBox;
  if (fbox[0] == 0.0f && fbox[1] == 0.0f && fbox[2] == 0.0f &&
      fbox[3] == 0.0f) {
    h.cupsImagingBBox[2] = h.cupsPageSize[0];
    h.cupsImagingBBox[3] = h.cupsPageSize[1];
  }
  return h;
}

PageStatus MatchPage(ColorWorldHandle world, const PageFormat &format,
                     const PixelReader &read, cups_raster_t *out, int jobs,
                     const CancelCheck &cancelled) {
  const unsigned width = format.width, height = format.height;
  const size_t inLine = size_t(width) * unsigned(format.inChannels);
  const size_t outLine = size_t(width) * unsigned(format.outChannels);
  jobs = std::max(1, jobs);
  // A band is kSharesPerThread shares of kRowsPerThread rows for each thread
  // (one share for one thread), fewer rows for lines so long that the band
  // would pass kMaxBandBytes (a header may claim any width). The threads
  // take the band's shares in turn from a counter, so one that is held up
  // holds up only its own share.
  // (A grey page's rows are also held as RGB while they are matched.)
  const size_t line = std::max({inLine, outLine, size_t(width) * kInChannels});
  const unsigned fitRows = unsigned(std::max<size_t>(1, kMaxBandBytes / line));
  const unsigned perThread = jobs > 1 ? kSharesPerThread : 1;
  const unsigned bandRows =
      std::min(kRowsPerThread * perThread * unsigned(jobs), fitRows);
  const unsigned shareRows =
      std::max(1u, std::min(kRowsPerThread, bandRows / unsigned(jobs)));
  // Two input bands: while the threads match one, the calling thread reads
  // the next (libcups decompresses on the reading thread).
  std::vector<uint8_t> inBand[2] = {std::vector<uint8_t>(inLine * bandRows),
                                    std::vector<uint8_t>(inLine * bandRows)};
  std::vector<uint8_t> outBand(outLine * bandRows);
  auto readBand = [&](unsigned y, std::vector<uint8_t> &band) {
    return read(band.data(), inLine * std::min(bandRows, height - y));
  };
  auto readFailed = [&] {
    return cancelled() ? PageStatus::kCancelled : PageStatus::kReadFailed;
  };

  if (!readBand(0, inBand[0])) return readFailed();
  int current = 0;
  for (unsigned y = 0; y < height; y += bandRows) {
    if (cancelled()) return PageStatus::kCancelled;
    const unsigned rows = std::min(bandRows, height - y);
    const uint8_t *from = inBand[current].data();

    // Share s is rows [s * shareRows, ...) of the band.
    const unsigned shares = (rows + shareRows - 1) / shareRows;
    std::vector<char> ok(shares, 0);
    std::atomic<unsigned> next{0};
    auto work = [&] {
      std::vector<uint8_t> grey;
      for (unsigned s; (s = next.fetch_add(1)) < shares;) {
        const unsigned r0 = s * shareRows;
        const unsigned n = std::min(shareRows, rows - r0);
        ok[s] = matchRows(world, format, n, from + r0 * inLine, inLine,
                          outBand.data() + r0 * outLine, outLine, &grey);
      }
    };
    const bool more = y + bandRows < height;
    bool nextRead = true;
    if (jobs == 1) {
      work();
      if (more) nextRead = readBand(y + bandRows, inBand[1 - current]);
    } else {
      std::vector<std::thread> threads;
      {
        SignalsBlocked blocked;
        const unsigned n = std::min(unsigned(jobs), shares);
        try {
          for (unsigned t = 0; t < n; ++t) threads.emplace_back(work);
        } catch (const std::system_error &) {
          // No more threads to be had: fewer match the band.
        }
      }
      if (more) nextRead = readBand(y + bandRows, inBand[1 - current]);
      work();  // the shares left, if any
      for (auto &t : threads) t.join();
    }
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
      return PageStatus::kRefused;

    const unsigned outBytes = unsigned(outLine * rows);
    if (cupsRasterWritePixels(out, outBand.data(), outBytes) != outBytes)
      return cancelled() ? PageStatus::kCancelled : PageStatus::kWriteFailed;
    if (!nextRead) return readFailed();
    current = 1 - current;
  }
  return PageStatus::kDone;
}

}  // namespace tcmprint
