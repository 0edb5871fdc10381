// Matrix/TRC profiles: curve tags ("curv" and "para") to 8-bit and 16-bit
// tables, the inversion of destination curves, and the two readers on
// profiles built for each case.
#include "specified/matrix_trc.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/memory.h"
#include "profile/icc_format.h"
#include "support/icc_writer.h"

namespace {

struct Tables {
  std::vector<uint8_t> t8 = std::vector<uint8_t>(256, 0xA5);
  std::vector<int32_t> t16 = std::vector<int32_t>(kCurve16Entries, -7);
};

// Converts with both functions and checks that their 8-bit tables agree.
Tables convert(const Bytes &tag) {
  Tables t;
  std::vector<uint8_t> only8(256, 0x5A);
  EXPECT_EQ(CurveToTable8(tag.data(), uint32_t(tag.size()), only8.data()), 0);
  EXPECT_EQ(CurveToTables8And16(tag.data(), uint32_t(tag.size()), t.t8.data(),
                                t.t16.data()),
            0);
  EXPECT_EQ(only8, t.t8);
  return t;
}

using Points = std::vector<std::pair<int, int>>;  // {input, table entry}

struct CurveCase {
  const char *name;
  Bytes tag;
  Points table8;   // empty: the 8-bit identity
  Points table16;  // empty: the 16-bit identity
};

class CurveTables : public testing::TestWithParam<CurveCase> {};

TEST_P(CurveTables, GiveTheWorkedEntries) {
  const CurveCase &c = GetParam();
  const Tables t = convert(c.tag);
  if (c.table8.empty()) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t.t8[size_t(i)], i) << i;
  }
  for (auto [i, v] : c.table8) EXPECT_EQ(t.t8[size_t(i)], v) << "8-bit " << i;
  if (c.table16.empty()) {
    for (int i = 0; i < kCurve16Entries; ++i)
      ASSERT_EQ(t.t16[size_t(i)], i) << i;
  }
  for (auto [i, v] : c.table16)
    EXPECT_EQ(t.t16[size_t(i)], v) << "16-bit " << i;
}

const Points kHalfLine16 = {{0, 0}, {1, 0}, {2, 1}, {65535, 32768}};

INSTANTIATE_TEST_SUITE_P(
    Curves, CurveTables,
    testing::Values(
        CurveCase{"Identity", CurvTag({}), {}, {}},
        CurveCase{"GammaOne", CurvTag({0x0100}), {}, {}},
        CurveCase{"Gamma0x0233",
                  CurvTag({0x0233}),
                  {{0, 0}, {64, 12}, {128, 56}, {255, 255}},
                  {{0, 0},
                   {1, 0},
                   {255, 0},
                   {32768, 14271},
                   {65534, 65533},
                   {65535, 65535}}},
        CurveCase{"LineIdentity", CurvTag({0, 65535}), {}, {}},
        CurveCase{"LineHalf",
                  CurvTag({0, 32768}),
                  {{0, 0}, {128, 64}, {255, 127}},
                  kHalfLine16},
        // Only the difference of the two entries counts.
        CurveCase{"LineOffset",
                  CurvTag({32767, 65535}),
                  {{0, 0}, {128, 64}, {255, 127}},
                  kHalfLine16},
        // Descending lines stay at 0 in both tables.
        CurveCase{"LineDescending",
                  CurvTag({65535, 0}),
                  {{0, 0}, {1, 0}, {128, 0}, {255, 0}},
                  {{0, 0}, {1, 0}, {40000, 0}, {65535, 0}}},
        CurveCase{"LineDescendingSmall",
                  CurvTag({40000, 1000}),
                  {{0, 0}, {255, 0}},
                  {{0, 0}, {65535, 0}}},
        CurveCase{"ThreePointIdentity", CurvTag({0, 32768, 65535}), {}, {}},
        CurveCase{
            "FourPointIdentity", CurvTag({0, 21845, 43690, 65535}), {}, {}},
        CurveCase{
            "ThreePointKnee",
            CurvTag({0, 65535, 65535}),
            {{0, 0}, {1, 2}, {64, 128}, {127, 254}, {128, 255}, {255, 255}},
            {{0, 0},
             {1, 2},
             {16384, 32768},
             {32767, 65534},
             {32768, 65535},
             {65535, 65535}}}),
    [](const testing::TestParamInfo<CurveCase> &row) {
      return std::string(row.param.name);
    });

