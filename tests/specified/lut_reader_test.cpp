// Lookup-table tags: curve resampling, reading lut16 and lut8 tags into the
// transform description, and refusing tags that cannot be read.
#include "specified/lut_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/memory.h"
#include "profile/profile.h"
#include "support/icc_writer.h"

namespace {

// Puts the high byte first, the order in which ICC tags store 16-bit numbers, so tests can write
// entries as plain values: 0x80FF becomes 80 FF.
Bytes bigEndian(const std::vector<uint16_t> &values) {
  Bytes b;
  for (uint16_t v : values) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  return b;
}

// The entries of all channels come in one list, so its length must be a multiple of `channels`;
// the quotient is the entry count per channel, and has to fit an int16_t.
std::vector<uint8_t> resample(const std::vector<uint16_t> &entries,
                              int channels) {
  const Bytes raw = bigEndian(entries);
  // Room for four 256-byte tables, filled with 0xA5 so that a test can tell bytes that were never
  // written from computed ones.
  std::vector<uint8_t> curves(1024, 0xA5);
  ResampleCurve16(int16_t(entries.size() / size_t(channels)), int16_t(channels),
                  raw.data(), curves.data());
  return curves;
}

struct ResampleCase {
  const char *name;
  std::vector<uint16_t> entries;
  std::vector<std::pair<int, int>> expected;  // {k, table entry k}
};

class Resample : public testing::TestWithParam<ResampleCase> {};

TEST_P(Resample, GivesTheWorkedEntries) {
  const ResampleCase &c = GetParam();
  const std::vector<uint8_t> curves = resample(c.entries, 1);
  // The rows name just the k values worked by hand, mostly ends and knees; other entries go
  // unchecked here.
  for (auto [k, v] : c.expected) EXPECT_EQ(curves[size_t(k)], v) << "k=" << k;
  EXPECT_EQ(curves[256], 0xA5) << "only one table is written";
}

// 257 x 255 = 65535, so entry k is exactly k on the 8-bit scale and resampling must return it
// without any rounding error.
std::vector<uint16_t> scaled256() {
  std::vector<uint16_t> t;
  for (int k = 0; k < 256; ++k) t.push_back(uint16_t(257 * k));
  return t;
}

// Two-entry tables follow a different rule from longer ones. They use only the difference of the
// entries and truncate: {32768, 65535} at k = 128 gives trunc(128 x 32767 / 65535) = 63. From
// three entries on, the first entry counts and the line between neighbours is followed: in
// ThreeEntryKnee k = 127 sits at 127 x 2 / 255 = 0.996 entries and gives 254, while k = 128 is
// past the knee and gives 255. ThreeEntryDescending therefore starts at 255, where
// TwoEntryDescending is 0 throughout.
INSTANTIATE_TEST_SUITE_P(
    Tables, Resample,
    testing::Values(
        ResampleCase{"Identity256",
                     scaled256(),
                     {{0, 0}, {1, 1}, {100, 100}, {254, 254}, {255, 255}}},
        ResampleCase{"TwoEntryIdentity",
                     {0, 65535},
                     {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        // trunc(k x 32768 / 65535): truncated, not rounded.
        ResampleCase{"TwoEntryHalf",
                     {0, 32768},
                     {{0, 0}, {1, 0}, {2, 1}, {128, 64}, {255, 127}}},
        // The line passes through zero whatever the first entry holds.
        ResampleCase{
            "TwoEntryOffset", {32768, 65535}, {{0, 0}, {128, 63}, {255, 127}}},
        // Descending: clamped at 0, never negative and never wrapped.
        ResampleCase{"TwoEntryDescending",
                     {65535, 0},
                     {{0, 0}, {1, 0}, {128, 0}, {255, 0}}},
        ResampleCase{"TwoEntryDescendingSmall",
                     {40000, 1000},
                     {{0, 0}, {200, 0}, {255, 0}}},
        ResampleCase{
            "ThreeEntryKnee",
            {0, 65535, 65535},
            {{0, 0}, {1, 2}, {64, 128}, {127, 254}, {128, 255}, {255, 255}}},
        ResampleCase{"FourEntryIdentity",
                     {0, 21845, 43690, 65535},
                     {{0, 0}, {85, 85}, {86, 86}, {170, 170}, {255, 255}}},
        ResampleCase{"ThreeEntryDescending",
                     {65535, 0, 0},
                     {{0, 255}, {1, 253}, {127, 1}, {128, 0}, {255, 0}}}),
    [](const testing::TestParamInfo<ResampleCase> &row) {
      // gtest needs these names to be unique within the suite and made of letters, digits and
      // underscores, so a new row's name must keep to that.
      return std::string(row.param.name);
    });

// Channel c is read from entry c x n and written at byte 256c.
TEST(ResampleCurve16, ChannelsFollowEachOther) {
  std::vector<uint16_t> tables;
  // Channel 0 rises, channel 1 falls and channel 2 rises at a third of the slope, so a table read
  // from or written to the wrong channel's place cannot match.
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k)
      tables.push_back(uint16_t(c == 1 ? 257 * (255 - k) : 257 * k / (c + 1)));
  const std::vector<uint8_t> curves = resample(tables, 3);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(curves[size_t(k)], k);
    EXPECT_EQ(curves[size_t(256 + k)], 255 - k);
    // 257k/3 truncated to a 16-bit entry, then scaled and rounded.
    EXPECT_EQ(curves[size_t(512 + k)],
              int(std::floor((257 * k / 3) * 255.0 / 65535.0 + 0.5)));
    // With three channels the fourth table's bytes must keep their fill.
    EXPECT_EQ(curves[size_t(768 + k)], 0xA5);
  }
}

// A 4096-entry table is sampled at k x 4095 / 255 with linear interpolation,
// here computed from exact integer positions.
TEST(ResampleCurve16, LongTableIsSubsampled) {
  std::vector<uint16_t> e;
  // A parabola has a different slope along its length, so interpolating in the wrong segment
  // shows. The largest entry is 1000 + 4095 x 4095 / 262 = 65003, which still fits 16 bits.
  for (int j = 0; j < 4096; ++j) e.push_back(uint16_t(1000 + j * j / 262));
  const std::vector<uint8_t> curves = resample(e, 1);
  // k = 0 and k = 255 land exactly on the first and last entries, so no interpolation enters these
  // two.
  EXPECT_EQ(curves[0], int(std::floor(e[0] * 255.0 / 65535.0 + 0.5)));
  EXPECT_EQ(curves[255], int(std::floor(e[4095] * 255.0 / 65535.0 + 0.5)));
  for (int k = 0; k < 256; ++k) {
    // Counted in 255ths of an entry to stay exact: k = 1 gives 4095, which is segment 16 (16 x 255
    // = 4080) with 15/255 left over.
    const int position = k * 4095;
    // k = 255 would give segment 4095, whose right neighbour is past the table; held at 4094 the
    // fraction becomes 255/255 = 1 and the result is still e[4095].
    const int seg = std::min(position / 255, 4094);
    const long double frac = (position - seg * 255) / 255.0L;
    const long double v =
        (e[size_t(seg)] + (e[size_t(seg) + 1] - e[size_t(seg)]) * frac) *
        255.0L / 65535.0L;
    EXPECT_EQ(curves[size_t(k)], int(std::floor(v + 0.5L))) << "k=" << k;
  }
}

TEST(ResampleCurve16, FewerThanTwoEntriesWriteNothing) {
  std::vector<uint8_t> curves = resample({1234}, 1);
  EXPECT_EQ(curves[0], 0xA5);
}

// Each field starts at a value that the successful reads tested here do not produce, so an output
// left unset fails its check. The curve buffers hold four tables of 256 bytes, one per channel,
// the most the description takes.
struct LutOutputs {
  uint16_t in = 0xEEEE, out = 0xEEEE, grid = 0xEEEE;
  std::vector<uint8_t> inCurves = std::vector<uint8_t>(1024, 0xA5);
  std::vector<uint8_t> outCurves = std::vector<uint8_t>(1024, 0xA5);
  int32_t clutOffset = -7;
};

// The tag is not const because reading a lut16 tag packs its grid entries to bytes inside the tag
// itself. Keep a copy first if the original bytes are needed afterwards.
int readLut(Bytes &tag, LutOutputs *o) {
  return ReadLutTag(tag.data(), uint32_t(tag.size()), &o->in,
                    o->inCurves.data(), &o->out, o->outCurves.data(), &o->grid,
                    &o->clutOffset);
}

// lut16, three inputs with 256-entry identity tables, grid 33, three outputs
// with inverted tables, so that they can only have been read from their own
// place: 1588 + 2 x (3 x 33^3).
TEST(ReadLutTag, Lut16Grid33OffsetsAndCompaction) {
  const int grid = 33;
  std::vector<uint16_t> clut = IdentityClut16(3, 3, grid);
  clut[0] = 0x80FF;  // high byte 0x80: 0x80, not rounded up
  clut[1] = 0x00FF;  // high byte 0: 0
  std::vector<uint16_t> outTables;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k)
      outTables.push_back(uint16_t(257 * (255 - k)));
  Bytes tag =
      Lut16Tag(3, 3, grid, LinearTables16(3, 256), 256, clut, outTables, 256);
  LutOutputs o;
  ASSERT_EQ(readLut(tag, &o), 0);
  EXPECT_EQ(o.in, 3);
  EXPECT_EQ(o.out, 3);
  EXPECT_EQ(o.grid, grid);
  // A 52-byte header, then 3 input tables x 256 entries x 2 bytes = 1536.
  EXPECT_EQ(o.clutOffset, 52 + 1536);
  for (int k = 0; k < 256; ++k)
    for (int c = 0; c < 3; ++c) {
      // The output tables lie behind the grid at its full 16-bit size, so they have to be found by
      // that size and not by the packed one.
      EXPECT_EQ(o.inCurves[size_t(256 * c + k)], k);
      EXPECT_EQ(o.outCurves[size_t(256 * c + k)], 255 - k);
    }
  EXPECT_EQ(o.inCurves[768], 0xA5);
  EXPECT_EQ(o.outCurves[768], 0xA5);
  // In the file these bytes were 80 FF, the two halves of entry 0. Now the second byte is the high
  // byte of entry 1, which shows that the entries have moved together.
  EXPECT_EQ(tag[1588], 0x80);
  EXPECT_EQ(tag[1589], 0x00);
  // Entry i moves from byte 1588 + 2i to 1588 + i, so the packed grid fills the first half of its
  // old space.
  for (size_t i = 0; i < clut.size(); ++i)
    ASSERT_EQ(tag[1588 + i], clut[i] >> 8) << "entry " << i;
}

