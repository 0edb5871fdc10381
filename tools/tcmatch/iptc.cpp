// IPTC-IIM records where JPEG and PNG keep them: in Photoshop's image
// resources (JPEG's APP13), and in ImageMagick's "Raw profile" text chunk
// (PNG). TIFF keeps the records themselves in tag 33723.
//
// An image resource is "8BIM", a 16-bit id, a Pascal name padded to an even
// length, a 32-bit size and the data padded to an even length, all
// big-endian.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "image_formats.h"
#include "profile_bytes.h"

namespace tcmatch {

namespace {

constexpr char kResourceSignature[] = "8BIM";
constexpr size_t kSignatureBytes = 4;
constexpr uint16_t kIptcResource = 0x0404;
constexpr size_t kHexBytesPerLine = 36;

}  // namespace

const char kPngIptcKey[] = "Raw profile type iptc";

std::vector<uint8_t> IptcOfPhotoshop(const std::vector<uint8_t> &resources) {
  const uint8_t *b = resources.data();
  const size_t n = resources.size();
  for (size_t at = 0; at + kSignatureBytes + 2 + 2 + 4 <= n;) {
    if (std::memcmp(b + at, kResourceSignature, kSignatureBytes) != 0) break;
    const uint16_t id = ReadBE16(b + at + 4);
    size_t p = at + 6;
    const size_t name = 1 + size_t(b[p]);  // the length byte and the name
    p += name + (name & 1);
    if (p + 4 > n) break;
    const uint32_t size = ReadBE32(b + p);
    p += 4;
    if (size > n - p) break;
    if (id == kIptcResource) return std::vector<uint8_t>(b + p, b + p + size);
    at = p + size + (size & 1);
  }
  return {};
}

std::vector<uint8_t> PhotoshopOfIptc(const std::vector<uint8_t> &iptc) {
  std::vector<uint8_t> b(kResourceSignature,
                         kResourceSignature + kSignatureBytes);
  b.push_back(uint8_t(kIptcResource >> 8));
  b.push_back(uint8_t(kIptcResource & 0xFF));
  b.push_back(0);  // an empty name, padded to two bytes
  b.push_back(0);
  uint8_t size[4];
  WriteBE32(size, uint32_t(iptc.size()));
  b.insert(b.end(), size, size + 4);
  b.insert(b.end(), iptc.begin(), iptc.end());
  if (iptc.size() & 1) b.push_back(0);
  return b;
}

std::string PngRawProfileText(const std::string &name,
                              const std::vector<uint8_t> &bytes) {
  char length[32];
  std::snprintf(length, sizeof length, "%8zu", bytes.size());
  std::string text = "\n" + name + "\n" + length + "\n";
  static const char kHex[] = "0123456789abcdef";
  for (size_t k = 0; k < bytes.size(); ++k) {
    text += kHex[bytes[k] >> 4];
    text += kHex[bytes[k] & 15];
    if ((k + 1) % kHexBytesPerLine == 0 || k + 1 == bytes.size()) text += '\n';
  }
  return text;
}

std::vector<uint8_t> PngRawProfileBytes(const std::string &text) {
  // "\n" name "\n" length "\n" hex...
  size_t at = text.find('\n', 1);
  if (text.empty() || text[0] != '\n' || at == std::string::npos) return {};
  char *end = nullptr;
  const unsigned long long length = std::strtoull(text.c_str() + at, &end, 10);
  // Two hexadecimal digits a byte: no more bytes than the text can hold.
  if (length == 0 || length > text.size() / 2) return {};
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(length));
  int high = -1;
  for (const char *p = end; *p && bytes.size() < length; ++p) {
    const int c = std::tolower(static_cast<unsigned char>(*p));
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (std::isspace(c))
      continue;
    else
      return {};
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  if (bytes.size() != length) return {};
  return bytes;
}

}  // namespace tcmatch
