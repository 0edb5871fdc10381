// The golden digests: what this build's colour worlds and tone curves give,
// digested, against the committed file (world_digests.txt beside this file),
// so that a change of any output byte fails a test that names where it is.
//
// For each colour world "INTENT SOURCE DESTINATION" of the command line (the
// cases of cmake/world_cases.cmake) and for a few worlds with tone-curve sets:
// its colour world block; every input pixel matched through each map
// variant (kMapVariants: interleaved and planar, into a separate buffer and
// in place, in one call of every pixel and in calls of fewer than 2048, the
// kernels' two walks); its printer block; and at 16 bits (kMap16Variants)
// the 16-bit part of a precise world's block and 2^22 pixels matched in the
// same ways. Also SDKCMCreatLUT's tables for a
// list of exponent sets, and each profile used, so that a profile that
// changed (another Argyll builds other printer profiles) is told apart from
// a change of the library. All of it at the SIMD level the library takes on
// this processor; the blocks and the one-call interleaved match also at each
// level below, against the same digests.
//
// Usage: tcm_golden_digests --icc DIR --printers DIR [--jobs N] [--quick]
//          (--write FILE | --check FILE) [INTENT SOURCE DESTINATION ...]
// SOURCE and DESTINATION are icc/NAME (NAME under the --icc folder) or
// printers/NAME (under --printers). --write writes FILE; --check compares
// with it, prints every digest that differs and exits 1 when one does.
// --quick leaves out the map variants (for the sanitizer and coverage
// builds).
#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "api/simd_level.h"
#include "support/world_fixture.h"
#include "world_digest.h"