// More than 32768 entries: the segment index must not wrap at 16 bits.
TEST(CurveTables, LongCurveUsesEveryEntry) {
  std::vector<uint16_t> e;
  const int n = 40000;
  for (int j = 0; j < n; ++j)
    e.push_back(uint16_t(std::lround(j * 65535.0 / (n - 1))));
  const Tables t = convert(CurvTag(e));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t.t8[size_t(i)], i) << i;
  EXPECT_EQ(t.t16[0], 0);
  EXPECT_EQ(t.t16[65535], 65535);
  for (int i = 0; i < kCurve16Entries; ++i)
    ASSERT_NEAR(t.t16[size_t(i)], i, 1) << i;
}

// s15Fixed16 as the writer stores it.
double quantized(double v) {
  return double(std::lround(v * 65536.0)) / 65536.0;
}

struct ParaCase {
  const char *name;
  uint16_t type;
  std::vector<double> params;
};

class ParaAgainstLcms : public testing::TestWithParam<ParaCase> {};

// Little CMS numbers the ICC function types from 1.
TEST_P(ParaAgainstLcms, WithinOneLevel) {
  const ParaCase &c = GetParam();
  const Tables t = convert(ParaTag(c.type, c.params));
  std::vector<double> p;
  for (double v : c.params) p.push_back(quantized(v));
  p.resize(10, 0.0);
  cmsToneCurve *curve =
      cmsBuildParametricToneCurve(nullptr, c.type + 1, p.data());
  ASSERT_NE(curve, nullptr);
  for (int i = 0; i < 256; ++i) {
    double y = cmsEvalToneCurveFloat(curve, float(i / 255.0)) * 255.0;
    EXPECT_NEAR(t.t8[size_t(i)], std::min(255.0, std::max(0.0, y)), 1.0) << i;
  }
  for (int i = 0; i < kCurve16Entries; i += 7) {
    double y = cmsEvalToneCurveFloat(curve, float(i / 65535.0)) * 65535.0;
    EXPECT_NEAR(t.t16[size_t(i)], std::min(65535.0, std::max(0.0, y)), 1.0)
        << i;
  }
  cmsFreeToneCurve(curve);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ParaAgainstLcms,
    testing::Values(
        ParaCase{"Gamma", 0, {2.2}}, ParaCase{"Cie122", 1, {2.4, 1.2, -0.1}},
        ParaCase{"Iec61966_3", 2, {1.8, 0.9, 0.05, 0.1}},
        ParaCase{
            "Srgb", 3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}},
        ParaCase{"Full", 4, {2.2, 0.95, 0.05, 0.5, 0.1, 0.02, 0.01}}),
    [](const testing::TestParamInfo<ParaCase> &row) {
      return std::string(row.param.name);
    });