TEST(ReadLutTag, Lut8KeepsTheFileBytes) {
  Bytes inTables, clut, outTables;
  // Both products wrap modulo 256, which gives curves that are not identities; 256-entry 8-bit
  // tables must come through as a plain copy.
  for (int i = 0; i < 3 * 256; ++i) {
    inTables.push_back(uint8_t(i * 7));
    outTables.push_back(uint8_t(255 - i));
  }
  // Grid 2 with three inputs has 2^3 = 8 nodes, each with three output bytes.
  for (int i = 0; i < 3 * 8; ++i) clut.push_back(uint8_t(i * 11 + 1));
  Bytes tag = Lut8Tag(3, 3, 2, inTables, clut, outTables);
  const Bytes original = tag;
  LutOutputs o;
  ASSERT_EQ(readLut(tag, &o), 0);
  // A lut8 header is 48 bytes, without the two entry counts that take lut16 to 52; 768 is 3 tables
  // x 256 bytes.
  EXPECT_EQ(o.clutOffset, 48 + 768);
  EXPECT_EQ(o.grid, 2);
  EXPECT_EQ(0, std::memcmp(o.inCurves.data(), inTables.data(), 768));
  EXPECT_EQ(0, std::memcmp(o.outCurves.data(), outTables.data(), 768));
  // The grid is already in bytes, so nothing is packed and the tag must not change.
  EXPECT_EQ(tag, original);
}