namespace {

// ---- What is digested ------------------------------------------------------

// The inputs every world matches: for three inputs every RGB value once
// (DigestPixel); for four, DigestPixel's 2^24 pixels and then every
// combination of the 17 node coordinates and 16 cell middles of each axis
// (33^4), so that every node is reached with every other channel at a node.
// At 16 bits, DigestPixel16's 2^22 pixels.
template <typename Sample>
struct PixelsOf {
  int channels;
  size_t count;
  std::vector<Sample> bytes;  // the samples
};
using Pixels = PixelsOf<uint8_t>;
using Pixels16 = PixelsOf<uint16_t>;

Pixels makePixels(int channels) {
  Pixels p{channels, kDigestPixels, {}};
  if (channels == 4) p.count += 33 * 33 * 33 * 33;
  p.bytes.resize(p.count * size_t(channels));
  for (uint32_t i = 0; i < kDigestPixels; ++i)
    DigestPixel(i, channels, &p.bytes[size_t(i) * size_t(channels)]);
  if (channels == 4) {
    uint8_t values[33];
    for (int n = 0; n < 17; ++n) values[n] = uint8_t(std::min(16 * n, 255));
    for (int n = 0; n < 16; ++n) values[17 + n] = uint8_t(16 * n + 8);
    uint8_t *q = &p.bytes[size_t{kDigestPixels} * 4];
    for (int a = 0; a < 33; ++a)
      for (int b = 0; b < 33; ++b)
        for (int c = 0; c < 33; ++c)
          for (int d = 0; d < 33; ++d) {
            *q++ = values[a];
            *q++ = values[b];
            *q++ = values[c];
            *q++ = values[d];
          }
  }
  return p;
}

Pixels16 makePixels16(int channels) {
  Pixels16 p{channels, kDigest16Pixels, {}};
  p.bytes.resize(p.count * size_t(channels));
  for (uint32_t i = 0; i < kDigest16Pixels; ++i)
    DigestPixel16(i, channels, &p.bytes[size_t(i) * size_t(channels)]);
  return p;
}

const Pixels &pixelsWith(int channels) {
  static const Pixels three = makePixels(3);
  static const Pixels four = makePixels(4);
  return channels == 3 ? three : four;
}

const Pixels16 &pixels16With(int channels) {
  static const Pixels16 three = makePixels16(3);
  static const Pixels16 four = makePixels16(4);
  return channels == 3 ? three : four;
}

// A way of handing the pixels to the library: laid out as an image `width`
// pixels wide with `pad` samples after each row (the last row holds the rest),
// matched `rowsPerCall` rows a call (0: every full row in one call), the
// last row in a call of its own. Calls of fewer than 2048 pixels take the
// kernels' plain walk, larger ones the batched walk.
struct MapVariant {
  const char *part;
  bool planar;
  bool inPlace;
  int32_t width;
  int32_t pad;
  int32_t rowsPerCall;
};

constexpr MapVariant kMapVariants[] = {
    {"pixel", false, false, 4096, 0, 0},
    {"pixel-in-place", false, true, 1000, 7, 0},
    {"plane", true, false, 777, 3, 0},
    {"plane-in-place", true, true, 4096, 0, 0},
    {"pixel-small", false, false, 45, 3, 45},
    {"pixel-in-place-small", false, true, 2047, 0, 1},
    {"plane-small", true, false, 63, 1, 32},
    {"plane-in-place-small", true, true, 40, 5, 50},
};

// The same for 16-bit maps (precise worlds; any other refuses them).
constexpr MapVariant kMap16Variants[] = {
    {"pixel16", false, false, 4096, 0, 0},
    {"pixel16-in-place", false, true, 1000, 7, 0},
    {"plane16", true, false, 777, 3, 0},
    {"plane16-in-place", true, true, 4096, 0, 0},
    {"pixel16-small", false, false, 45, 3, 45},
    {"plane16-in-place-small", true, true, 40, 5, 50},
};

// The map types and match exports of a sample type.
template <typename Sample>
struct Depth;
template <>
struct Depth<uint8_t> {
  using PixelMapT = PixelMap;
  using PlaneMapT = PlaneMap;
  static int32_t match(ColorWorldHandle w, const PixelMap *s,
                       const PixelMap *d) {
    return SDKCMMatchPixelMap(w, s, d);
  }
  static int32_t match(ColorWorldHandle w, const PlaneMap *s,
                       const PlaneMap *d) {
    return SDKCMMatchPlaneMap(w, s, d);
  }
};
template <>
struct Depth<uint16_t> {
  using PixelMapT = PixelMap16;
  using PlaneMapT = PlaneMap16;
  static int32_t match(ColorWorldHandle w, const PixelMap16 *s,
                       const PixelMap16 *d) {
    return SDKCMMatchPixelMap16(w, s, d);
  }
  static int32_t match(ColorWorldHandle w, const PlaneMap16 *s,
                       const PlaneMap16 *d) {
    return SDKCMMatchPlaneMap16(w, s, d);
  }
};

// Padding and unwritten bytes hold these, so the digests also show that
// matching leaves them alone.
constexpr uint8_t kSourceFill = 0x5A;
constexpr uint8_t kDestinationFill = 0xA5;

// A sample of nothing but fill bytes.
template <typename Sample>
constexpr Sample filled(uint8_t fill) {
  return sizeof(Sample) == 1 ? Sample(fill) : Sample(fill * 0x0101u);
}

// The digest of a buffer's bytes.
template <typename Sample>
uint64_t digestOf(const std::vector<Sample> &v) {
  return Fnv1a(kFnvBasis, reinterpret_cast<const uint8_t *>(v.data()),
               v.size() * sizeof(Sample));
}

std::string hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

// Calls call(firstRow, width, rows) for each call of `v` over `count`
// pixels; false as soon as one returns false.
template <typename Call>
bool forEachCall(const MapVariant &v, size_t count, Call call) {
  const int64_t fullRows = int64_t(count / size_t(v.width));
  const int32_t rest = int32_t(count % size_t(v.width));
  const int64_t step = v.rowsPerCall ? v.rowsPerCall : fullRows;
  for (int64_t y = 0; y < fullRows; y += step)
    if (!call(y, v.width, int32_t(std::min(step, fullRows - y)))) return false;
  return rest == 0 || call(fullRows, rest, 1);
}

int64_t rowsOf(const MapVariant &v, size_t count) {
  return int64_t((count + size_t(v.width) - 1) / size_t(v.width));
}

// The digest of the buffer the host reads its results from (the
// destination, or the source when matched in place), every byte of it;
// "refused" when the library refuses the call.
template <typename Sample>
std::string matchInterleaved(ColorWorldHandle world, int out,
                             const PixelsOf<Sample> &px, const MapVariant &v) {
  using Map = typename Depth<Sample>::PixelMapT;
  constexpr int32_t bytes = sizeof(Sample);
  const int in = px.channels;
  const int32_t inRow = v.width * in + v.pad, outRow = v.width * out + v.pad;
  const int64_t rows = rowsOf(v, px.count);
  std::vector<Sample> src(size_t(inRow) * size_t(rows),
                          filled<Sample>(kSourceFill));
  for (int64_t y = 0; y < rows; ++y) {
    const size_t first = size_t(y) * size_t(v.width);
    const size_t n = std::min(size_t(v.width), px.count - first);
    std::memcpy(&src[size_t(y) * size_t(inRow)], &px.bytes[first * size_t(in)],
                n * size_t(in) * sizeof(Sample));
  }
  std::vector<Sample> dst;
  if (!v.inPlace)
    dst.assign(size_t(outRow) * size_t(rows), filled<Sample>(kDestinationFill));
  const bool matched =
      forEachCall(v, px.count, [&](int64_t y, int32_t width, int32_t height) {
        Map s = {width, height, in, bytes * inRow,
                 src.data() + size_t(y) * size_t(inRow)};
        if (v.inPlace) return Depth<Sample>::match(world, &s, nullptr) == 0;
        Map d = {width, height, out, bytes * outRow,
                 dst.data() + size_t(y) * size_t(outRow)};
        return Depth<Sample>::match(world, &s, &d) == 0;
      });
  if (!matched) return "refused";
  return hex(digestOf(v.inPlace ? src : dst));
}

template <typename Sample>
std::string matchPlanar(ColorWorldHandle world, int out,
                        const PixelsOf<Sample> &px, const MapVariant &v) {
  using Map = typename Depth<Sample>::PlaneMapT;
  constexpr int32_t bytes = sizeof(Sample);
  const int in = px.channels;
  const int32_t row = v.width + v.pad;
  const size_t planeSamples = size_t(row) * size_t(rowsOf(v, px.count));
  std::vector<Sample> src(planeSamples * size_t(in),
                          filled<Sample>(kSourceFill));
  for (size_t i = 0; i < px.count; ++i) {
    const size_t at = i / size_t(v.width) * size_t(row) + i % size_t(v.width);
    for (int k = 0; k < in; ++k)
      src[planeSamples * size_t(k) + at] = px.bytes[i * size_t(in) + size_t(k)];
  }
  std::vector<Sample> dst;
  if (!v.inPlace)
    dst.assign(planeSamples * size_t(out), filled<Sample>(kDestinationFill));
  const bool matched =
      forEachCall(v, px.count, [&](int64_t y, int32_t width, int32_t height) {
        const size_t offset = size_t(y) * size_t(row);
        Map s = {width, height, in, bytes * row, {}};
        for (int k = 0; k < in; ++k)
          s.planeAddr[k] = &src[planeSamples * size_t(k) + offset];
        if (v.inPlace) return Depth<Sample>::match(world, &s, nullptr) == 0;
        Map d = {width, height, out, bytes * row, {}};
        for (int j = 0; j < out; ++j)
          d.planeAddr[j] = &dst[planeSamples * size_t(j) + offset];
        return Depth<Sample>::match(world, &s, &d) == 0;
      });
  if (!matched) return "refused";
  return hex(digestOf(v.inPlace ? src : dst));
}

// ---- The entries of the file -------------------------------------------

struct Line {
  std::string part;
  std::string value;
};

// One key of the file and its parts, or the reason none could be computed.
struct Entry {
  std::string key;
  std::vector<Line> lines;
  std::string error;
};

struct Folders {
  std::string icc;
  std::string printers;
};

// The file a case's profile name stands for; empty for a name under neither
// folder.
std::string pathOf(const std::string &name, const Folders &folders) {
  if (name.rfind("icc/", 0) == 0) return folders.icc + name.substr(3);
  if (name.rfind("printers/", 0) == 0) return folders.printers + name.substr(8);
  return {};
}

bool readFile(const std::string &path, std::vector<uint8_t> *bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file),
                std::istreambuf_iterator<char>());
  return true;
}

