// Image files taken apart and put together byte by byte, for fixtures that
// no ordinary writer makes (misnumbered ICC chunks, a damaged iCCP chunk, a
// profile that lies about its tag count) and for looking inside results.
#ifndef TCMATCH_TESTS_FILE_BYTES_H
#define TCMATCH_TESTS_FILE_BYTES_H

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tcmatch_test {

inline uint32_t Be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         p[3];
}

inline void PutBe32(std::vector<uint8_t> *b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b->push_back(uint8_t(v >> (24 - 8 * k)));
}

inline bool WriteFile(const std::string &path,
                      const std::vector<uint8_t> &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The payload of the first PNG chunk of `type`, or empty.
inline std::vector<uint8_t> PngChunk(const std::vector<uint8_t> &png,
                                     const char type[5]) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Be32(&png[at]);
    if (length > png.size() - at - 12) break;
    if (std::memcmp(&png[at + 4], type, 4) == 0)
      return std::vector<uint8_t>(png.begin() + long(at) + 8,
                                  png.begin() + long(at) + 8 + long(length));
    at += 12 + length;
  }
  return {};
}

// The PNG without its chunks of `type`, and with a chunk of `type` holding
// `data` after IHDR; its CRC is right unless `rightCrc` is false.
inline std::vector<uint8_t> WithPngChunk(const std::vector<uint8_t> &png,
                                         const char type[5],
                                         const std::vector<uint8_t> &data,
                                         bool rightCrc = true) {
  std::vector<uint8_t> out(png.begin(), png.begin() + 8);
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = Be32(&png[at]);
    if (length > png.size() - at - 12) break;
    const bool drop = std::memcmp(&png[at + 4], type, 4) == 0;
    if (!drop)
      out.insert(out.end(), png.begin() + long(at),
                 png.begin() + long(at + 12 + length));
    if (std::memcmp(&png[at + 4], "IHDR", 4) == 0) {
      PutBe32(&out, uint32_t(data.size()));
      const size_t typeAt = out.size();
      out.insert(out.end(), type, type + 4);
      out.insert(out.end(), data.begin(), data.end());
      uint32_t crc =
          uint32_t(crc32(0, out.data() + typeAt, uInt(out.size() - typeAt)));
      if (!rightCrc) crc ^= 0x5A5A5A5Au;
      PutBe32(&out, crc);
    }
    at += 12 + length;
  }
  return out;
}

// An iCCP chunk's payload: a name, compression method 0, `profile` deflated.
inline std::vector<uint8_t> IccpPayload(const std::vector<uint8_t> &profile) {
  std::vector<uint8_t> out = {'I', 'C', 'C', 0, 0};
  uLongf size = compressBound(uLong(profile.size()));
  std::vector<uint8_t> z(size);
  if (compress(z.data(), &size, profile.data(), uLong(profile.size())) != Z_OK)
    return {};
  out.insert(out.end(), z.begin(), z.begin() + long(size));
  return out;
}

// The payload of the first JPEG APPn segment that starts with `prefix`
// (prefix removed), or empty.
inline std::vector<uint8_t> JpegSegment(const std::vector<uint8_t> &jpeg,
                                        int marker, const std::string &prefix) {
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
    const int m = jpeg[at + 1];
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (m == 0xDA || length < 2 || at + 2 + length > jpeg.size()) break;
    const uint8_t *data = &jpeg[at + 4];
    if (m == marker && length - 2 >= prefix.size() &&
        std::memcmp(data, prefix.data(), prefix.size()) == 0)
      return std::vector<uint8_t>(data + prefix.size(), data + length - 2);
    at += 2 + length;
  }
  return {};
}

// The JPEG with `segments` (marker, payload) after its SOI, and without the
// segments of those markers that it had.
inline std::vector<uint8_t> WithJpegSegments(
    const std::vector<uint8_t> &jpeg,
    const std::vector<std::pair<int, std::vector<uint8_t>>> &segments) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto &[marker, payload] : segments) {
    out.push_back(0xFF);
    out.push_back(uint8_t(marker));
    out.push_back(uint8_t((payload.size() + 2) >> 8));
    out.push_back(uint8_t(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
  }
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const int m = jpeg[at + 1];
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    bool drop = false;
    for (const auto &s : segments) drop = drop || s.first == m;
    if (!drop)
      out.insert(out.end(), jpeg.begin() + long(at),
                 jpeg.begin() + long(at + 2 + length));
    at += 2 + length;
  }
  out.insert(out.end(), jpeg.begin() + long(at), jpeg.end());
  return out;
}

constexpr int kApp2 = 0xE2;

// `profile` cut into `parts` APP2 "ICC_PROFILE" chunks with the numbers
// (and counts) given, in the order given.
inline std::vector<std::pair<int, std::vector<uint8_t>>> IccChunks(
    const std::vector<uint8_t> &profile,
    const std::vector<std::pair<int, int>> &numbers) {
  std::vector<std::pair<int, std::vector<uint8_t>>> chunks;
  const size_t n = numbers.size();
  const size_t part = (profile.size() + n - 1) / n;
  for (size_t k = 0; k < n; ++k) {
    std::vector<uint8_t> c = {'I', 'C', 'C', '_', 'P', 'R',
                              'O', 'F', 'I', 'L', 'E', 0};
    c.push_back(uint8_t(numbers[k].first));
    c.push_back(uint8_t(numbers[k].second));
    const size_t from = std::min(profile.size(), k * part);
    const size_t to = std::min(profile.size(), from + part);
    c.insert(c.end(), profile.begin() + long(from), profile.begin() + long(to));
    chunks.push_back({kApp2, c});
  }
  return chunks;
}

// A profile whose tag table claims `count` tags.
inline std::vector<uint8_t> WithTagCount(std::vector<uint8_t> profile,
                                         uint32_t count) {
  if (profile.size() < 132) return profile;
  for (int k = 0; k < 4; ++k)
    profile[size_t(128 + k)] = uint8_t(count >> (24 - 8 * k));
  return profile;
}

}  // namespace tcmatch_test

#endif