TEST(ReadLutTag, FourInputsAndTwoEntryTables) {
  const int grid = 3;
  Bytes tag = Lut16Tag(4, 1, grid, LinearTables16(4, 2), 2,
                       IdentityClut16(4, 1, grid), {0, 32768}, 2);
  LutOutputs o;
  ASSERT_EQ(readLut(tag, &o), 0);
  EXPECT_EQ(o.in, 4);
  EXPECT_EQ(o.out, 1);
  // 2 bytes x 4 channels x 2 entries = 16 bytes of input tables, so the grid starts at 68.
  EXPECT_EQ(o.clutOffset, 52 + 2 * 4 * 2);
  // The fourth input's table starts at 768, and a two-entry identity gives k back.
  EXPECT_EQ(o.inCurves[3 * 256 + 200], 200);
  // 255 x 32768 / 65535 is just over 127.5, and two-entry tables truncate.
  EXPECT_EQ(o.outCurves[255], 127);
  EXPECT_EQ(o.outCurves[256], 0xA5);
}

// Tags that cannot be read: -1, and the tag is left as it was. Each tag is
// held in a buffer of exactly its size, so any read past it shows under the
// address sanitizer.
struct BadLutCase {
  const char *name;
  bool lut16;
  // Changes a readable tag in place, chosen by `lut16`, so that a row holds one reason for
  // refusal.
  std::function<void(Bytes &)> damage;
};