uint32_t be32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         p[3];
}

// A profile's bytes, but those that change each time a profile is made:
// the header's size, date and ID, and the characterization target's text
// (targ, and Argyll's DevD and CIED beside it), which carries a date. The
// header, then each other tag's signature and data, in the tag table's
// order.
void profileEntry(const std::string &name, const Folders &folders,
                  Entry *entry) {
  std::vector<uint8_t> bytes;
  if (!readFile(pathOf(name, folders), &bytes) || bytes.size() < 132) {
    entry->error = "cannot read the profile";
    return;
  }
  std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 128);
  std::fill(header.begin(), header.begin() + 4, 0);         // size
  std::fill(header.begin() + 24, header.begin() + 36, 0);   // date
  std::fill(header.begin() + 84, header.begin() + 100, 0);  // ID
  uint64_t h = Fnv1a(kFnvBasis, header.data(), header.size());
  const uint32_t count = be32(&bytes[128]);
  for (uint32_t t = 0; t < count; ++t) {
    const size_t at = 132 + 12 * size_t(t);
    if (at + 12 > bytes.size()) {
      entry->error = "tag table beyond the file";
      return;
    }
    const uint8_t *sig = &bytes[at];
    const size_t offset = be32(sig + 4), size = be32(sig + 8);
    if (!std::memcmp(sig, "targ", 4) || !std::memcmp(sig, "DevD", 4) ||
        !std::memcmp(sig, "CIED", 4))
      continue;
    if (offset > bytes.size() || size > bytes.size() - offset) {
      entry->error = "a tag beyond the file";
      return;
    }
    h = Fnv1a(h, sig, 4);
    h = Fnv1a(h, &bytes[offset], size);
  }
  entry->lines.push_back({"bytes", hex(h)});
}

