// tcmatch info on profiles no colour world can use: the header and tag table
// are still shown (read from the file), and the job fails saying why; and
// JSON says null where the text says none.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_run.h"

using namespace tcmatch_test;

namespace {

struct Unusable {
  std::string profile;
  std::vector<std::string> shows;  // on standard output
  std::string why;                 // on standard error
};

TEST(InfoHeader, ProfilesNoWorldCanUseStillShowTheirHeader) {
  const Unusable cases[] = {
      {Icc("Gray.icc"),
       {"data colour space gray", "connection space  XYZ", "Tags (5)", "kTRC",
        "curv", "No colour world can use this profile"},
       "a profile for gray data"},
  };
  for (const Unusable &c : cases) {
    SCOPED_TRACE(c.profile);
    TempDir dir;
    const RunResult text = Tool({"info", c.profile}, dir);
    EXPECT_EQ(text.exitCode, 1);
    for (const std::string &words : c.shows)
      EXPECT_NE(text.out.find(words), std::string::npos) << words << text.out;
    EXPECT_NE(text.err.find(c.why), std::string::npos) << text.err;

    const RunResult json = Tool({"info", "--json", c.profile}, dir);
    EXPECT_EQ(json.exitCode, 1);
    const nlohmann::json j = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << json.out;
    EXPECT_EQ(j["usable"], false);
    EXPECT_NE(j["reason"].get<std::string>().find(c.why), std::string::npos);
    EXPECT_EQ(j["header"]["colorSpace"], "gray");
    EXPECT_EQ(j["tags"].size(), 5u);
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
