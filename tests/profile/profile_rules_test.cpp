// The profile rules, from bytes to a reason: lookup-table, curve and colorant
// tags, a tag's place in the file, the shapes of a side, the header's colour
// spaces, the intent table, the destination matrix and the connection spaces.
#include "profile/profile_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/icc_writer.h"

namespace {

// Grid 2, three to three, 256-entry identity tables.
Bytes lut16(uint8_t in, uint8_t out) {
  // With these arguments a 3 to 3 tag takes 52 bytes of fields, 1536 of input tables, 48 of colour
  // table and 1536 of output tables, 3172 in all. The cases below count on there being no spare
  // bytes at the end: cutting a single byte must already make the tag overrun.
  return Lut16Tag(in, out, 2, LinearTables16(in, 256), 256,
                  IdentityClut16(in, out, 2), LinearTables16(out, 256), 256);
}

Bytes lut8(uint8_t in, uint8_t out) {
  // The colour table holds one byte per output at each of the 2^in nodes, so 3 to 3 gives 3 x 8 =
  // 24 bytes and 5 to 3 gives 3 x 32 = 96.
  size_t clut = out;
  for (int i = 0; i < in; ++i) clut *= 2;
  // The fills 7 and 9 are arbitrary. The 3 to 3 tag is accepted with them, so the verdict rests on
  // the fields and the sizes, not on what the tables hold.
  return Lut8Tag(in, out, 2, Bytes(256 * size_t(in), 7), Bytes(clut, 9),
                 Bytes(256 * size_t(out), 7));
}

// Takes the tag by value, so the caller's bytes stay as they were and calls can be nested to
// damage two fields. An offset past the end throws from at() instead of writing outside the tag.
Bytes withByte(Bytes b, size_t at, uint8_t v) {
  b.at(at) = v;
  return b;
}

// Overwrites a big-endian 16-bit field, such as the entry counts at offsets 48 and 50, without
// resizing the tables, so the field and the data disagree.
Bytes with16(Bytes b, size_t at, uint16_t v) {
  WriteBE16At(b, at, v);
  return b;
}

// Drops bytes from the end while the header fields still promise the full size. The count must not
// exceed the size of the tag, or the unsigned subtraction wraps.
Bytes cut(Bytes b, size_t bytes) {
  b.resize(b.size() - bytes);
  return b;
}

// The tag is held as a function, so its bytes are built inside the test that runs the row and not
// while the table of cases is set up.
struct LutCase {
  const char *name;
  std::function<Bytes()> tag;
  RuleReason expected;
};

// The plain TESTs named LutRule further down don't use this fixture. They run as LutRule, while
// the rows of the table run as Tags/LutRule, which matters when filtering tests.
class LutRule : public testing::TestWithParam<LutCase> {};

TEST_P(LutRule, GivesTheReason) {
  const Bytes tag = GetParam().tag();
  // The layout is filled but not looked at here, since most rows are refused;
  // LayoutOfAnAcceptedLut16 checks its values.
  LutLayout layout;
  EXPECT_EQ(CheckLutTag(tag.data(), uint32_t(tag.size()), &layout),
            GetParam().expected);
}

// The damaged offsets are 3 for the last byte of the type, 8 and 9 for the input and output
// channels, 10 for the grid points, 48 and 50 for the entry counts. The rows also fix the order of
// the checks: 47 zero bytes are too short before they are a wrong type. Channel counts 1 to 15 are
// in range, yet more than 4 is refused later with its own reason. In HugeGrid, 255^15 is far
// beyond 64 bits, so the size calculation must stop before it wraps.
INSTANTIATE_TEST_SUITE_P(
    Tags, LutRule,
    testing::Values(
        LutCase{"Lut16", [] { return lut16(3, 3); }, RuleReason::kAccepted},
        LutCase{"Lut8", [] { return lut8(3, 3); }, RuleReason::kAccepted},
        LutCase{"Lut16FourToThree", [] { return lut16(4, 3); },
                RuleReason::kAccepted},
        // A whole table of 1 or 2 channels is read; the side shape refuses it.
        LutCase{"Lut8OneToOne", [] { return lut8(1, 1); },
                RuleReason::kAccepted},
        LutCase{"ShorterThanLut8Fields", [] { return Bytes(47, 0); },
                RuleReason::kLutTooShort},
        LutCase{"Lut16ShorterThanItsFields",
                [] {
                  Bytes b = lut16(3, 3);
                  // 51 bytes is enough for the 48 of a lut8 but one short of the 52 of a lut16, so
                  // the minimum has to depend on the type, which is still intact here.
                  b.resize(51);
                  return b;
                },
                RuleReason::kLutTooShort},
        LutCase{"OtherType", [] { return withByte(lut16(3, 3), 3, '3'); },
                RuleReason::kLutWrongType},
        LutCase{"NoInputs", [] { return withByte(lut8(3, 3), 8, 0); },
                RuleReason::kLutChannelsOutOfRange},
        LutCase{"SixteenOutputs", [] { return withByte(lut8(3, 3), 9, 16); },
                RuleReason::kLutChannelsOutOfRange},
        LutCase{"OneGridPoint", [] { return withByte(lut16(3, 3), 10, 1); },
                RuleReason::kLutTooFewGridPoints},
        LutCase{"OneInputEntry", [] { return with16(lut16(3, 3), 48, 1); },
                RuleReason::kLutEntryCount},
        LutCase{"Lut16With4097OutputEntries",
                [] { return with16(lut16(3, 3), 50, 4097); },
                RuleReason::kLutEntryCount},
        LutCase{"Lut16OneByteShort", [] { return cut(lut16(3, 3), 1); },
                RuleReason::kLutOverrun},
        LutCase{"Lut8OneByteShort", [] { return cut(lut8(3, 3), 1); },
                RuleReason::kLutOverrun},
        // 15 inputs of 255 grid points: a colour table no tag can hold.
        LutCase{"HugeGrid",
                [] { return withByte(withByte(lut8(3, 3), 8, 15), 10, 255); },
                RuleReason::kLutOverrun},
        LutCase{"Lut8FiveInputs", [] { return lut8(5, 3); },
                RuleReason::kLutChannelsOverFour},
        LutCase{"Lut16FifteenOutputs", [] { return lut16(3, 15); },
                RuleReason::kLutChannelsOverFour},
        // Too short decides before too many channels: such a tag is not
        // whole, so the side falls back.
        LutCase{"Lut8FiveInputsShort", [] { return cut(lut8(5, 3), 1); },
                RuleReason::kLutOverrun}),
    [](const testing::TestParamInfo<LutCase> &row) {
      // The row's name becomes part of the test's name, so it must be unique in the table and hold
      // only letters, digits and underscores.
      return std::string(row.param.name);
    });

TEST(LutRule, LayoutOfAnAcceptedLut16) {
  // Four inputs and three outputs, so that swapping the two counts anywhere in the layout shows up
  // in the numbers below.
  const Bytes tag = lut16(4, 3);
  LutLayout l;
  // Stops the test on a refusal, because the layout is worth reading only for an accepted tag.
  ASSERT_EQ(CheckLutTag(tag.data(), uint32_t(tag.size()), &l),
            RuleReason::kAccepted);
  EXPECT_TRUE(l.lut16);
  EXPECT_EQ(l.inChannels, 4u);
  EXPECT_EQ(l.outChannels, 3u);
  EXPECT_EQ(l.gridPoints, 2u);
  // 52 bytes of fields, 4 x 256 two-byte input entries, 3 x 2^4 nodes.
  EXPECT_EQ(l.clutStart, 52u + 2 * 4 * 256);
  // clutCount counts values, not bytes: 48 here, which is why the next line doubles it.
  EXPECT_EQ(l.clutCount, 3u * 16);
  EXPECT_EQ(l.outTablesStart, l.clutStart + 2 * 48);
  // Traced through: the colour table starts at 52 + 2048 = 2100, the output tables at 2100 + 96 =
  // 2196, and their 1536 bytes end at 3732, exactly the end of the tag.
  EXPECT_EQ(l.outTablesStart + 2 * 3 * 256, tag.size());
}

// Only an accepted tag or one with more channels than a world holds decides
// a side; every other verdict sends it to its matrix/TRC tags.
TEST(LutRule, WhichVerdictsFallBack) {
  EXPECT_FALSE(LutTagFallsBack(RuleReason::kAccepted));
  EXPECT_FALSE(LutTagFallsBack(RuleReason::kLutChannelsOverFour));
  // The first two reasons concern finding the tag in the file rather than its contents, and they
  // fall back in the same way as a damaged table.
  for (RuleReason r :
       {RuleReason::kTagAbsent, RuleReason::kTagOutsideFile,
        RuleReason::kLutTooShort, RuleReason::kLutWrongType,
        RuleReason::kLutChannelsOutOfRange, RuleReason::kLutTooFewGridPoints,
        RuleReason::kLutEntryCount, RuleReason::kLutOverrun})
    EXPECT_TRUE(LutTagFallsBack(r)) << RuleText(r);
}

// The number of parameters is given apart from the function type, so a row can make them disagree:
// type 3 needs five, and Para3MissingAParameter gives it four.
Bytes paraWith(uint16_t type, int params) {
  return ParaTag(type, std::vector<double>(size_t(params), 0.5));
}

struct CurveCase {
  const char *name;
  std::function<Bytes()> tag;
  RuleReason expected;
};

class CurveRule : public testing::TestWithParam<CurveCase> {};

TEST_P(CurveRule, GivesTheReason) {
  const Bytes tag = GetParam().tag();
  CurveLayout layout;
  EXPECT_EQ(CheckCurveTag(tag.data(), uint32_t(tag.size()), &layout),
            GetParam().expected);
}

// A curv tag has 12 bytes of fields and two bytes per entry. An empty one stands for the identity,
// so zero entries must be accepted, while 11 bytes are refused before any entry is counted.
INSTANTIATE_TEST_SUITE_P(
    Tags, CurveRule,
    testing::Values(
        CurveCase{"Identity", [] { return CurvTag({}); },
                  RuleReason::kAccepted},
        CurveCase{"Gamma", [] { return GammaTag(2.2); }, RuleReason::kAccepted},
        CurveCase{"ThreeEntries",
                  [] {
                    return CurvTag({0, 9, 65535});
                  },
                  RuleReason::kAccepted},
        CurveCase{"ShorterThanFields", [] { return cut(CurvTag({}), 1); },
                  RuleReason::kCurveTooShort},
        CurveCase{"EntryPastTheEnd",
                  [] {
                    // Three entries need 12 + 6 = 18 bytes and 17 are left, so the last entry is
                    // only half there.
                    return cut(CurvTag({0, 9, 7}), 1);
                  },
                  RuleReason::kCurveOverrun},
        // A count of 2^31 entries must not wrap the size check.
        CurveCase{"HugeCount",
                  [] {
                    Bytes b = CurvTag({1, 2});
                    // Offset 8 holds the entry count. In 32 bits, 2 x 2^31 wraps to 0, and the 12
                    // bytes then required would fit in this 16-byte tag, letting the count
                    // through.
                    WriteBE32At(b, 8, 0x80000000u);
                    return b;
                  },
                  RuleReason::kCurveOverrun},
        CurveCase{"Para0", [] { return paraWith(0, 1); },
                  RuleReason::kAccepted},
        CurveCase{"Para4", [] { return paraWith(4, 7); },
                  RuleReason::kAccepted},
        CurveCase{"Para3MissingAParameter", [] { return paraWith(3, 4); },
                  RuleReason::kCurveTooShort},
        CurveCase{"Para5", [] { return paraWith(5, 7); },
                  RuleReason::kCurveFunctionType},
        CurveCase{"OtherType", [] { return withByte(CurvTag({}), 0, 's'); },
                  RuleReason::kCurveWrongType}),
    [](const testing::TestParamInfo<CurveCase> &row) {
      return std::string(row.param.name);
    });

TEST(CurveRule, LayoutOfCurvAndPara) {
  // One layout serves both checks, so the second must overwrite what the first left, above all the
  // parametric flag.
  CurveLayout l;
  const Bytes curv = CurvTag({1, 2, 3, 4});
  ASSERT_EQ(CheckCurveTag(curv.data(), uint32_t(curv.size()), &l),
            RuleReason::kAccepted);
  EXPECT_FALSE(l.parametric);
  EXPECT_EQ(l.count, 4u);
  // Function type 2 takes four parameters. The type and the count differ, so mixing up the two
  // fields can't pass.
  const Bytes para = paraWith(2, 4);
  ASSERT_EQ(CheckCurveTag(para.data(), uint32_t(para.size()), &l),
            RuleReason::kAccepted);
  EXPECT_TRUE(l.parametric);
  EXPECT_EQ(l.functionType, 2);
  EXPECT_EQ(l.paramCount, 4);
}

TEST(ColorantRule, NeedsItsThreeNumbers) {
  // The check is given just the size: 8 bytes of type and reserved field plus three 4-byte numbers
  // make 20, so 19 is the largest size refused.
  EXPECT_EQ(CheckColorantTag(uint32_t(XyzTag(1, 1, 1).size())),
            RuleReason::kAccepted);
  EXPECT_EQ(CheckColorantTag(19), RuleReason::kColorantTooShort);
  EXPECT_EQ(CheckColorantTag(0), RuleReason::kColorantTooShort);
}

struct PlaceCase {
  uint32_t offset, size;
  uint64_t fileSize;
  RuleReason expected;
};

TEST(TagPlaceRule, TheTagMustLieInTheFile) {
  // In the first row 132 + 20 = 152 ends exactly at the end of the file, and one byte more is
  // outside. An empty tag is refused even where its offset is in range. In the wrapping row the
  // true end is 0x100000010, which 32 bits would cut to 0x10, well inside the file.
  const PlaceCase cases[] = {
      {132, 20, 152, RuleReason::kAccepted},
      {132, 21, 152, RuleReason::kTagOutsideFile},
      {132, 0, 152, RuleReason::kTagOutsideFile},
      {0, 153, 152, RuleReason::kTagOutsideFile},
      // 32-bit offset plus size must not wrap to a small number.
      {0xFFFFFFF0u, 0x20, 0x1000, RuleReason::kTagOutsideFile},
      // Beyond 4 GiB the file may hold it.
      {0xFFFFFFF0u, 0x20, uint64_t{1} << 33, RuleReason::kAccepted},
  };
  for (const PlaceCase &c : cases)
    EXPECT_EQ(CheckTagPlace(c.offset, c.size, c.fileSize), c.expected)
        << c.offset << " + " << c.size << " in " << c.fileSize;
}

struct ShapeCase {
  ProfileSide side;
  bool table;
  uint32_t in, out, grid;
  RuleReason expected;
};

TEST(SideShapeRule, ChannelsAndGridAWorldHolds) {
  const auto src = ProfileSide::kSource;
  const auto dst = ProfileSide::kDestination;
  // A source table takes 3 or 4 channels to 3, a destination table 3 to 3 or 4, and both need 2 to
  // 255 grid points. A matrix side is 3 to 3 in either direction. Each refused row breaks one of
  // these rules, so the table doesn't fix which reason wins when several apply.
  const ShapeCase cases[] = {
      {src, true, 3, 3, 33, RuleReason::kAccepted},
      {src, true, 4, 3, 17, RuleReason::kAccepted},
      {src, true, 3, 4, 17, RuleReason::kSourceChannels},
      {src, true, 2, 3, 17, RuleReason::kSourceChannels},
      {src, true, 1, 1, 17, RuleReason::kSourceChannels},
      {dst, true, 3, 3, 2, RuleReason::kAccepted},
      {dst, true, 3, 4, 255, RuleReason::kAccepted},
      {dst, true, 4, 3, 17, RuleReason::kDestinationChannels},
      {dst, true, 3, 2, 17, RuleReason::kDestinationChannels},
      {src, true, 3, 3, 1, RuleReason::kGridSize},
      {dst, true, 3, 3, 256, RuleReason::kGridSize},
      {src, false, 3, 3, 17, RuleReason::kAccepted},
      {dst, false, 3, 3, 17, RuleReason::kAccepted},
      {src, false, 4, 3, 17, RuleReason::kMatrixChannels},
      {dst, false, 3, 4, 17, RuleReason::kMatrixChannels},
  };
  for (const ShapeCase &c : cases)
    EXPECT_EQ(CheckSideShape(c.side, c.table, c.in, c.out, c.grid), c.expected)
        << (c.side == src ? "source " : "destination ")
        << (c.table ? "table " : "matrix ") << c.in << " to " << c.out
        << ", grid " << c.grid;
}

TEST(HeaderRule, ColourAndConnectionSpaces) {
  // Each refused row has one bad space beside a good one, so its reason is unambiguous. XYZ is
  // good as a connection space but not as a colour space, and RGB the other way round.
  const struct {
    const char *space, *pcs;
    RuleReason expected;
  } cases[] = {
      {"RGB ", "XYZ ", RuleReason::kAccepted},
      {"CMYK", "Lab ", RuleReason::kAccepted},
      {"Lab ", "Lab ", RuleReason::kAccepted},
      {"GRAY", "XYZ ", RuleReason::kColorSpace},
      {"XYZ ", "XYZ ", RuleReason::kColorSpace},
      {"RGB ", "RGB ", RuleReason::kConnectionSpace},
      {"CMYK", "\0\0\0\0", RuleReason::kConnectionSpace},
  };
  for (const auto &c : cases) {
    // Packs the four characters with the first in the highest byte, as signatures are stored in a
    // profile. The cast to uint8_t keeps a character above 127 from being sign-extended over the
    // other bytes.
    const uint32_t space = uint32_t(uint8_t(c.space[0])) << 24 |
                           uint32_t(uint8_t(c.space[1])) << 16 |
                           uint32_t(uint8_t(c.space[2])) << 8 |
                           uint32_t(uint8_t(c.space[3]));
    const uint32_t pcs =
        uint32_t(uint8_t(c.pcs[0])) << 24 | uint32_t(uint8_t(c.pcs[1])) << 16 |
        uint32_t(uint8_t(c.pcs[2])) << 8 | uint32_t(uint8_t(c.pcs[3]));
    EXPECT_EQ(CheckHeaderSpaces(space, pcs), c.expected)
        << c.space << " / " << c.pcs;
  }
}

// The ICC intent numbers: 0 perceptual, 1 relative colorimetric, 2
// saturation, 3 absolute colorimetric, which has no tags of its own.
TEST(IntentRule, TagOfEachIntent) {
  // Indexed by intent, so the last entry repeats the second: absolute colorimetric shares the
  // relative colorimetric tag in both directions.
  const char *a2b[kIntentCount] = {"A2B0", "A2B1", "A2B2", "A2B1"};
  const char *b2a[kIntentCount] = {"B2A0", "B2A1", "B2A2", "B2A1"};
  for (int intent = 0; intent < kIntentCount; ++intent) {
    const auto sig = [](const char *s) {
      return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
             uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
    };
    EXPECT_EQ(IntentTagSig(ProfileSide::kSource, intent), sig(a2b[intent]));
    EXPECT_EQ(IntentTagSig(ProfileSide::kDestination, intent),
              sig(b2a[intent]));
  }
  // The index is the channel: 0 red, 1 green, 2 blue. These signatures locate the matrix columns
  // and the tone curves.
  EXPECT_EQ(ColorantTagSig(0), IccSig("rXYZ"));
  EXPECT_EQ(ColorantTagSig(2), IccSig("bXYZ"));
  EXPECT_EQ(CurveTagSig(1), IccSig("gTRC"));
}

TEST(MatrixRule, DestinationMatrixMustInvertWithoutPivoting) {
  const double nan = std::nan("");
  // Matrices are in row order with one colorant per column. In the second, eliminating with the
  // first pivot leaves 0.2 - 0.5 x 0.4 = 0 as the second pivot, so it fails one step later than
  // the third matrix does.
  const struct {
    double m[9];
    RuleReason expected;
  } cases[] = {
      // sRGB colorants, D50.
      {{0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786, 0.0606169,
        0.0139322, 0.0971045, 0.7141733},
       RuleReason::kAccepted},
      // Red and green the same colorant.
      {{0.4, 0.4, 0.1, 0.2, 0.2, 0.1, 0.01, 0.01, 0.7},
       RuleReason::kSingularMatrix},
      // Invertible, but the first pivot is 0 and rows are not swapped.
      {{0, 1, 0, 1, 0, 0, 0, 0, 1}, RuleReason::kSingularMatrix},
      {{nan, 0, 0, 0, 1, 0, 0, 0, 1}, RuleReason::kSingularMatrix},
  };
  for (const auto &c : cases) {
    // The check works on a copy, so the original can be compared with it afterwards. NaN never
    // equals itself, hence the separate isnan test in that comparison.
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = c.m[i];
    EXPECT_EQ(CheckDestinationMatrix(m), c.expected) << c.m[0] << " " << c.m[1];
    for (int i = 0; i < 9; ++i)
      EXPECT_TRUE(m[i] == c.m[i] || (std::isnan(m[i]) && std::isnan(c.m[i])))
          << "the matrix is left as it was";
  }
}

// A precise side reads the intent's own tag (absolute colorimetric the
// relative one), else the 0 tag; with neither, matrix/TRC (-1).
TEST(IntentRule, PreciseTagFallsBackToTheZeroTag) {
  // The present flags are indexed by tag number. In the fourth row just tag 1 exists: intents 1
  // and 3 use it, but 0 and 2 give -1, because the fallback goes to tag 0 and to no other.
  const struct {
    bool present[kIntentTagCount];
    int expected[kIntentCount];  // for intents 0 to 3
  } cases[] = {
      {{true, true, true}, {0, 1, 2, 1}},
      {{true, false, false}, {0, 0, 0, 0}},
      {{true, false, true}, {0, 0, 2, 0}},
      {{false, true, false}, {-1, 1, -1, 1}},
      {{false, false, false}, {-1, -1, -1, -1}},
  };
  for (const auto &c : cases)
    for (int intent = 0; intent < kIntentCount; ++intent)
      EXPECT_EQ(PreciseTagIndex(c.present, intent), c.expected[intent])
          << "intent " << intent << ", tags " << c.present[0] << c.present[1]
          << c.present[2];
}

// A precise destination inverts its colorant matrix through the cofactors:
// a zero first pivot is no obstacle, a zero or undefined determinant is.
TEST(MatrixRule, PreciseDestinationMatrixInvertsThroughTheCofactors) {
  const double nan = std::nan("");
  const struct {
    // The second matrix swaps two axes. Its determinant is -1, so it is accepted here although the
    // elimination rule above refuses it.
    double m[9];
    RuleReason expected;
  } cases[] = {
      {{0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786, 0.0606169,
        0.0139322, 0.0971045, 0.7141733},
       RuleReason::kAccepted},
      {{0, 1, 0, 1, 0, 0, 0, 0, 1}, RuleReason::kAccepted},
      {{0.4, 0.4, 0.1, 0.2, 0.2, 0.1, 0.01, 0.01, 0.7},
       RuleReason::kSingularMatrix},
      {{nan, 0, 0, 0, 1, 0, 0, 0, 1}, RuleReason::kSingularMatrix},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CheckPreciseDestinationMatrix(c.m), c.expected) << c.m[0];
    double inverse[9];
    // A matrix without an inverse has no product to check, so its row ends with the verdict above.
    if (!InvertMatrix3ByCofactors(c.m, inverse)) continue;
    // The product with the inverse is the identity.
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        double sum = 0;
        // Row r of the matrix times column k of the inverse. A transposed cofactor or a wrong sign
        // would show here, even with the right determinant.
        for (int j = 0; j < 3; ++j) sum += c.m[3 * r + j] * inverse[3 * j + k];
        EXPECT_NEAR(sum, r == k ? 1.0 : 0.0, 1e-12) << r << " " << k;
      }
  }
}