// Five exponents of SDKCMCreatLUT, as passed.
using Exponents = std::array<int32_t, 5>;

std::string joined(const Exponents &e) {
  std::string text;
  for (int32_t v : e) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

struct World {
  std::string intent, source, destination;
  bool curves;  // with tone-curve sets made from these exponents
  Exponents in, out;
};

std::string keyOf(const World &w) {
  std::string key = w.intent + " " + w.source + " " + w.destination;
  if (w.curves) key += " in " + joined(w.in) + " out " + joined(w.out);
  return key;
}

// Worlds with tone-curve sets on both sides, each specified and precise
// (INTENT and PINTENT).
struct CurveWorld {
  const char *intent, *source, *destination;
  Exponents in, out;
};
const CurveWorld kCurveWorlds[] = {
    // Matrix/TRC to matrix/TRC: the 16-bit input path.
    {"0",
     "icc/sRGB.icc",
     "icc/compatibleWithAdobeRGB1998.icc",
     {100, 90, 110, 100, 125},
     {100, 100, 95, 105, 100}},
    // Four inputs.
    {"1",
     "printers/cmyk-printer.icc",
     "icc/sRGB.icc",
     {100, 120, 100, 80, 100},
     {110, 100, 90, 100, 100}},
    // Three inputs to four outputs.
    {"0",
     "icc/sRGB.icc",
     "printers/cmyk-printer.icc",
     {95, 100, 100, 100, 100},
     {100, 100, 100, 100, 115}},
};

// SDKCMCreatLUT's exponent sets: the identity, usual gammas, 0, negative
// ones, the 16-bit extremes, and arguments beyond 16 bits, of which only the
// low 16 bits count.
const Exponents kCurveSets[] = {
    {100, 100, 100, 100, 100},
    {220, 180, 45, 250, 100},
    {0, 0, 0, 0, 0},
    {-100, -50, -220, -1, 0},
    {1, 99, 101, 10000, 32767},
    {-32768, -32767, 32767, 1, -1},
    {65636, -65436, 131072, 65535, 98304},
    {INT32_MIN, INT32_MAX, 0x7FFF8000, -65536, 0x12345678},
};

void curvesEntry(const Exponents &e, Entry *entry) {
  std::vector<uint8_t> table(SDKCM_TONE_CURVE_SET_BYTES, kDestinationFill);
  const int32_t result =
      SDKCMCreatLUT(e[0], e[1], e[2], e[3], e[4], table.data());
  entry->lines.push_back(
      {"table", result == 256
                    ? hex(Fnv1a(kFnvBasis, table.data(), table.size()))
                    : "returned-" + std::to_string(result)});
}

// Opens both profiles, makes the tone-curve sets and builds the world.
ColorWorldHandle createWorld(const World &w, const Folders &folders,
                             std::string *error) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(pathOf(w.source, folders).c_str(), &src) != 0) {
    *error = "cannot open " + w.source;
    return nullptr;
  }
  if (SDKCMOpenProfile(pathOf(w.destination, folders).c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    *error = "cannot open " + w.destination;
    return nullptr;
  }
  std::vector<uint8_t> in(SDKCM_TONE_CURVE_SET_BYTES),
      out(SDKCM_TONE_CURVE_SET_BYTES);
  const Exponents &a = w.in, &b = w.out;
  if (w.curves) {
    SDKCMCreatLUT(a[0], a[1], a[2], a[3], a[4], in.data());
    SDKCMCreatLUT(b[0], b[1], b[2], b[3], b[4], out.data());
  }
  ColorWorldHandle world =
      CreateWorldFor(w.intent.c_str(), &src, w.curves ? in.data() : nullptr,
                     &dst, w.curves ? out.data() : nullptr);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  return world;
}

