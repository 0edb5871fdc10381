// tcmatch info against Argyll's iccdump (header and tag table) and against
// what SDKCMCreateColorWorld does (the transform analysis).
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "TarvelColorMatch.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

struct DumpedTag {
  std::string type;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The tag table as iccdump prints it: "sig 'xxxx'", "type 'yyyy'", "offset
// N", "size N" lines per tag.
std::vector<std::pair<std::string, DumpedTag>> IccDumpTags(
    const std::string &text) {
  std::vector<std::pair<std::string, DumpedTag>> tags;
  std::istringstream in(text);
  std::string line;
  const std::regex sig(R"(^\s+sig\s+'(....)')"), type(R"(^\s+type\s+'(....)')"),
      offset(R"(^\s+offset\s+(\d+))"), size(R"(^\s+size\s+(\d+))");
  std::smatch m;
  bool inTags = false;
  while (std::getline(in, line)) {
    if (line.rfind("tag ", 0) == 0) inTags = true;
    if (!inTags) continue;
    if (std::regex_search(line, m, sig)) {
      std::string s = m[1];
      while (!s.empty() && s.back() == ' ') s.pop_back();
      tags.push_back({s, DumpedTag{}});
    } else if (!tags.empty() && std::regex_search(line, m, type)) {
      std::string t = m[1];
      while (!t.empty() && t.back() == ' ') t.pop_back();
      tags.back().second.type = t;
    } else if (!tags.empty() && std::regex_search(line, m, offset)) {
      tags.back().second.offset = uint32_t(std::stoul(m[1]));
    } else if (!tags.empty() && std::regex_search(line, m, size)) {
      tags.back().second.size = uint32_t(std::stoul(m[1]));
    }
  }
  return tags;
}

std::string IccDumpField(const std::string &text, const std::string &name) {
  const std::regex field("\\n\\s+" + name + "\\s+= ([^\\n]*)");
  std::smatch m;
  return std::regex_search(text, m, field) ? std::string(m[1]) : std::string();
}

nlohmann::json InfoJson(const std::string &profile, const TempDir &dir) {
  RunResult run = Tool({"info", "--json", profile}, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return nlohmann::json::parse(run.out, nullptr, false);
}

uint32_t BE32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 |
         uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

std::string Sig(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class InfoOnRealProfiles : public ::testing::TestWithParam<std::string> {};

// The tag table as the file's own bytes hold it: count at 128, then
// signature, offset and size, and each tag's type at its offset.
TEST_P(InfoOnRealProfiles, TagTableIsTheFilesOwn) {
  TempDir dir;
  const nlohmann::json j = InfoJson(GetParam(), dir);
  ASSERT_FALSE(j.is_discarded());
  const std::vector<uint8_t> bytes = ReadBytes(GetParam());
  ASSERT_GE(bytes.size(), 132u);
  const uint32_t count = BE32(bytes, 128);
  ASSERT_EQ(j["tags"].size(), count);
  for (uint32_t k = 0; k < count; ++k) {
    const auto &t = j["tags"][k];
    const size_t e = 132 + 12 * size_t(k);
    EXPECT_EQ(t["signature"].get<std::string>(), Sig(BE32(bytes, e))) << k;
    EXPECT_EQ(t["offset"].get<uint32_t>(), BE32(bytes, e + 4)) << k;
    EXPECT_EQ(t["size"].get<uint32_t>(), BE32(bytes, e + 8)) << k;
    EXPECT_EQ(t["type"].get<std::string>(),
              Sig(BE32(bytes, BE32(bytes, e + 4))))
        << k;
  }
}

class InfoOnVersion2Profiles : public ::testing::TestWithParam<std::string> {};

// The header in words and the tag types agree with Argyll's iccdump (which
// reads version 2 profiles only).
TEST_P(InfoOnVersion2Profiles, HeaderAndTagTableMatchIccDump) {
  TempDir dir;
  const nlohmann::json j = InfoJson(GetParam(), dir);
  ASSERT_FALSE(j.is_discarded());
  RunResult dump =
      Shell(std::string(TCM_ICCDUMP) + " -v1 " + Quote(GetParam()), dir);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;

  EXPECT_EQ(j["header"]["version"].get<std::string>(),
            IccDumpField(dump.out, "Version"));
  EXPECT_EQ(j["header"]["colorSpace"].get<std::string>(),
            IccDumpField(dump.out, "Color Space"));
  EXPECT_EQ(j["header"]["connectionSpace"].get<std::string>(),
            IccDumpField(dump.out, "Conn. Space"));
  std::string creator = IccDumpField(dump.out, "Creator");
  creator = creator.substr(1, creator.find('\'', 1) - 1);
  while (!creator.empty() && creator.back() == ' ') creator.pop_back();
  EXPECT_EQ(j["header"]["creator"].get<std::string>(), creator);
  // iccdump's "8 Jul 2006, 3:28:47" against "2006-07-08 03:28:47".
  static const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string date = j["header"]["date"];
  const int year = std::stoi(date.substr(0, 4)),
            month = std::stoi(date.substr(5, 2)),
            day = std::stoi(date.substr(8, 2)),
            hour = std::stoi(date.substr(11, 2));
  ASSERT_GE(month, 1);
  ASSERT_LE(month, 12);
  EXPECT_EQ(IccDumpField(dump.out, "Date, Time"),
            std::to_string(day) + " " + kMonths[month - 1] + " " +
                std::to_string(year) + ", " + std::to_string(hour) +
                date.substr(13));

  const auto tags = IccDumpTags(dump.out);
  ASSERT_EQ(j["tags"].size(), tags.size());
  for (size_t k = 0; k < tags.size(); ++k) {
    const auto &t = j["tags"][k];
    EXPECT_EQ(t["signature"].get<std::string>(), tags[k].first) << k;
    EXPECT_EQ(t["type"].get<std::string>(), tags[k].second.type) << k;
    EXPECT_EQ(t["offset"].get<uint32_t>(), tags[k].second.offset) << k;
    EXPECT_EQ(t["size"].get<uint32_t>(), tags[k].second.size) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, InfoOnVersion2Profiles,
    ::testing::Values(Icc("sRGB.icc"), Icc("compatibleWithAdobeRGB1998.icc"),
                      Icc("ITULab.icc"), Icc("LStar-RGB.icc"),
                      Icc("LCMSLABI.ICM"), Icc("CineonLog_M.icc"),
                      kCmykPrinter));

// For each intent, the analysis says whether a world from the profile to
// itself can be built; the library must agree, and each side named as a table
// must be a tag of that type in the table.
TEST_P(InfoOnRealProfiles, TransformAnalysisAgreesWithTheLibrary) {
  TempDir dir;
  const nlohmann::json j = InfoJson(GetParam(), dir);
  ASSERT_FALSE(j.is_discarded());
  std::map<std::string, std::string> typeOf;
  for (const auto &t : j["tags"]) typeOf[t["signature"]] = t["type"];
  ASSERT_EQ(j["intents"].size(), 4u);
  for (const auto &i : j["intents"]) {
    const auto &w = i["worldWithItself"];
    EXPECT_EQ(w["predicted"], w["created"]) << "intent " << i["intent"];
    for (const char *side : {"source", "destination"}) {
      const auto &s = i[side];
      if (!s["usable"].get<bool>()) {
        EXPECT_FALSE(s["reason"].get<std::string>().empty());
        continue;
      }
      const std::string transform = s["transform"];
      if (transform == "matrix/TRC") {
        for (const char *tag : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"})
          EXPECT_EQ(typeOf.count(tag), 1u) << tag;
      } else {
        EXPECT_EQ(typeOf[s["tags"]], transform == "lut16" ? "mft2" : "mft1");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, InfoOnRealProfiles,
    ::testing::Values(Icc("sRGB.icc"), Icc("compatibleWithAdobeRGB1998.icc"),
                      Icc("ITULab.icc"), Icc("LStar-RGB.icc"),
                      Icc("LCMSLABI.ICM"), Icc("CineonLog_M.icc"),
                      Icc("colord/ProPhotoRGB.icc"), Icc("colord/Rec709.icc"),
                      Icc("colord/x11-colors.icc"), Icc("colord/Crayons.icc"),
                      Icc("colord/SwappedRedAndGreen.icc"), kCmykPrinter,
                      kXyzPrinter));

// The text form names the header in words and, for the lut16 printer
// profile, the table each intent reads on each side.
TEST(Info, TextNamesHeaderAndTransforms) {
  TempDir dir;
  RunResult run = Tool({"info", kCmykPrinter}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("class             output device"), std::string::npos);
  EXPECT_NE(run.out.find("data colour space CMYK"), std::string::npos);
  EXPECT_NE(run.out.find("connection space  Lab"), std::string::npos);
  EXPECT_NE(run.out.find("FOGRA39L test printer"), std::string::npos);
  // Absolute colorimetric reads the relative colorimetric tables.
  const size_t absolute = run.out.find("3 absolute colorimetric");
  ASSERT_NE(absolute, std::string::npos);
  EXPECT_NE(run.out.find("lut16 A2B1, 4 to 3 channels", absolute),
            std::string::npos);
  EXPECT_NE(run.out.find("lut16 B2A1, 3 to 4 channels", absolute),
            std::string::npos);
  EXPECT_NE(run.out.find("a 4-to-4 world"), std::string::npos);
}

TEST(Info, MatrixProfileFallsBackFromMissingTables) {
  TempDir dir;
  const nlohmann::json j = InfoJson(Icc("sRGB.icc"), dir);
  for (const auto &i : j["intents"]) {
    EXPECT_EQ(i["source"]["transform"], "matrix/TRC");
    EXPECT_EQ(i["destination"]["transform"], "matrix/TRC");
    const std::string note = i["source"]["note"];
    EXPECT_NE(note.find("A2B"), std::string::npos) << note;
    EXPECT_NE(note.find("not in the profile"), std::string::npos) << note;
  }
}

}  // namespace

namespace {

// Between two profiles, the sides info names and its connection-space rule
// predict whether the library builds a world, for every intent.
TEST(Info, SidesPredictEveryPairingTheLibraryBuilds) {
  TempDir dir;
  const std::vector<std::string> profiles = {
      Icc("sRGB.icc"),      Icc("ITULab.icc"),
      Icc("LCMSLABI.ICM"),  Icc("colord/Rec709.icc"),
      Icc("LStar-RGB.icc"), kCmykPrinter,
      kXyzPrinter};
  std::vector<nlohmann::json> info;
  for (const auto &p : profiles) info.push_back(InfoJson(p, dir));
  int built = 0, refused = 0;
  for (size_t s = 0; s < profiles.size(); ++s)
    for (size_t d = 0; d < profiles.size(); ++d)
      for (int intent = 0; intent < 4; ++intent) {
        const auto &a = info[s]["intents"][intent]["source"];
        const auto &b = info[d]["intents"][intent]["destination"];
        bool predicted = a["usable"].get<bool>() && b["usable"].get<bool>();
        if (predicted) {
          const bool aXYZ = a["transform"] != "matrix/TRC" &&
                            info[s]["header"]["connectionSpace"] == "XYZ";
          const bool bXYZ = b["transform"] != "matrix/TRC" &&
                            info[d]["header"]["connectionSpace"] == "XYZ";
          predicted = aXYZ == bXYZ;
        }
        ProfileHandle src = nullptr, dst = nullptr;
        ASSERT_EQ(SDKCMOpenProfile(profiles[s].c_str(), &src), 0);
        ASSERT_EQ(SDKCMOpenProfile(profiles[d].c_str(), &dst), 0);
        ColorWorldHandle world =
            SDKCMCreateColorWorld(intent, &src, nullptr, &dst, nullptr);
        SDKCMCloseProfile(&src);
        SDKCMCloseProfile(&dst);
        EXPECT_EQ(world != nullptr, predicted)
            << profiles[s] << " -> " << profiles[d] << " intent " << intent;
        (world ? built : refused)++;
        SDKCMDisposeColorWorld(world);
      }
  // The set holds both outcomes.
  EXPECT_GT(built, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
