/*
 * Changes one profile per call, with every choice drawn from a generator seeded by the caller, so
 * a seed and an input repeat the same choices. MutateProfile picks a tag table entry that lies
 * wholly inside the input, finds the part of its data that does too, and then edits the data, the
 * entry or the header. Inputs without a usable entry, and about one in eight of the others, go to
 * libFuzzer's general mutation instead. Numbers are read and written big-endian, as ICC profiles
 * store them.
 */
#include "fuzz/profile_mutator.h"

#include <cstring>
#include <vector>

// Supplied by the libFuzzer runtime; it edits the buffer in place and returns a size of at most
// maxSize.
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

// The 128-byte header and the 4-byte tag count come before the first 12-byte entry.
constexpr size_t kTableOffset = 132;

uint32_t get32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
         (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

class Rng {
 public:
  // From a zero state next() would return only zeros; adding 1 makes seed 0 start from 1.
  explicit Rng(unsigned seed) : s_(seed * 2654435761u + 1) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  // Gives 0 .. n - 1. For n = 0 it returns 0 without dividing or advancing the state.
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
  template <typename T, size_t N>
  T pick(const T (&a)[N]) {
    return a[below(N)];
  }

 private:
  uint32_t s_;
};

// The array type admits only four characters plus the terminator, so short signatures need their
// padding space, as in "XYZ ". The result compares directly with get32.
constexpr uint32_t Sig(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

const uint32_t kTagSigs[] = {Sig("A2B0"), Sig("A2B1"), Sig("A2B2"), Sig("B2A0"),
                             Sig("B2A1"), Sig("B2A2"), Sig("rXYZ"), Sig("gXYZ"),
                             Sig("bXYZ"), Sig("rTRC"), Sig("gTRC"), Sig("bTRC"),
                             Sig("wtpt"), Sig("desc")};
const uint32_t kTypeSigs[] = {Sig("mft2"), Sig("mft1"), Sig("curv"),
                              Sig("para"), Sig("XYZ "), Sig("mAB "),
                              Sig("mBA "), Sig("sf32")};
const uint32_t kSpaces[] = {Sig("RGB "), Sig("CMYK"), Sig("Lab "), Sig("XYZ "),
                            Sig("GRAY")};
const uint32_t kCounts[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 33, 255};
const uint32_t kEntries[] = {0,   1,    2,    3,    255,  256,
                             257, 4095, 4096, 4097, 65535};
// Values around the signed and unsigned limits: 0xFFFFFFF0 as an offset plus a size of 16 wraps to
// 0 in 32 bits.
const uint32_t kWords[] = {0,          1,          4,          12,
                           0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0};

struct Table {
  uint32_t count;  // entries the input holds in full
};

bool tableOf(const uint8_t *data, size_t size, Table *t) {
  if (size < kTableOffset) return false;
  const uint32_t declared = get32(data + 128);
  const size_t fits = (size - kTableOffset) / 12;
  // With 200 bytes and a declared count of 50, (200 - 132) / 12 leaves 5 entries, so an index
  // below count can be edited without another bounds check.
  t->count = declared < fits ? declared : uint32_t(fits);
  return true;
}

// Tag data bounds of entry i, clamped to the input.
bool tagSpan(const uint8_t *data, size_t size, uint32_t i, size_t *start,
             size_t *len) {
  // The caller keeps i below the count from tableOf.
  const uint8_t *e = data + kTableOffset + 12 * size_t(i);
  const size_t off = get32(e + 4), sz = get32(e + 8);
  // Comparing with size - off further down avoids the sum off + sz, which could wrap; this test
  // keeps that subtraction from going below zero. In 1000 bytes, offset 900 with size 400 gives a
  // length of 100.
  if (off >= size) return false;
  *start = off;
  *len = sz < size - off ? sz : size - off;
  return *len > 0;
}

// lutAtoBType / lutBtoAType: a channel count, an element offset (absent,
// moved a little, near the end, or another element's), or a grid point count
// or the precision of the colour table.
void mutateLutAB(uint8_t *tag, size_t len, Rng *rng) {
  // One of five offset fields at bytes 12 to 28, hence the caller's check for 32 bytes. The one at
  // 24 locates the colour table, counted from the start of the tag.
  const uint32_t field = 12 + 4 * rng->below(5);
  const uint32_t clut = get32(tag + 24);
  switch (rng->below(4)) {
    case 0:
      tag[8 + rng->below(2)] = uint8_t(rng->pick(kCounts));
      return;
    case 1: {
      const uint32_t off = get32(tag + field);
      const uint32_t choice = rng->below(4);
      // The small move is -8 to +8 in steps of 4, and wraps for offsets near zero. The third
      // choice lands 0 to 28 bytes before the tag's end.
      put32(tag + field, choice == 0   ? 0
                         : choice == 1 ? off + 4 * rng->below(5) - 8
                         : choice == 2 ? uint32_t(len) - 4 * rng->below(8)
                                       : get32(tag + 12 + 4 * rng->below(5)));
      return;
    }
    default:
      // The colour table starts with 16 grid point bytes, then the precision byte and three of
      // padding; all 20 must lie inside the tag.
      if (clut != 0 && size_t{clut} + 20 <= len) {
        if (rng->below(2))
          tag[clut + rng->below(4)] = uint8_t(rng->pick(kCounts));
        else
          tag[clut + 16] = uint8_t(rng->below(4));
      }
      return;
  }
}

}  // namespace

size_t MutateProfile(uint8_t *data, size_t size, size_t maxSize,
                     unsigned seed) {
  Rng rng(seed);
  if (size == 0) {
    if (maxSize == 0) return 0;
    data[0] = uint8_t(rng.next());
    return 1;
  }
  Table t;
  // When tableOf fails, t is unset, but this return comes before any use of it.
  if (rng.below(8) == 0 || !tableOf(data, size, &t) || t.count == 0)
    return LLVMFuzzerMutate(data, size, maxSize);
  const uint32_t i = rng.below(t.count);
  uint8_t *entry = data + kTableOffset + 12 * size_t(i);
  size_t start = 0, len = 0;
  const bool hasData = tagSpan(data, size, i, &start, &len);
  switch (rng.below(10)) {
    case 0:
    case 1:
    case 2:  // the tag's contents, by libFuzzer's byte mutations
      if (hasData) {
        // Passing len as the limit too keeps the tag from outgrowing its place, so the other tags
        // do not move. If the result is shorter, the old bytes after it remain.
        std::vector<uint8_t> copy(data + start, data + start + len);
        const size_t n = LLVMFuzzerMutate(copy.data(), len, len);
        std::memcpy(data + start, copy.data(), n);
        return size;
      }
      return LLVMFuzzerMutate(data, size, maxSize);
    case 3:  // a lookup-table or curve count
      if (hasData && len >= 12) {
        const uint32_t type = get32(data + start);
        if (type == Sig("curv")) {
          // Two times in three the count is plausible for 2-byte curve entries: a 512-byte tag
          // gets at most 255.
          put32(data + start + 8,
                rng.below(3) ? rng.below(uint32_t(len)) / 2 : rng.pick(kWords));
        } else if (type == Sig("para")) {
          // ICC defines parametric types 0 to 4, so 5 tests an unknown one.
          put16(data + start + 8, rng.below(6));
        } else if ((type == Sig("mAB ") || type == Sig("mBA ")) && len >= 32) {
          mutateLutAB(data + start, len, &rng);
        } else if (rng.below(2)) {
          data[start + 8 + rng.below(3)] = uint8_t(rng.pick(kCounts));
        } else if (len >= 52) {
          // In an mft2 tag, bytes 48 and 50 hold the input and output table lengths, which is why
          // 52 bytes are required.
          put16(data + start + 48 + 2 * rng.below(2), rng.pick(kEntries));
        }
      }
      return size;
    case 4:  // the type signature
      // Only the signature changes, so a reader meets one type's contents under another type's
      // name.
      if (hasData && len >= 4) put32(data + start, rng.pick(kTypeSigs));
      return size;
    case 5:  // the tag's signature
      put32(entry, rng.pick(kTagSigs));
      return size;
    case 6: {  // the tag's offset
      const uint32_t off = get32(entry + 4);
      const uint32_t choice = rng.below(4);
      // A word from the list, a shift of -4 to +4, a place within 15 bytes of the end, or an
      // entry's offset, which makes tags share data.
      put32(entry + 4, choice == 0   ? rng.pick(kWords)
                       : choice == 1 ? off + rng.below(9) - 4
                       : choice == 2
                           ? uint32_t(size) - rng.below(16)
                           : get32(data + kTableOffset +
                                   12 * size_t(rng.below(t.count)) + 4));
      return size;
    }
    case 7: {  // the tag's size
      const uint32_t sz = get32(entry + 8);
      const uint32_t choice = rng.below(4);
      // The third choice ends the tag exactly at the end of the input, 100 for offset 900 in 1000
      // bytes; an offset beyond the end wraps to a huge size.
      put32(entry + 8, choice == 0   ? rng.pick(kWords)
                       : choice == 1 ? sz + rng.below(9) - 4
                       : choice == 2 ? uint32_t(size) - get32(entry + 4)
                                     : sz / 2);
      return size;
    }
    case 8:  // the tag count, or a colour space
      if (rng.below(2))
        put32(data + 128,
              rng.below(2) ? t.count + rng.below(3) - 1 : rng.pick(kWords));
      else
        put32(data + 16 + 4 * rng.below(2), rng.pick(kSpaces));
      return size;
    default: {  // a resized copy of the tag at the end of the input
      if (!hasData) return LLVMFuzzerMutate(data, size, maxSize);
      size_t newLen =
          rng.below(2) ? len + rng.below(64) : rng.below(uint32_t(len + 1));
      // Rounds up to a multiple of four, as ICC tag data is aligned: 1001 becomes 1004.
      size_t at = (size + 3) & ~size_t(3);
      if (at + newLen > maxSize || at > 0xFFFFFFFF) return size;
      std::vector<uint8_t> copy(data + start, data + start + len);
      // Bytes past size are not input yet, so the gap is cleared before it becomes part of the
      // result.
      std::memset(data + size, 0, at - size);
      for (size_t k = 0; k < newLen; ++k)
        data[at + k] = k < len ? copy[k] : uint8_t(rng.next());
      // Only this entry is redirected. The old data stays, so entries sharing it still work.
      put32(entry + 4, uint32_t(at));
      put32(entry + 8, uint32_t(newLen));
      return at + newLen;
    }
  }
}