// The world's block, the first `maps` of kMapVariants and its printer block.
void worldEntry(const World &w, const Folders &folders, size_t maps,
                Entry *entry) {
  ColorWorldHandle world = createWorld(w, folders, &entry->error);
  if (!world) {
    if (entry->error.empty()) entry->lines.push_back({"block", "none"});
    return;
  }
  // The block as the library keeps it (a colour world handle is its
  // moveable block's).
  const auto *block = static_cast<const ColorWorld *>(LockBlock(world));
  if (!block) {
    entry->error = "the world's block does not lock";
    SDKCMDisposeColorWorld(world);
    return;
  }
  entry->lines.push_back(
      {"block", hex(Fnv1a(kFnvBasis, reinterpret_cast<const uint8_t *>(block),
                          WorldBlockSize(block)))});
  const auto [at16, size16] = WorldBlock16Part(block);
  if (size16)
    entry->lines.push_back(
        {"block16",
         hex(Fnv1a(kFnvBasis, reinterpret_cast<const uint8_t *>(block) + at16,
                   size16))});
  UnlockBlock(world);

  const int out = SDKCMGetNumsOfOutPixComp(world);
  if (maps) {
    const Pixels &px = pixelsWith(SDKCMGetNumsOfInPixComp(world));
    for (size_t m = 0; m < maps; ++m) {
      const MapVariant &v = kMapVariants[m];
      entry->lines.push_back(
          {v.part, v.planar ? matchPlanar(world, out, px, v)
                            : matchInterleaved(world, out, px, v)});
    }
  }
  const size_t maps16 = maps ? std::min(maps, std::size(kMap16Variants)) : 0;
  if (maps16) {
    const Pixels16 &px = pixels16With(SDKCMGetNumsOfInPixComp(world));
    for (size_t m = 0; m < maps16; ++m) {
      const MapVariant &v = kMap16Variants[m];
      entry->lines.push_back(
          {v.part, v.planar ? matchPlanar(world, out, px, v)
                            : matchInterleaved(world, out, px, v)});
    }
  }

  std::vector<uint8_t> ipb(SDKCM_IPB_BYTES, kDestinationFill);
  const int32_t size = SDKCMConvertColorWorldToIPB(world, ipb.data());
  entry->lines.push_back(
      {"printer-block", size == SDKCM_IPB_BYTES
                            ? hex(Fnv1a(kFnvBasis, ipb.data(), ipb.size()))
                        : size == 0 ? "none"
                                    : "returned-" + std::to_string(size)});
  SDKCMDisposeColorWorld(world);
}

