#include "page_matcher.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace tcmprint {

namespace {

constexpr unsigned kInChannels = 3;
// A pixel map's sizes are int32; a band's bytes must also fit `unsigned`,
// which cupsRasterReadPixels takes.
constexpr unsigned kMaxWidth = 1u << 20;
// The most bytes one band of either side may hold.
constexpr size_t kMaxBandBytes = size_t(16) << 20;
// Shares of a band for each thread, when there are several.
constexpr unsigned kSharesPerThread = 4;
// One 8-bit level in 16-bit samples: v8 stands for v8 * 257.
constexpr unsigned kLevel16 = 257;

bool bitsTaken(unsigned bits) { return bits == 8 || bits == 16; }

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

// Rows of samples of type T (uint8_t or uint16_t) at byte strides. The band
// buffers are uint16_t storage, so a 16-bit row (an even number of bytes
// from the start) is read and written as the uint16_t it is.
template <typename T>
const T *rowOf(const uint8_t *base, size_t line, unsigned y) {
  return reinterpret_cast<const T *>(base + y * line);
}
template <typename T>
T *rowOf(uint8_t *base, size_t line, unsigned y) {
  return reinterpret_cast<T *>(base + y * line);
}

// Device values through: the channels the printer has, the rest left out
// (no black from RGB or grey), CMYK as ink amounts.
template <typename T>
void passRows(const PageFormat &f, unsigned rows, const uint8_t *from,
              size_t fromLine, uint8_t *to, size_t toLine) {
  constexpr T kMax = std::numeric_limits<T>::max();
  const int in = f.inChannels, out = f.outChannels;
  for (unsigned y = 0; y < rows; ++y) {
    const T *s = rowOf<T>(from, fromLine, y);
    T *d = rowOf<T>(to, toLine, y);
    if (in == out) {
      std::copy(s, s + size_t(f.width) * unsigned(in), d);
      continue;
    }
    for (unsigned x = 0; x < f.width; ++x, s += in, d += out) {
      for (int c = 0; c < 3; ++c) {
        const T v = s[in == 1 ? 0 : c];
        d[c] = out == 4 ? T(kMax - v) : v;
      }
      if (out == 4) d[3] = 0;
    }
  }
}

// A grey page's rows as the neutral RGB (v, v, v), packed into *rgb.
template <typename T>
void greyToRgb(unsigned width, unsigned rows, const uint8_t *from,
               size_t fromLine, std::vector<uint16_t> *rgb) {
  rgb->resize((size_t(width) * kInChannels * rows * sizeof(T) + 1) / 2);
  T *g = reinterpret_cast<T *>(rgb->data());
  for (unsigned y = 0; y < rows; ++y) {
    const T *s = rowOf<T>(from, fromLine, y);
    for (unsigned x = 0; x < width; ++x, g += kInChannels)
      g[0] = g[1] = g[2] = s[x];
  }
}

// White (the largest value on every input channel) as the paper: the
// library's white, the largest value on every output channel, for CMYK too
// (the complement of no ink).
template <typename T>
void keepPaperWhite(const PageFormat &f, unsigned rows, const uint8_t *from,
                    size_t fromLine, uint8_t *to, size_t toLine) {
  constexpr T kMax = std::numeric_limits<T>::max();
  const size_t outCh = size_t(f.outChannels);
  for (unsigned y = 0; y < rows; ++y) {
    const T *p = rowOf<T>(from, fromLine, y);
    T *q = rowOf<T>(to, toLine, y);
    for (unsigned x = 0; x < f.width; ++x, p += kInChannels, q += outCh)
      if (p[0] == kMax && p[1] == kMax && p[2] == kMax)
        std::fill(q, q + outCh, kMax);
  }
}

// The buffers one thread matches a share of a band in.
struct Scratch {
  std::vector<uint16_t> rgb;   // a grey page's rows as RGB
  std::vector<uint16_t> in8;   // 16-bit rows rounded to 8 bits
  std::vector<uint16_t> out8;  // their 8-bit results
};

bool match8(ColorWorldHandle world, const PageFormat &f, unsigned rows,
            const uint8_t *from, size_t fromLine, uint8_t *to, size_t toLine) {
  PixelMap s{int32_t(f.width), int32_t(rows), int32_t(kInChannels),
             int32_t(fromLine), const_cast<uint8_t *>(from)};
  PixelMap d{int32_t(f.width), int32_t(rows), int32_t(f.outChannels),
             int32_t(toLine), to};
  return SDKCMMatchPixelMap(world, &s, &d) == 0;
}

bool match16(ColorWorldHandle world, const PageFormat &f, unsigned rows,
             const uint8_t *from, size_t fromLine, uint8_t *to, size_t toLine) {
  PixelMap16 s{int32_t(f.width), int32_t(rows), int32_t(kInChannels),
               int32_t(fromLine),
               const_cast<uint16_t *>(rowOf<uint16_t>(from, fromLine, 0))};
  PixelMap16 d{int32_t(f.width), int32_t(rows), int32_t(f.outChannels),
               int32_t(toLine), rowOf<uint16_t>(to, toLine, 0)};
  return SDKCMMatchPixelMap16(world, &s, &d) == 0;
}

// A 16-bit page through an 8-bit world: RGB rows rounded to 8 bits, matched,
// and the results widened.
bool match16At8(ColorWorldHandle world, const PageFormat &f, unsigned rows,
                const uint8_t *from, size_t fromLine, uint8_t *to,
                size_t toLine, Scratch *scratch) {
  const size_t line8 = size_t(f.width) * kInChannels;
  const size_t outLine8 = size_t(f.width) * unsigned(f.outChannels);
  scratch->in8.resize((line8 * rows + 1) / 2);
  scratch->out8.resize((outLine8 * rows + 1) / 2);
  uint8_t *in8 = reinterpret_cast<uint8_t *>(scratch->in8.data());
  uint8_t *out8 = reinterpret_cast<uint8_t *>(scratch->out8.data());
  for (unsigned y = 0; y < rows; ++y) {
    const uint16_t *s = rowOf<uint16_t>(from, fromLine, y);
    for (size_t i = 0; i < line8; ++i)
      in8[y * line8 + i] = uint8_t((s[i] + kLevel16 / 2) / kLevel16);
  }
  if (!match8(world, f, rows, in8, line8, out8, outLine8)) return false;
  for (unsigned y = 0; y < rows; ++y) {
    uint16_t *d = rowOf<uint16_t>(to, toLine, y);
    for (size_t i = 0; i < outLine8; ++i)
      d[i] = uint16_t(out8[y * outLine8 + i] * kLevel16);
  }
  return true;
}

// Matches `rows` rows.
bool matchRows(ColorWorldHandle world, const PageFormat &f, unsigned rows,
               const uint8_t *from, size_t fromLine, uint8_t *to, size_t toLine,
               Scratch *scratch) {
  const bool wide = f.bitsPerColor == 16;
  if (f.calibration) {
    if (wide)
      passRows<uint16_t>(f, rows, from, fromLine, to, toLine);
    else
      passRows<uint8_t>(f, rows, from, fromLine, to, toLine);
    return true;
  }
  if (f.inChannels == 1) {
    // sGray is sRGB's tone curve on the neutral axis.
    if (wide)
      greyToRgb<uint16_t>(f.width, rows, from, fromLine, &scratch->rgb);
    else
      greyToRgb<uint8_t>(f.width, rows, from, fromLine, &scratch->rgb);
    from = reinterpret_cast<const uint8_t *>(scratch->rgb.data());
    fromLine = size_t(f.width) * kInChannels * (wide ? 2 : 1);
  }
  const bool ok =
      !wide ? match8(world, f, rows, from, fromLine, to, toLine)
      : f.matchAt8Bits
          ? match16At8(world, f, rows, from, fromLine, to, toLine, scratch)
          : match16(world, f, rows, from, fromLine, to, toLine);
  if (!ok) return false;
  if (f.paperWhite) {
    if (wide)
      keepPaperWhite<uint16_t>(f, rows, from, fromLine, to, toLine);
    else
      keepPaperWhite<uint8_t>(f, rows, from, fromLine, to, toLine);
  }
  if (f.outChannels == 4) {
    // The library's four-channel values are complements of ink amounts.
    for (unsigned y = 0; y < rows; ++y) {
      const size_t n = size_t(f.width) * 4;
      if (wide) {
        uint16_t *d = rowOf<uint16_t>(to, toLine, y);
        for (size_t i = 0; i < n; ++i) d[i] = uint16_t(65535 - d[i]);
      } else {
        uint8_t *d = rowOf<uint8_t>(to, toLine, y);
        for (size_t i = 0; i < n; ++i) d[i] = uint8_t(255 - d[i]);
      }
    }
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
  const unsigned bits = h.cupsBitsPerColor;
  if (!bitsTaken(bits))
    return std::to_string(bits) + " bits per colour (8 or 16 are taken)";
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
  if (h.cupsBitsPerPixel != bits * channels)
    return std::to_string(h.cupsBitsPerPixel) + " bits per pixel for " +
           std::to_string(channels) + " " + std::to_string(bits) +
           "-bit colours (" + std::to_string(bits * channels) + ")";
  if (h.cupsWidth == 0 || h.cupsHeight == 0)
    return "an empty page (" + std::to_string(h.cupsWidth) + " x " +
           std::to_string(h.cupsHeight) + ")";
  if (h.cupsWidth > kMaxWidth)
    return "a page " + std::to_string(h.cupsWidth) + " pixels wide (at most " +
           std::to_string(kMaxWidth) + ")";
  if (h.cupsBytesPerLine != h.cupsWidth * channels * (bits / 8))
    return std::to_string(h.cupsBytesPerLine) + " bytes per line for " +
           std::to_string(h.cupsWidth) + " pixels of " +
           std::to_string(channels) + " " + std::to_string(bits) +
           "-bit colours";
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
  const unsigned bits = input.cupsBitsPerColor;
  h.cupsBitsPerPixel = bits * unsigned(outChannels);
  h.cupsNumColors = unsigned(outChannels);
  h.cupsBytesPerLine = input.cupsWidth * unsigned(outChannels) * (bits / 8);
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
  const size_t sample = format.bitsPerColor == 16 ? 2 : 1;
  const size_t inLine = size_t(width) * unsigned(format.inChannels) * sample;
  const size_t outLine = size_t(width) * unsigned(format.outChannels) * sample;
  jobs = std::max(1, jobs);
  // A band is kSharesPerThread shares of kRowsPerThread rows for each thread
  // (one share for one thread), fewer rows for lines so long that the band
  // would pass kMaxBandBytes (a header may claim any width). The threads
  // take the band's shares in turn from a counter, so one that is held up
  // holds up only its own share.
  // (A grey page's rows are also held as RGB while they are matched.)
  const size_t line =
      std::max({inLine, outLine, size_t(width) * kInChannels * sample});
  const unsigned fitRows = unsigned(std::max<size_t>(1, kMaxBandBytes / line));
  const unsigned perThread = jobs > 1 ? kSharesPerThread : 1;
  const unsigned bandRows =
      std::min(kRowsPerThread * perThread * unsigned(jobs), fitRows);
  const unsigned shareRows =
      std::max(1u, std::min(kRowsPerThread, bandRows / unsigned(jobs)));
  // Two input bands: while the threads match one, the calling thread reads
  // the next (libcups decompresses on the reading thread). Held as uint16_t,
  // so that 16-bit samples are read and written as what they are.
  auto samples = [](size_t bytes) {
    return std::vector<uint16_t>((bytes + 1) / 2);
  };
  std::vector<uint16_t> inBand[2] = {samples(inLine * bandRows),
                                     samples(inLine * bandRows)};
  std::vector<uint16_t> outBand = samples(outLine * bandRows);
  auto bytesOf = [](std::vector<uint16_t> &band) {
    return reinterpret_cast<uint8_t *>(band.data());
  };
  auto readBand = [&](unsigned y, std::vector<uint16_t> &band) {
    return read(bytesOf(band), inLine * std::min(bandRows, height - y));
  };
  auto readFailed = [&] {
    return cancelled() ? PageStatus::kCancelled : PageStatus::kReadFailed;
  };

  if (!readBand(0, inBand[0])) return readFailed();
  int current = 0;
  for (unsigned y = 0; y < height; y += bandRows) {
    if (cancelled()) return PageStatus::kCancelled;
    const unsigned rows = std::min(bandRows, height - y);
    const uint8_t *from = bytesOf(inBand[current]);

    // Share s is rows [s * shareRows, ...) of the band.
    const unsigned shares = (rows + shareRows - 1) / shareRows;
    std::vector<char> ok(shares, 0);
    std::atomic<unsigned> next{0};
    auto work = [&] {
      Scratch scratch;
      for (unsigned s; (s = next.fetch_add(1)) < shares;) {
        const unsigned r0 = s * shareRows;
        const unsigned n = std::min(shareRows, rows - r0);
        ok[s] = matchRows(world, format, n, from + r0 * inLine, inLine,
                          bytesOf(outBand) + r0 * outLine, outLine, &scratch);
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
    if (cupsRasterWritePixels(out, bytesOf(outBand), outBytes) != outBytes)
      return cancelled() ? PageStatus::kCancelled : PageStatus::kWriteFailed;
    if (!nextRead) return readFailed();
    current = 1 - current;
  }
  return PageStatus::kDone;
}

}  // namespace tcmprint