class UnreadableLut : public testing::TestWithParam<BadLutCase> {};

// 52 + 96 + 48 + 96 = 292 bytes, with no slack at the end: declaring more channels or entries than
// this asks for bytes that are not there.
Bytes goodLut16() {
  return Lut16Tag(3, 3, 2, LinearTables16(3, 16), 16, IdentityClut16(3, 3, 2),
                  LinearTables16(3, 16), 16);
}

Bytes goodLut8() {
  Bytes tables(3 * 256);
  for (size_t i = 0; i < tables.size(); ++i) tables[i] = uint8_t(i);
  return Lut8Tag(3, 3, 2, tables, Bytes(3 * 8, 0x40), tables);
}

TEST_P(UnreadableLut, IsRefusedAndLeftAlone) {
  const BadLutCase &c = GetParam();
  Bytes tag = c.lut16 ? goodLut16() : goodLut8();
  LutOutputs check;
  // The check runs on a copy, because a successful lut16 read rewrites the grid.
  Bytes good = tag;
  ASSERT_EQ(readLut(good, &check), 0) << "the undamaged tag reads";
  c.damage(tag);
  const Bytes before = tag;
  LutOutputs o;
  EXPECT_EQ(readLut(tag, &o), -1);
  // Holds only if the reader finishes its checks before it starts packing the grid.
  EXPECT_EQ(tag, before);
}

// `n` must not exceed the size, or the unsigned subtraction wraps.
void truncateBy(Bytes &b, size_t n) { b.resize(b.size() - n); }

// The rows patch header bytes: 8 is the input count, 9 the output count, 10 the grid size, and 48
// and 50 the 16-bit entry counts of lut16. FiveInputs gives -1 and not kLutTooManyChannels because
// five inputs would need 52 + 160 + 192 + 96 = 500 bytes and the tag has 292.
INSTANTIATE_TEST_SUITE_P(
    Damage, UnreadableLut,
    testing::Values(
        BadLutCase{"OtherType", true,
                   [](Bytes &b) { WriteBE32At(b, 0, IccSig("mAB ")); }},
        BadLutCase{"CurveType", false,
                   [](Bytes &b) { WriteBE32At(b, 0, IccSig("curv")); }},
        BadLutCase{"NoInputs", true, [](Bytes &b) { b[8] = 0; }},
        BadLutCase{"FiveInputs", true, [](Bytes &b) { b[8] = 5; }},
        BadLutCase{"NoOutputs", false, [](Bytes &b) { b[9] = 0; }},
        BadLutCase{"FiveOutputs", true, [](Bytes &b) { b[9] = 5; }},
        BadLutCase{"SixteenInputs", true, [](Bytes &b) { b[8] = 16; }},
        BadLutCase{"SixteenOutputs", false, [](Bytes &b) { b[9] = 16; }},
        BadLutCase{"FifteenInputsOfGrid255", true,
                   [](Bytes &b) {
                     // 255^15 nodes overflow even 64 bits, so a size worked out without an
                     // overflow check could wrap to something that seems to fit.
                     b[8] = 15;
                     b[10] = 255;
                   }},
        BadLutCase{"GridZero", true, [](Bytes &b) { b[10] = 0; }},
        BadLutCase{"GridOne", false, [](Bytes &b) { b[10] = 1; }},
        BadLutCase{"OneInputEntry", true,
                   [](Bytes &b) { WriteBE16At(b, 48, 1); }},
        BadLutCase{"NoOutputEntries", true,
                   [](Bytes &b) { WriteBE16At(b, 50, 0); }},
        BadLutCase{"InputEntriesPast4096", true,
                   [](Bytes &b) { WriteBE16At(b, 48, 4097); }},
        BadLutCase{"OutputEntries65535", true,
                   [](Bytes &b) { WriteBE16At(b, 50, 65535); }},
        // Grid 255 with four inputs and outputs: 4 x 255^4 entries, more
        // than 32 bits can count.
        BadLutCase{"AbsurdGrid", true,
                   [](Bytes &b) {
                     b[8] = 4;
                     b[9] = 4;
                     b[10] = 255;
                   }},
        BadLutCase{"Lut16OneByteShort", true,
                   [](Bytes &b) { truncateBy(b, 1); }},
        BadLutCase{"Lut8OneByteShort", false,
                   [](Bytes &b) { truncateBy(b, 1); }},
        BadLutCase{"Lut16ShorterThanHeader", true,
                   [](Bytes &b) { b.resize(51); }},
        BadLutCase{"Lut8ShorterThanHeader", false,
                   [](Bytes &b) { b.resize(47); }},
        BadLutCase{"OnlyTheType", true, [](Bytes &b) { b.resize(4); }}),
    [](const testing::TestParamInfo<BadLutCase> &row) {
      return std::string(row.param.name);
    });