// ---- The file ----------------------------------------------------------

constexpr const char *kFileHeader =
    R"(# Golden digests of the library's output bytes, compared with this build's
# by the test golden_digests of `make test` (tests/golden/golden_digests.cpp).
# Regenerate with `make golden` (cmake --build build --target golden).
#
# The specified worlds (intents 0 to 3) and the tone-curve tables never
# change. The precise worlds (P0 to P3; B0 to B3 with black point
# compensation) change only when an issue asks for better precise worlds:
# then regenerate this file and commit it with that change.
#
# A line is KEY PART DIGEST (FNV-1a, 64 bits). Profiles are named icc/NAME
# (Debian's ICC folder) or printers/NAME (the printer profiles Argyll makes
# in tools/CMakeLists.txt).
#   profile NAME  bytes: the profile but its size, date, ID and target text
#   curves E0,E1,E2,E3,E4  table: SDKCMCreatLUT's 1280 bytes
#   INTENT SOURCE DESTINATION [in E0,.. out E0,..]  a colour world of
#     cmake/world_cases.cmake (or one with tone-curve sets SDKCMCreatLUT
#     made): block, its colour world block; pixel, pixel-in-place, plane,
#     plane-in-place, every input matched in one call (the batched walk) by
#     SDKCMMatchPixelMap or SDKCMMatchPlaneMap; the same -small, in calls of
#     fewer than 2048 pixels (the plain walk), or "refused" (in place from
#     three to four channels); printer-block, the SDKCMConvertColorWorldToIPB
#     block ("none" where a world has none); block16, a precise world's part
#     of the block that 16-bit matching reads; pixel16, pixel16-in-place,
#     plane16, plane16-in-place, pixel16-small, plane16-in-place-small, 2^22
#     16-bit pixels matched by SDKCMMatchPixelMap16 or SDKCMMatchPlaneMap16
#     ("refused" for a specified world).
# Every SIMD level of the library gives these bytes: the test computes all
# parts at the processor's level, block, block16, pixel, pixel16 and
# printer-block at each level below.
)";

// KEY PART VALUE lines of a golden file, by key and part.
using Golden = std::map<std::string, std::map<std::string, std::string>>;

bool readGolden(const std::string &path, Golden *golden) {
  std::ifstream file(path);
  if (!file) return false;
  std::string text;
  while (std::getline(file, text)) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    std::vector<std::string> w{std::istream_iterator<std::string>(words),
                               std::istream_iterator<std::string>()};
    if (w.size() < 3) return false;
    std::string key = w[0];
    for (size_t i = 1; i + 2 < w.size(); ++i) key += " " + w[i];
    (*golden)[key][w[w.size() - 2]] = w.back();
  }
  return true;
}

bool writeGolden(const std::string &path, const std::vector<Entry> &entries) {
  std::ofstream file(path);
  file << kFileHeader;
  for (const Entry &e : entries)
    for (const Line &l : e.lines)
      file << e.key << " " << l.part << " " << l.value << "\n";
  return bool(file);
}

bool isMapPart(const std::string &part) {
  const auto named = [&](const MapVariant &v) { return part == v.part; };
  return std::any_of(std::begin(kMapVariants), std::end(kMapVariants), named) ||
         std::any_of(std::begin(kMap16Variants), std::end(kMap16Variants),
                     named);
}

// What one run of the entries compares: the parts computed at one SIMD
// level against the golden ones.
struct Tally {
  size_t compared = 0;
  int differences = 0;
  int missing = 0;
  int profiles = 0;
};

