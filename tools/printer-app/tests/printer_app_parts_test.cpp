// The printer application's own parts: its profile table files, the choice
// of a row by the four qualifiers an IPP job gives, the shipped tables, and
// the line pipe between PAPPL's thread and the matching.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "line_pipe.h"
#include "printer_models.h"
#include "profile_table.h"

namespace printerapp {
namespace {

using tcmprint::ChooseProfileEntry;
using tcmprint::ProfileEntry;
using tcmprint::Qualifiers;

struct TableCase {
  const char *name;
  const char *text;
  std::vector<std::pair<std::string, std::string>> rows;  // selector, file
  bool ok;
};

void PrintTo(const TableCase &c, std::ostream *os) { *os << c.name; }

class TableParseTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableParseTest, ReadsRows) {
  const TableCase &c = GetParam();
  std::vector<ProfileEntry> rows;
  std::string error;
  EXPECT_EQ(ParseProfileTable(c.text, "t.profiles", &rows, &error), c.ok)
      << error;
  if (!c.ok) {
    EXPECT_EQ(error.rfind("t.profiles", 0), 0u) << error;
    return;
  }
  ASSERT_EQ(rows.size(), c.rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].selector, c.rows[i].first) << i;
    EXPECT_EQ(rows[i].file, c.rows[i].second) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableParseTest,
    ::testing::Values(
        TableCase{
            "rowsAndComments",
            "# a table\n\ncolor.photographic-glossy  a.icc  # glossy\n"
            "  monochrome\tb.icc\n",
            {{"color.photographic-glossy", "a.icc"}, {"monochrome", "b.icc"}},
            true},
        // "*" is any value: the shared table's empty qualifier.
        TableCase{"starsAreAny",
                  "*.stationery.*.high /abs/c.icc\n* d.icc\n",
                  {{".stationery..high", "/abs/c.icc"}, {"", "d.icc"}},
                  true},
        TableCase{"noFile", "color.stationery\n", {}, false},
        TableCase{"threeFields", "color a.icc b.icc\n", {}, false},
        TableCase{"empty", "# nothing\n\n", {}, false}),
    [](const auto &p) { return std::string(p.param.name); });

struct ChoiceCase {
  const char *name;
  Qualifiers page;  // colour mode, media type, resolution, quality
  int expected;
};

void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

const char *const kTable =
    "color.photographic-glossy          glossy.icc\n"       // 0
    "color.photographic-glossy.*.high   glossy-high.icc\n"  // 1
    "color.stationery.600dpi            plain600.icc\n"     // 2
    "monochrome                         grey.icc\n"         // 3
    "*                                  any.icc\n";         // 4

class QualifierChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(QualifierChoiceTest, MostQualifiedRowWins) {
  std::vector<ProfileEntry> rows;
  std::string error;
  ASSERT_TRUE(ParseProfileTable(kTable, "t", &rows, &error)) << error;
  EXPECT_EQ(ChooseProfileEntry(rows, GetParam().page), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    IppPages, QualifierChoiceTest,
    ::testing::Values(
        ChoiceCase{"glossyNormal",
                   {"color", "photographic-glossy", "300dpi", "normal"},
                   0},
        ChoiceCase{"glossyHigh",
                   {"color", "photographic-glossy", "600dpi", "high"},
                   1},
        ChoiceCase{"plainAt600AnyQuality",
                   {"color", "stationery", "600dpi", "draft"},
                   2},
        ChoiceCase{"plainAt300TakesTheLastRow",
                   {"color", "stationery", "300dpi", "normal"},
                   4},
        ChoiceCase{"greyPage",
                   {"monochrome", "photographic-glossy", "300dpi", "high"},
                   3},
        ChoiceCase{
            "matte", {"color", "photographic-matte", "150dpi", "draft"}, 4}),
    [](const auto &p) { return std::string(p.param.name); });

// The shipped tables give every page a row, each page's colour mode its
// printer's profile.
TEST(ShippedTables, EveryPageHasTheDemoProfile) {
  for (const PrinterModel &model : kModels) {
    std::vector<ProfileEntry> rows;
    std::string error;
    ASSERT_TRUE(ReadProfileTable(std::string(TARVEL_TABLES) + "/" + model.table,
                                 &rows, &error))
        << error;
    const std::string profile =
        model.rgb ? "rgb-printer.icc" : "cmyk-printer.icc";
    for (const char *mode : {"color", "monochrome"})
      for (const char *media :
           {"photographic-glossy", "photographic-semi-gloss",
            "photographic-matte", "stationery", "photographic", ""})
        for (const char *quality : {"draft", "normal", "high"}) {
          const int row =
              ChooseProfileEntry(rows, {mode, media, "300dpi", quality});
          ASSERT_GE(row, 0) << model.table << " " << mode << " " << media;
          EXPECT_EQ(rows[size_t(row)].file, profile);
        }
  }
}

// Lines written one at a time come out in bands of any size, whole, in
// order, through a pipe far smaller than the page.
TEST(LinePipe, CarriesAPageThroughAFewLinesOfRoom) {
  constexpr size_t kLine = 1000, kLines = 500, kBand = 37 * kLine;
  std::vector<uint8_t> page(kLine * kLines);
  std::iota(page.begin(), page.end(), uint8_t(0));
  LinePipe pipe(3 * kLine + 17);
  std::vector<uint8_t> got(page.size());
  bool readOk = true;
  std::thread reader([&] {
    for (size_t at = 0; at < got.size(); at += kBand)
      readOk = readOk &&
               pipe.Read(got.data() + at, std::min(kBand, got.size() - at));
  });
  for (size_t y = 0; y < kLines; ++y)
    ASSERT_TRUE(pipe.Write(page.data() + y * kLine, kLine));
  pipe.Close();
  reader.join();
  EXPECT_TRUE(readOk);
  EXPECT_TRUE(got == page);
}

// A page cut short: the reader learns it once the writer closes, and a
// writer is not held once the reader has left.
TEST(LinePipe, EndsEarlyEitherWay) {
  LinePipe pipe(64);
  std::vector<uint8_t> band(100);
  bool readOk = true;
  std::thread reader([&] { readOk = pipe.Read(band.data(), band.size()); });
  const std::vector<uint8_t> line(40, 7);
  ASSERT_TRUE(pipe.Write(line.data(), line.size()));
  pipe.Close();
  reader.join();
  EXPECT_FALSE(readOk);

  LinePipe full(16);
  const std::vector<uint8_t> big(64, 1);
  std::thread leaver([&] { full.Leave(); });
  EXPECT_FALSE(
      full.Write(big.data(), big.size()));  // waits for room until then
  leaver.join();
}

}  // namespace
}  // namespace printerapp