// A whole tag that declares 5 to 15 channels on a side, as the format
// allows, is more than the description holds: it is neither read nor
// unreadable, and the tag stays as it was.
TEST(ReadLutTag, FiveToFifteenChannelsAreTooManyToHold) {
  struct Row {
    int in, out;
    bool lut16;
  };
  const Row rows[] = {{5, 3, true},   {3, 5, true},  {15, 3, true},
                      {3, 15, true},  {4, 6, false}, {8, 4, false},
                      {15, 15, false}};
  for (const Row &r : rows) {
    size_t nodes = 1;
    // Two grid points per input give 2^in nodes, which keeps 15 inputs down to 32768 nodes.
    for (int i = 0; i < r.in; ++i) nodes *= 2;
    const size_t clutCount = nodes * size_t(r.out);
    // The tag is built at its full size, so the channel count is the one thing that stops it from
    // being read.
    Bytes tag = r.lut16 ? Lut16Tag(uint8_t(r.in), uint8_t(r.out), 2,
                                   LinearTables16(r.in, 2), 2,
                                   std::vector<uint16_t>(clutCount, 0x8123),
                                   LinearTables16(r.out, 2), 2)
                        : Lut8Tag(uint8_t(r.in), uint8_t(r.out), 2,
                                  Bytes(256 * r.in, 7), Bytes(clutCount, 0x81),
                                  Bytes(256 * r.out, 9));
    const Bytes before = tag;
    LutOutputs o;
    EXPECT_EQ(readLut(tag, &o), kLutTooManyChannels)
        << r.in << " -> " << r.out << (r.lut16 ? " lut16" : " lut8");
    EXPECT_EQ(tag, before);
    // One byte short, the same tag is unreadable like any other cut tag.
    tag.pop_back();
    // The size check thus applies to these channel counts too, and a short tag gives -1 rather
    // than kLutTooManyChannels.
    EXPECT_EQ(readLut(tag, &o), -1) << r.in << " -> " << r.out;
  }
}

// A tag as LoadTag hands it over reads like the same bytes in memory.
TEST(ReadLutTag, ReadsALoadedTag) {
  const Bytes expected = goodLut16();
  ScopedProfile profile(WriteTempFile(
      BuildProfile(IccHeaderFields{}, {{IccSig("A2B0"), expected}}), "load"));
  ASSERT_TRUE(profile.ok());
  uint32_t size = 0;
  uint8_t *tag = LoadTag(IccSig("A2B0"), profile.ref(), &size);
  ASSERT_NE(tag, nullptr);
  LutOutputs o;
  // Called directly because readLut takes a Bytes vector, while LoadTag returns a raw block and
  // sets its size separately.
  EXPECT_EQ(ReadLutTag(tag, size, &o.in, o.inCurves.data(), &o.out,
                       o.outCurves.data(), &o.grid, &o.clutOffset),
            0);
  EXPECT_EQ(o.in, 3);
  EXPECT_EQ(o.out, 3);
  EXPECT_EQ(o.grid, 2);
  // The block belongs to the caller. The checks after the null test are EXPECTs, which do not
  // return early, so this line is reached even when one fails.
  FreeBlock(tag);
}

}  // namespace