// Prints each computed digest that differs from the golden one or has
// none, naming its key, part and SIMD level.
void compareLevel(const std::vector<Entry> &entries, const Golden &golden,
                  const char *level, Tally *tally) {
  for (const Entry &e : entries) {
    const auto found = golden.find(e.key);
    for (const Line &l : e.lines) {
      ++tally->compared;
      if (found == golden.end() || !found->second.count(l.part)) {
        std::printf("NEW      %s: %s %s has no golden digest [%s]\n",
                    e.key.c_str(), l.part.c_str(), l.value.c_str(), level);
        ++tally->missing;
        continue;
      }
      const std::string &want = found->second.at(l.part);
      if (want == l.value) continue;
      std::printf("DIFFERS  %s: %s (golden %s, this build %s) [%s]\n",
                  e.key.c_str(), l.part.c_str(), want.c_str(), l.value.c_str(),
                  level);
      ++tally->differences;
      if (e.key.rfind("profile ", 0) == 0) ++tally->profiles;
    }
  }
}

// Prints the golden parts that `entries` (the run that computes every key)
// lacks: all of a key's parts but, with `maps` false, the map variants'.
void findGone(const std::vector<Entry> &entries, const Golden &golden,
              bool maps, Tally *tally) {
  std::map<std::string, const Entry *> byKey;
  for (const Entry &e : entries) byKey[e.key] = &e;
  for (const auto &[key, parts] : golden) {
    const auto e = byKey.find(key);
    for (const auto &part : parts) {
      const bool computed =
          e != byKey.end() &&
          std::any_of(e->second->lines.begin(), e->second->lines.end(),
                      [&](const Line &l) { return l.part == part.first; });
      if (computed || (!maps && e != byKey.end() && isMapPart(part.first)))
        continue;
      std::printf("GONE     %s: %s is in the golden file but not computed\n",
                  key.c_str(), part.first.c_str());
      ++tally->missing;
    }
  }
}

int report(const Tally &t, const std::string &path) {
  if (t.differences == 0 && t.missing == 0) {
    std::printf("%zu digests agree with %s\n", t.compared, path.c_str());
    return 0;
  }
  std::printf(
      "\n%d of %zu digests differ from %s, %d are new or gone.\n"
      "A specified world (intent 0 to 3) or a tone-curve table that differs "
      "is a change\nof the library's output bytes, which must not happen: "
      "find what moved them.\nPrecise worlds (P, B) change only with an issue "
      "that asks for better precise\nworlds; then regenerate the file with "
      "`make golden` (cmake --build build\n--target golden) and commit it with "
      "that change; so too for a new or removed case.\n",
      t.differences, t.compared, path.c_str(), t.missing);
  if (t.profiles)
    std::printf(
        "A profile differs from the one the digests were made from, so its "
        "worlds cannot\nshow whether the library changed: Debian's profiles "
        "or Argyll (which makes\nthe printers/ profiles, tools/CMakeLists.txt) "
        "are not the ones the file was\nmade with.\n");
  return 1;
}

int usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s --icc DIR --printers DIR [--jobs N] [--quick] "
               "(--write FILE | --check FILE) [INTENT SOURCE DESTINATION "
               "...]\n",
               program);
  return 2;
}

// Everything one run computes: the profiles, the worlds (with the first
// `maps` map variants) and, with `curves`, the tone-curve tables, each
// entry on one of `jobs` threads.
struct Plan {
  Folders folders;
  std::vector<std::string> profiles;
  std::vector<World> worlds;
  unsigned jobs;
};

std::vector<Entry> run(const Plan &plan, bool profilesAndCurves, size_t maps) {
  std::vector<Entry> entries;
  if (profilesAndCurves)
    for (const std::string &name : plan.profiles)
      entries.push_back({"profile " + name, {}, {}});
  for (const World &w : plan.worlds) entries.push_back({keyOf(w), {}, {}});
  if (profilesAndCurves)
    for (const Exponents &e : kCurveSets)
      entries.push_back({"curves " + joined(e), {}, {}});
  const size_t profiles = profilesAndCurves ? plan.profiles.size() : 0;
  const size_t worlds = plan.worlds.size();
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t n; (n = next++) < entries.size();) {
      Entry &e = entries[n];
      if (n < profiles)
        profileEntry(plan.profiles[n], plan.folders, &e);
      else if (n < profiles + worlds)
        worldEntry(plan.worlds[n - profiles], plan.folders, maps, &e);
      else
        curvesEntry(kCurveSets[n - profiles - worlds], &e);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < plan.jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread &t : threads) t.join();
  return entries;
}