// Clamping and the power's domain, on values worked by hand.
TEST(ParaCurve, ClampsAndNegativeBases) {
  // Y = X + 0.5: above 1 from X = 0.5 on; 0.5 x 255 = 127.5 rounds up.
  Tables t = convert(ParaTag(2, {1.0, 1.0, 0.0, 0.5}));
  EXPECT_EQ(t.t8[0], 128);
  EXPECT_EQ(t.t8[128], 255);
  EXPECT_EQ(t.t8[255], 255);
  EXPECT_EQ(t.t16[0], 32768);
  EXPECT_EQ(t.t16[65535], 65535);

  // Linear part X - 0.6 below d = 0.5 is negative: 0.
  t = convert(ParaTag(4, {1.0, 1.0, 0.0, 1.0, 0.5, 0.0, -0.6}));
  EXPECT_EQ(t.t8[0], 0);
  EXPECT_EQ(t.t8[127], 0);
  EXPECT_EQ(t.t8[128], 128);
  EXPECT_EQ(t.t8[255], 255);

  // (X - 0.5)^2 for X >= d = 0: the base is negative below 0.5, which must
  // give 0 (squaring it would give up to 0.25).
  t = convert(ParaTag(3, {2.0, 1.0, -0.5, 0.0, 0.0}));
  EXPECT_EQ(t.t8[0], 0);
  EXPECT_EQ(t.t8[127], 0);
  EXPECT_EQ(t.t16[30000], 0);
  EXPECT_EQ(t.t8[255], 64);        // 0.25 x 255 = 63.75
  EXPECT_EQ(t.t16[65535], 16384);  // 0.25 x 65535 = 16383.75

  // a = b = 0: the domain bound -b/a is not a number; no input is in it.
  t = convert(ParaTag(1, {1.0, 0.0, 0.0}));
  EXPECT_EQ(t.t8[0], 0);
  EXPECT_EQ(t.t8[255], 0);
  EXPECT_EQ(t.t16[65535], 0);

  // A negative exponent: 0^g is infinite and every X^g is at least 1.
  t = convert(ParaTag(0, {-1.0}));
  EXPECT_EQ(t.t8[0], 255);
  EXPECT_EQ(t.t8[100], 255);
  EXPECT_EQ(t.t16[0], 65535);
}

struct BadCurveCase {
  const char *name;
  std::function<Bytes()> tag;
};

class MalformedCurve : public testing::TestWithParam<BadCurveCase> {};

// Each tag sits in a buffer of exactly its size: a read past it shows under
// the address sanitizer.
TEST_P(MalformedCurve, IsRefused) {
  const Bytes tag = GetParam().tag();
  Tables t;
  EXPECT_EQ(CurveToTable8(tag.data(), uint32_t(tag.size()), t.t8.data()), -1);
  EXPECT_EQ(CurveToTables8And16(tag.data(), uint32_t(tag.size()), t.t8.data(),
                                t.t16.data()),
            -1);
}

