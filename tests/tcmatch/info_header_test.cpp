// tcmatch info on profiles no colour world can use: the header and tag table
// are still shown (read from the file, the table no further than a count
// the file can hold), and the job fails saying why, unless the tool takes
// the profile itself (a gray profile, for gray images); and JSON says null
// where the text says none.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "file_bytes.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

struct Unusable {
  std::string profile;
  int exitCode;
  std::vector<std::string> shows;  // on standard output
  std::string why;  // on standard error, and in the JSON's reason
  size_t tags;      // in the JSON
};

TEST(InfoHeader, ProfilesNoWorldCanUseStillShowTheirHeader) {
  TempDir fixtures;
  // sRGB claiming 268 million tags, and a 7 KB one claiming 400,000.
  const std::string hostile = fixtures / "hostile.icc";
  const std::string many = fixtures / "many.icc";
  ASSERT_TRUE(
      WriteFile(hostile, WithTagCount(ReadBytes(Icc("sRGB.icc")), 268435456)));
  ASSERT_TRUE(
      WriteFile(many, WithTagCount(ReadBytes(Icc("sRGB.icc")), 400000)));
  const Unusable cases[] = {
      {Icc("Gray.icc"),
       0,
       {"data colour space gray", "connection space  XYZ", "Tags (5)", "kTRC",
        "curv", "a gray profile, which the library does not take",
        "RGB matrix/TRC profile made from its gray curve"},
       "a profile for gray data",
       5},
      {hostile,
       1,
       {"data colour space RGB",
        "Tags: unreadable (its tag table claims 268435456 tags, but its "
        "6922 bytes hold at most 565)",
        "No colour world can use this profile"},
       "damaged profile: its tag table claims 268435456 tags",
       0},
      {many,
       1,
       {"Tags: unreadable (its tag table claims 400000 tags"},
       "damaged profile: its tag table claims 400000 tags",
       0},
  };
  for (const Unusable &c : cases) {
    SCOPED_TRACE(c.profile);
    TempDir dir;
    const RunResult text = Tool({"info", c.profile}, dir);
    EXPECT_EQ(text.exitCode, c.exitCode) << text.err;
    for (const std::string &words : c.shows)
      EXPECT_NE(text.out.find(words), std::string::npos) << words << text.out;
    if (c.exitCode != 0) {
      EXPECT_NE(text.err.find(c.why), std::string::npos) << text.err;
      EXPECT_EQ(text.err.find('\n'), text.err.size() - 1) << text.err;
    }

    const RunResult json = Tool({"info", "--json", c.profile}, dir);
    EXPECT_EQ(json.exitCode, c.exitCode);
    const nlohmann::json j = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << json.out;
    EXPECT_EQ(j["usable"], false);
    EXPECT_NE(j["reason"].get<std::string>().find(c.why), std::string::npos);
    EXPECT_EQ(j["tags"].size(), c.tags);
    EXPECT_EQ(j.contains("grayImages"), c.exitCode == 0);
  }
}

// A named-colour profile with no maker and no model: "none" in the text,
// null in JSON; and a word that says what such a profile is for.
TEST(InfoHeader, NamedColourProfileWithoutMaker) {
  TempDir dir;
  const std::string profile = Icc("colord/x11-colors.icc");
  const RunResult text = Tool({"info", profile}, dir);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  ASSERT_NE(text.out.find("maker none, model none"), std::string::npos)
      << text.out;
  const RunResult json = Tool({"info", "--json", profile}, dir);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded());
  EXPECT_TRUE(j["header"]["manufacturer"].is_null());
  EXPECT_TRUE(j["header"]["model"].is_null());
  EXPECT_EQ(json.out.find("????"), std::string::npos) << json.out;
  EXPECT_NE(text.out.find("a named-colour profile: it lists colours by name"),
            std::string::npos)
      << text.out;
  EXPECT_NE(j["note"].get<std::string>().find("named-colour"),
            std::string::npos);
}

}  // namespace