bool reportErrors(const std::vector<Entry> &entries, const char *program) {
  bool any = false;
  for (const Entry &e : entries)
    if (!e.error.empty()) {
      std::fprintf(stderr, "%s: %s: %s\n", program, e.key.c_str(),
                   e.error.c_str());
      any = true;
    }
  return any;
}

}  // namespace

int main(int argc, char **argv) {
  Plan plan;
  std::string writePath, checkPath;
  plan.jobs = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  bool quick = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--quick") {
      quick = true;
      continue;
    }
    if (i + 1 >= argc) return usage(argv[0]);
    const std::string value = argv[++i];
    if (option == "--icc")
      plan.folders.icc = value;
    else if (option == "--printers")
      plan.folders.printers = value;
    else if (option == "--write")
      writePath = value;
    else if (option == "--check")
      checkPath = value;
    else if (option == "--jobs")
      plan.jobs = unsigned(std::max(1, std::atoi(value.c_str())));
    else
      return usage(argv[0]);
  }
  if (plan.folders.icc.empty() || plan.folders.printers.empty() ||
      writePath.empty() == checkPath.empty() || (quick && !writePath.empty()) ||
      (argc - i) % 3 != 0)
    return usage(argv[0]);
  for (; i + 2 < argc; i += 3)
    plan.worlds.push_back({argv[i], argv[i + 1], argv[i + 2], false, {}, {}});
  for (const CurveWorld &c : kCurveWorlds)
    for (const std::string &intent :
         {std::string(c.intent), "P" + std::string(c.intent)})
      plan.worlds.push_back(
          {intent, c.source, c.destination, true, c.in, c.out});
  for (const World &w : plan.worlds)
    for (const std::string &name : {w.source, w.destination}) {
      if (pathOf(name, plan.folders).empty()) {
        std::fprintf(stderr, "%s: %s is under neither icc/ nor printers/\n",
                     argv[0], name.c_str());
        return 2;
      }
      if (std::find(plan.profiles.begin(), plan.profiles.end(), name) ==
          plan.profiles.end())
        plan.profiles.push_back(name);
    }
  std::sort(plan.profiles.begin(), plan.profiles.end());

  // Every part at the SIMD level the library takes on this processor; below
  // it (where the kernels and the creation-time interpolators have other
  // forms, which must give the same bytes) the blocks and the one-call
  // interleaved match.
  const int top = ProcessorSimdLevel();
  const size_t allMaps = quick ? 0 : std::size(kMapVariants);
  const size_t lowerMaps = quick ? 0 : 1;
  const std::vector<Entry> entries = run(plan, true, allMaps);
  if (reportErrors(entries, argv[0])) return 1;
  Golden golden;
  if (!writePath.empty()) {
    for (const Entry &e : entries)
      for (const Line &l : e.lines) golden[e.key][l.part] = l.value;
  } else if (!readGolden(checkPath, &golden)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], checkPath.c_str());
    return 1;
  }
  Tally tally;
  compareLevel(entries, golden, SimdLevelName(top), &tally);
  findGone(entries, golden, allMaps > 0, &tally);
  for (int level = top - 1; level >= 0; --level) {
    if (!SelectSimdLevelForTesting(level)) continue;
    const std::vector<Entry> lower = run(plan, false, lowerMaps);
    SelectSimdLevelForTesting(top);
    if (reportErrors(lower, argv[0])) return 1;
    compareLevel(lower, golden, SimdLevelName(level), &tally);
  }
  if (writePath.empty()) return report(tally, checkPath);
  if (tally.differences) {
    std::fprintf(stderr, "%s: the SIMD levels disagree; nothing written\n",
                 argv[0]);
    return 1;
  }
  if (!writeGolden(writePath, entries)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], writePath.c_str());
    return 1;
  }
  std::printf("wrote %s\n", writePath.c_str());
  return 0;
}