TEST(ConnectionRule, AnXYZTableMeetsOnlyAnXYZTable) {
  const uint32_t xyz = IccSig("XYZ "), lab = IccSig("Lab ");
  // What counts is the space each side really speaks: the header's for a table, Lab for a
  // matrix/TRC side. So an XYZ source table fails against a matrix side whose header also says
  // XYZ, and the reason names the side that holds the XYZ table.
  const struct {
    bool sourceTable;
    uint32_t sourceSpace;
    bool destinationTable;
    uint32_t destinationSpace;
    RuleReason expected;
  } cases[] = {
      {true, xyz, true, xyz, RuleReason::kAccepted},
      {true, lab, true, lab, RuleReason::kAccepted},
      // A matrix/TRC side speaks Lab whatever its header says.
      {false, xyz, false, xyz, RuleReason::kAccepted},
      {false, xyz, true, lab, RuleReason::kAccepted},
      {true, xyz, true, lab, RuleReason::kXYZSourceMeetsLab},
      {true, xyz, false, xyz, RuleReason::kXYZSourceMeetsLab},
      {true, lab, true, xyz, RuleReason::kXYZDestinationMeetsLab},
      {false, xyz, true, xyz, RuleReason::kXYZDestinationMeetsLab},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CheckConnection(c.sourceTable, c.sourceSpace, c.destinationTable,
                              c.destinationSpace),
              c.expected)
        << c.sourceTable << c.destinationTable;
}

// Each reason has its own words for the tool to print.
TEST(RuleText, EveryReasonHasItsOwnText) {
  std::set<std::string> texts;
  // The loop walks the enumeration from 0 to this value. A reason added after it is not visited
  // unless this bound moves too, and a gap in the numbering would be tested as if it were a
  // reason.
  const int last = int(RuleReason::kLutABPrecision);
  for (int r = 0; r <= last; ++r) {
    const std::string text = RuleText(RuleReason(r));
    EXPECT_FALSE(text.empty()) << r;
    // insert reports false in second when the text is already in the set, which catches a text
    // copied from another reason and left unchanged.
    EXPECT_TRUE(texts.insert(text).second) << "repeated: " << text;
  }
}

}  // namespace