Bytes shortened(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

Bytes withCount(Bytes b, uint32_t n) {
  WriteBE32At(b, 8, n);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Tags, MalformedCurve,
    testing::Values(
        BadCurveCase{"EntriesPastTheEnd",
                     [] {
                       return shortened(CurvTag({0, 100, 200}), 1);
                     }},
        BadCurveCase{"GammaPastTheEnd",
                     [] { return shortened(CurvTag({0x0100}), 2); }},
        // 12 + 2n wraps to 10 in 32 bits.
        BadCurveCase{"CountThatWraps",
                     [] {
                       return withCount(CurvTag({1, 2}), 0xFFFFFFFFu);
                     }},
        BadCurveCase{"ShorterThanItsHeader",
                     [] { return shortened(CurvTag({}), 1); }},
        BadCurveCase{"OtherType",
                     [] {
                       Bytes b = CurvTag({0, 65535});
                       WriteBE32At(b, 0, IccSig("sf32"));
                       return b;
                     }},
        BadCurveCase{"ColorantTag", [] { return XyzTag(1, 1, 1); }},
        BadCurveCase{"ParaTypeFive",
                     [] {
                       return ParaTag(5, {1, 1, 1, 1, 1, 1, 1});
                     }},
        BadCurveCase{"ParaParamsMissing",
                     [] {
                       return ParaTag(3, {2.4, 1, 0, 1});
                     }},
        BadCurveCase{"ParaLastParamCut",
                     [] {
                       return shortened(ParaTag(4, {1, 1, 0, 1, 0, 0, 0}), 1);
                     }},
        BadCurveCase{"ParaWithoutParams", [] { return ParaTag(0, {}); }}),
    [](const testing::TestParamInfo<BadCurveCase> &row) {
      return std::string(row.param.name);
    });

TEST(S15Fixed16At, SignedSixteenDotSixteen) {
  const std::pair<uint32_t, double> rows[] = {
      {0x00010000u, 1.0},
      {0x00008000u, 0.5},
      {0xFFFF0000u, -1.0},
      {0xFFFFFFFFu, -1.0 / 65536.0},
      {0x80000000u, -32768.0},
      {0x7FFFFFFFu, 32767.0 + 65535.0 / 65536.0},
      {0x0000F6D6u, 63190 / 65536.0}};
  for (auto [raw, value] : rows) {
    const uint8_t bytes[4] = {uint8_t(raw >> 24), uint8_t(raw >> 16),
                              uint8_t(raw >> 8), uint8_t(raw)};
    EXPECT_EQ(S15Fixed16At(bytes), value) << raw;
  }
}

// Three tables in one call, each inverted on its own.
struct InverseCase {
  const char *name;
  std::function<int(int)> curve;    // T[j]
  std::function<int(int)> inverse;  // expected entry at level v
};

class Invert : public testing::TestWithParam<InverseCase> {};

TEST_P(Invert, GivesTheLargestInputOrTheNearestReachedLevel) {
  const InverseCase &c = GetParam();
  std::vector<uint8_t> tables(768);
  for (int j = 0; j < 256; ++j) {
    tables[size_t(j)] = uint8_t(j);
    tables[size_t(256 + j)] = uint8_t(c.curve(j));
    tables[size_t(512 + j)] = uint8_t(255 - j);
  }
  InvertCurveTables(tables.data());
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(tables[size_t(v)], v) << "identity, level " << v;
    EXPECT_EQ(tables[size_t(256 + v)], c.inverse(v)) << "level " << v;
    EXPECT_EQ(tables[size_t(512 + v)], 255 - v) << "reversed, level " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, Invert,
    testing::Values(
        InverseCase{"Identity", [](int j) { return j; },
                    [](int v) { return v; }},
        // Odd levels are runs of one and take their upper neighbour; 255 is
        // reached by every input from 128 and maps to the largest.
        InverseCase{"Doubling", [](int j) { return std::min(255, 2 * j); },
                    [](int v) { return v == 255 ? 255 : (v + 1) / 2; }},
        InverseCase{"Halving", [](int j) { return j / 2; },
                    [](int v) { return v <= 127 ? 2 * v + 1 : 255; }},
        InverseCase{"Offset", [](int j) { return std::max(0, j - 10); },
                    [](int v) {
                      return v == 0 ? 10 : v <= 245 ? v + 10 : 255;
                    }},
        // Two levels reached: 100 (by 0..127) and 103 (by 128..255). Level 0
        // takes its default 0; the run 1..99 splits 49 / 50, the run 101..102
        // 1 / 1, and the run 104..254 takes 255 from both sides.
        InverseCase{"TwoLevels", [](int j) { return j < 128 ? 100 : 103; },
                    [](int v) {
                      if (v == 0) return 0;
                      if (v <= 49) return 0;
                      if (v <= 101) return 127;
                      return 255;
                    }}),
    [](const testing::TestParamInfo<InverseCase> &row) {
      return std::string(row.param.name);
    });

// Matrix columns from three distinct colorants, and one distinct curve per
// channel, so that every slot shows where it came from.
std::vector<IccTag> sixTags() {
  return {{IccSig("rXYZ"), XyzTag(1.0, 0.5, -1.0)},
          {IccSig("gXYZ"), XyzTag(0.25, 0.125, 2.0)},
          {IccSig("bXYZ"), XyzTag(-0.5, 0.75, 0.0625)},
          {IccSig("rTRC"), CurvTag({})},
          {IccSig("gTRC"), CurvTag({0x0233})},
          {IccSig("bTRC"), CurvTag({0, 32768})}};
}

const double kExpectedMatrix[9] = {1.0,  0.25, -0.5, 0.5,   0.125,
                                   0.75, -1.0, 2.0,  0.0625};

class Readers : public testing::Test {
 protected:
  void SetUp() override {
    MemFailNthAllocation(0);
    liveBefore_ = MemLiveBlockCount();
  }
  void TearDown() override {
    MemFailNthAllocation(0);
    EXPECT_EQ(MemLiveBlockCount(), liveBefore_) << "a block was left behind";
  }
  // Both readers on one file; the results of the source reader are kept.
  std::pair<int, int> readBoth(const std::vector<IccTag> &tags,
                               const Bytes *raw = nullptr) {
    const Bytes file = raw ? *raw : BuildProfile(IccHeaderFields{}, tags);
    ScopedProfile profile(WriteTempFile(file, "mtrc"));
    EXPECT_TRUE(profile.ok());
    const int a2b = ReadA2BMatrixTRC(profile.ref(), matrix_, curves_.data(),
                                     curves16_.data());
    double matrixB[9];
    std::vector<uint8_t> curvesB(768);
    const int b2a = ReadB2AMatrixTRC(profile.ref(), matrixB, curvesB.data());
    if (a2b == 0 && b2a == 0) {
      for (int k = 0; k < 9; ++k) EXPECT_EQ(matrixB[k], matrix_[k]);
      EXPECT_EQ(curvesB, curves_);
    }
    return {a2b, b2a};
  }
  double matrix_[9] = {};
  std::vector<uint8_t> curves_ = std::vector<uint8_t>(768);
  std::vector<int32_t> curves16_ = std::vector<int32_t>(3 * kCurve16Entries);
  long liveBefore_ = 0;
};

TEST_F(Readers, ColumnsAndCurvesInTheirSlots) {
  ASSERT_EQ(readBoth(sixTags()), std::make_pair(0, 0));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(matrix_[k], kExpectedMatrix[k]) << k;
  // Red: identity; green: gamma 0x0233; blue: the half line.
  EXPECT_EQ(curves_[200], 200);
  EXPECT_EQ(curves_[256 + 64], 12);
  EXPECT_EQ(curves_[256 + 128], 56);
  EXPECT_EQ(curves_[512 + 128], 64);
  EXPECT_EQ(curves_[512 + 255], 127);
  EXPECT_EQ(curves16_[40000], 40000);
  EXPECT_EQ(curves16_[kCurve16Entries + 32768], 14271);
  EXPECT_EQ(curves16_[2 * kCurve16Entries + 65535], 32768);
}

TEST_F(Readers, EveryOneOfTheSixTagsIsNeeded) {
  for (size_t missing = 0; missing < 6; ++missing) {
    std::vector<IccTag> tags = sixTags();
    SCOPED_TRACE(missing);
    tags.erase(tags.begin() + long(missing));
    EXPECT_EQ(readBoth(tags), std::make_pair(-1, -1));
  }
}

TEST_F(Readers, MalformedTagsAreRefused) {
  for (size_t which = 0; which < 6; ++which) {
    SCOPED_TRACE(which);
    std::vector<IccTag> tags = sixTags();
    if (which < 3) {
      tags[which].data.resize(19);  // a colorant tag needs 20 bytes
    } else {
      tags[which].data = withCount(tags[which].data, 3);  // entries past end
    }
    EXPECT_EQ(readBoth(tags), std::make_pair(-1, -1));
  }
}

// A curve tag whose declared size the file cannot hold is refused before a
// copy is allocated.
TEST_F(Readers, CurveTagLargerThanTheFileIsNotAllocated) {
  const size_t rTrcEntry = 132 + 12 * 3;
  Bytes file = BuildProfile(IccHeaderFields{}, sixTags());
  const uint32_t offset = ReadBE32At(file, rTrcEntry + 4);
  for (uint32_t size : {0xFFFFFFF0u, uint32_t(file.size()) + 1,
                        uint32_t(file.size()) - offset + 1}) {
    SCOPED_TRACE(size);
    Bytes damaged = file;
    WriteBE32At(damaged, rTrcEntry + 8, size);
    MemFailNthAllocation(0);
    EXPECT_EQ(readBoth({}, &damaged), std::make_pair(-1, -1));
    EXPECT_EQ(MemAllocationCount(), 0);
  }
}

TEST_F(Readers, FailedCopyAllocationFailsTheReader) {
  const Bytes file = BuildProfile(IccHeaderFields{}, sixTags());
  ScopedProfile profile(WriteTempFile(file, "allocfail"));
  ASSERT_TRUE(profile.ok());
  for (long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    MemFailNthAllocation(n);
    EXPECT_EQ(ReadA2BMatrixTRC(profile.ref(), matrix_, curves_.data(),
                               curves16_.data()),
              -1);
    MemFailNthAllocation(n);
    EXPECT_EQ(ReadB2AMatrixTRC(profile.ref(), matrix_, curves_.data()), -1);
  }
}

}  // namespace
