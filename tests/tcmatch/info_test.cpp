// tcmatch info against Argyll's iccdump (header and tag table) and against
// what SDKCMCreateColorWorld does (the transform analysis).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "TarvelColorMatch.h"
#include "support/icc_writer.h"
#include "support/v4_lut_profile.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

// Runs the info command on installed and written profiles and holds its JSON and text against
// three witnesses: the file's own bytes, iccdump's output, and the library when asked to build a
// world. Small parsers turn the dump and the raw bytes into the strings info prints, trimmed alike
// so that they compare by equality. Further down, tag builders assemble damaged or unusual
// profiles in memory, and a shared fixture writes them to files once, before its tests look them
// up by name. The pairing tests predict from info's JSON what the library will do, then call it to
// see.
struct DumpedTag {
  std::string type;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The tag table as iccdump prints it: "sig 'xxxx'", "type 'yyyy'", "offset
// N", "size N" lines per tag.
std::vector<std::pair<std::string, DumpedTag>> IccDumpTags(
    const std::string &text) {
  // Works as a small state machine: a sig line opens a new entry, and the type, offset and size
  // lines that follow fill the entry opened last. A number the dump does not give stays 0.
  std::vector<std::pair<std::string, DumpedTag>> tags;
  std::istringstream in(text);
  std::string line;
  // The signature patterns want exactly four characters between the quotes, padding included. The
  // trailing spaces come off afterwards, so 'XYZ ' is kept as "XYZ", the form info's JSON uses.
  const std::regex sig(R"(^\s+sig\s+'(....)')"), type(R"(^\s+type\s+'(....)')"),
      offset(R"(^\s+offset\s+(\d+))"), size(R"(^\s+size\s+(\d+))");
  std::smatch m;
  bool inTags = false;
  while (std::getline(in, line)) {
    // A starts-with test: rfind from position 0 can match only at the start of the line. Until
    // such a line is seen everything is skipped, so nothing in the header is taken for a tag's
    // field.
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

// Finds the first indented line of the form "name = value" and returns the rest of that line, or
// an empty string if there is none. The pattern begins with a newline, so a field on the very
// first line is not found. The name goes into the regex unescaped: the dot in "Conn. Space"
// matches whatever character stands there.
std::string IccDumpField(const std::string &text, const std::string &name) {
  const std::regex field("\\n\\s+" + name + "\\s+= ([^\\n]*)");
  std::smatch m;
  return std::regex_search(text, m, field) ? std::string(m[1]) : std::string();
}

// A wrong exit code is recorded but does not stop the test. Parsing is told not to throw, so
// output that is not JSON comes back as a discarded value, which callers can test with
// is_discarded().
nlohmann::json InfoJson(const std::string &profile, const TempDir &dir) {
  RunResult run = Tool({"info", "--json", profile}, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return nlohmann::json::parse(run.out, nullptr, false);
}

// Reads four bytes, most significant first, with no range check: the caller must know that at + 3
// lies inside b. The bytes are widened to uint32_t before the shift, since a top byte of 0x80 or
// more would not fit a signed int.
uint32_t BE32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 |
         uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// Takes the characters from the top byte down and drops the padding: 0x58595A20 gives "XYZ " and
// then "XYZ".
std::string Sig(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The parameter is the path of a profile. The tag table test and the transform analysis test both
// run over the same list, which holds the iccdump suite's profiles and more.
class InfoOnRealProfiles : public ::testing::TestWithParam<std::string> {};

// The tag table as the file's own bytes hold it: count at 128, then
// signature, offset and size, and each tag's type at its offset.
TEST_P(InfoOnRealProfiles, TagTableIsTheFilesOwn) {
  TempDir dir;
  const nlohmann::json j = InfoJson(GetParam(), dir);
  ASSERT_FALSE(j.is_discarded());
  const std::vector<uint8_t> bytes = ReadBytes(GetParam());
  // The 128-byte header and the 4-byte tag count make 132 bytes; without them the count could not
  // be read.
  ASSERT_GE(bytes.size(), 132u);
  const uint32_t count = BE32(bytes, 128);
  ASSERT_EQ(j["tags"].size(), count);
  for (uint32_t k = 0; k < count; ++k) {
    const auto &t = j["tags"][k];
    // Entries are 12 bytes long and start right after the count, so entry 2 begins at 132 + 24 =
    // 156.
    const size_t e = 132 + 12 * size_t(k);
    EXPECT_EQ(t["signature"].get<std::string>(), Sig(BE32(bytes, e))) << k;
    EXPECT_EQ(t["offset"].get<uint32_t>(), BE32(bytes, e + 4)) << k;
    EXPECT_EQ(t["size"].get<uint32_t>(), BE32(bytes, e + 8)) << k;
    // Two reads, one inside the other: the inner one fetches the tag's offset, the outer one the
    // type signature that the tag's data begins with.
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
  // The creator is printed in quotes. For 'lcms' the closing quote is at 5, so four characters are
  // taken from position 1. The field has to be in the dump, as substr(1) throws on an empty
  // string.
  creator = creator.substr(1, creator.find('\'', 1) - 1);
  while (!creator.empty() && creator.back() == ' ') creator.pop_back();
  EXPECT_EQ(j["header"]["creator"].get<std::string>(), creator);
  // iccdump's "8 Jul 2006, 3:28:47" against "2006-07-08 03:28:47".
  static const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The fields sit at fixed places in "2006-07-08 03:28:47": year at 0, month at 5, day at 8, hour
  // at 11. Going through stoi drops the leading zeros, which iccdump does not print for the day
  // and the hour.
  const std::string date = j["header"]["date"];
  const int year = std::stoi(date.substr(0, 4)),
            month = std::stoi(date.substr(5, 2)),
            day = std::stoi(date.substr(8, 2)),
            hour = std::stoi(date.substr(11, 2));
  // The month indexes kMonths, which has 12 names, so the range has to be settled before the
  // comparison below.
  ASSERT_GE(month, 1);
  ASSERT_LE(month, 12);
  // Minutes and seconds are copied as they stand, colon included: day 8, month 7, year 2006 and
  // hour 3 give "8 Jul 2006, 3", and substr(13) adds ":28:47".
  EXPECT_EQ(IccDumpField(dump.out, "Date, Time"),
            std::to_string(day) + " " + kMonths[month - 1] + " " +
                std::to_string(year) + ", " + std::to_string(hour) +
                date.substr(13));

  const auto tags = IccDumpTags(dump.out);
  // The two lists are compared index by index, so they must agree in order as well as in content.
  // Equal lengths are required first, which keeps the index inside both.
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
  // Looks up a tag's type by its signature. A signature that is not in the table yields an empty
  // string through operator[], so a side naming an absent tag fails the comparison with its
  // expected type.
  std::map<std::string, std::string> typeOf;
  for (const auto &t : j["tags"]) typeOf[t["signature"]] = t["type"];
  ASSERT_EQ(j["intents"].size(), 4u);
  for (const auto &i : j["intents"]) {
    const auto &w = i["worldWithItself"];
    // Both values come from the tool's own JSON: what its analysis expects and what it reports the
    // library did. The SyntheticProfiles tests below call the library themselves.
    EXPECT_EQ(w["predicted"], w["created"]) << "intent " << i["intent"];
    for (const char *side : {"source", "destination"}) {
      const auto &s = i[side];
      // An unusable side has no transform to check, but it owes the reader a reason.
      if (!s["usable"].get<bool>()) {
        EXPECT_FALSE(s["reason"].get<std::string>().empty());
        continue;
      }
      const std::string transform = s["transform"];
      if (transform == "matrix/TRC") {
        // A matrix/TRC side reads three colorants and three curves, so all six tags have to be in
        // the table.
        for (const char *tag : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"})
          EXPECT_EQ(typeOf.count(tag), 1u) << tag;
      } else {
        // lut16 tables are stored under the type signature mft2 and lut8 tables under mft1. A
        // transform by another name is held to mft1 here, so it fails unless the tag really has
        // that type.
        EXPECT_EQ(typeOf[s["tags"]], transform == "lut16" ? "mft2" : "mft1");
      }
    }
    // A precise world reads the intent's tag or the 0 tag, of the type it
    // names, and the library builds it exactly when both sides are usable.
    const auto &precise = i["precise"];
    EXPECT_EQ(precise["worldWithItself"]["predicted"],
              precise["worldWithItself"]["created"])
        << "intent " << i["intent"];
    const int intent = i["intent"].get<int>();
    // Absolute colorimetric has no table number of its own; it reads those of relative
    // colorimetric. Intent 3 therefore looks for A2B1 and B2A1.
    const int own = intent == 3 ? 1 : intent;
    for (const char *side : {"source", "destination"}) {
      const auto &s = precise[side];
      if (!s["usable"].get<bool>()) {
        EXPECT_FALSE(s["reason"].get<std::string>().empty());
        continue;
      }
      const std::string transform = s["transform"];
      if (transform == "matrix/TRC") continue;
      // The std::string makes this a comparison of the text; two plain char pointers would be
      // compared as addresses.
      const std::string prefix = side == std::string("source") ? "A2B" : "B2A";
      const std::string tag = s["tags"];
      const std::string ownTag = prefix + std::to_string(own);
      // For intent 2 the source should name A2B2 if the table has it, and A2B0 if not.
      EXPECT_EQ(tag, typeOf.count(ownTag) ? ownTag : prefix + "0");
      // Four kinds of table are possible here, against two for a specified world. The type names
      // are written without their padding, as info gives them: "mAB" and not "mAB ".
      const std::map<std::string, std::string> types = {{"lut16", "mft2"},
                                                        {"lut8", "mft1"},
                                                        {"lutAtoB", "mAB"},
                                                        {"lutBtoA", "mBA"}};
      // An unknown transform name stops the test here with that name in the message, where at()
      // below would throw.
      ASSERT_EQ(types.count(transform), 1u) << transform;
      EXPECT_EQ(typeOf[tag], types.at(transform)) << tag;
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
  // CMYK on both sides: four channels in through an A2B table, four out through a B2A table.
  EXPECT_NE(run.out.find("a 4-to-4 world"), std::string::npos);
}

// With no A2B table to read, the source takes the colorants and curves, and its note has to say
// which kind of tag was looked for and that it was missing.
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

// Profiles written for the cases where a side's tags are damaged, hold more
// channels than a world, or do not meet: each pairs what the library refuses
// with what it still reads.
struct Synthetic {
  // Serves as the key the tests look the file up by, so it has to be unique in kSynthetic; it is
  // also handed to WriteTempFile.
  const char *name;
  // A function and not the bytes themselves, so that a profile is built when the fixture writes it
  // and not while static objects are being initialised.
  std::function<Bytes()> bytes;
};

// The three colorants as X, Y, Z. They add up to 0.96422, 1, 0.82521, the D50 white of the ICC
// connection space, and the matrix they form can be inverted.
const double kRed[3] = {0.4360747, 0.2225045, 0.0139322};
const double kGreen[3] = {0.3850649, 0.7168786, 0.0971045};
const double kBlue[3] = {0.1430804, 0.0606169, 0.7141733};

// Red is a parameter so that a case can spoil the matrix, and one curve serves all three channels.
// The order matters: cases below reach rXYZ as element 0, gXYZ as element 1 and gTRC as element 4,
// and count on bTRC being last.
std::vector<IccTag> matrixTags(const double *red, const Bytes &curve) {
  return {{IccSig("rXYZ"), XyzTag(red[0], red[1], red[2])},
          {IccSig("gXYZ"), XyzTag(kGreen[0], kGreen[1], kGreen[2])},
          {IccSig("bXYZ"), XyzTag(kBlue[0], kBlue[1], kBlue[2])},
          {IccSig("rTRC"), curve},
          {IccSig("gTRC"), curve},
          {IccSig("bTRC"), curve}};
}

// A readable matrix/TRC set with a plain 2.2 gamma, the starting point for cases that add or spoil
// one tag.
std::vector<IccTag> srgbTags() { return matrixTags(kRed, GammaTag(2.2)); }

// Appends, so the last of the added tags ends up last in the profile; lastTagPastTheEnd depends on
// that. The list is taken by value and the caller's own is left alone.
std::vector<IccTag> plus(std::vector<IccTag> tags,
                         const std::vector<IccTag> &more) {
  tags.insert(tags.end(), more.begin(), more.end());
  return tags;
}

// Differs from the default header in the connection space alone, which the rule for joining two
// table sides turns on.
IccHeaderFields labHeader() {
  IccHeaderFields h;
  h.connectionSpace = IccSig("Lab ");
  return h;
}

// A whole, well-formed table with straight curves of 256 entries. Two grid points per input keep
// it small: three inputs make 8 nodes, five make 32. Cases then damage a copy of it.
Bytes lut16(uint8_t in, uint8_t out) {
  return Lut16Tag(in, out, 2, LinearTables16(in, 256), 256,
                  IdentityClut16(in, out, 2), LinearTables16(out, 256), 256);
}

// Builds the lut8 by hand: one straight 256-entry curve is repeated for each input and output
// channel, and the colour table has 2 to the power of in nodes with out bytes each.
Bytes lut8(uint8_t in, uint8_t out) {
  Bytes curves;
  for (int k = 0; k < 256; ++k) curves.push_back(uint8_t(k));
  Bytes inTables, outTables, clut;
  for (int c = 0; c < in; ++c)
    inTables.insert(inTables.end(), curves.begin(), curves.end());
  for (int c = 0; c < out; ++c)
    outTables.insert(outTables.end(), curves.begin(), curves.end());
  size_t nodes = 1;
  for (int i = 0; i < in; ++i) nodes *= 2;
  // Filler that is the same on every run; the cast keeps the low 8 bits, so n = 7 gives 259 - 256
  // = 3. A table of 5 inputs and 3 outputs gets 32 * 3 = 96 of these bytes.
  for (size_t n = 0; n < nodes * out; ++n) clut.push_back(uint8_t(n * 37));
  return Lut8Tag(in, out, 2, inTables, clut, outTables);
}

// Changes one byte of a copy. at() throws for a position past the end, so a wrong offset cannot go
// unnoticed.
Bytes patched(Bytes b, size_t at, uint8_t v) {
  b.at(at) = v;
  return b;
}

// Drops bytes from the end of a copy without touching any count stored inside, so the tag declares
// more than it holds. The number must not exceed the size, as the subtraction is unsigned.
Bytes cut(Bytes b, size_t bytes) {
  b.resize(b.size() - bytes);
  return b;
}

// Tables for perceptual, relative colorimetric and saturation in both directions; absolute
// colorimetric uses the 1 tables. The connection space side has three channels, so in and out set
// the device side only.
std::vector<IccTag> tables(uint8_t in, uint8_t out) {
  std::vector<IccTag> t;
  for (uint32_t sig : {IccSig("A2B0"), IccSig("A2B1"), IccSig("A2B2")})
    t.push_back({sig, lut16(in, 3)});
  for (uint32_t sig : {IccSig("B2A0"), IccSig("B2A1"), IccSig("B2A2")})
    t.push_back({sig, lut16(3, out)});
  return t;
}

// The tag-table entry of the last tag says it is 1000 bytes longer than the
// file holds.
Bytes lastTagPastTheEnd(Bytes b) {
  // Finds the last entry from the count, which must be at least 1. With six tags the entry starts
  // at 132 + 60 = 192 and its size field is at 200. Only that declared size grows; the file keeps
  // its length.
  const uint32_t count = ReadBE32At(b, 128);
  const size_t entry = 132 + 12 * size_t(count - 1);
  WriteBE32At(b, entry + 8, ReadBE32At(b, entry + 8) + 1000);
  return b;
}

// Where a case adds a bad table to good matrix/TRC tags, the two ways of treating it can be told
// apart: a refused table leaves the side unusable, one that is passed over leaves a matrix/TRC
// side.
const Synthetic kSynthetic[] = {
    // A whole lut8 of five inputs is refused, not passed over for the
    // matrix/TRC tags; the other intents read those.
    {"lut8-five-inputs",
     [] {
       return BuildProfile(labHeader(),
                           plus(srgbTags(), {{IccSig("A2B0"), lut8(5, 3)}}));
     }},
    // Cut short, the same table is not whole: the side falls back.
    {"lut8-five-inputs-cut",
     [] {
       // The table needs 48 bytes of header, 5 * 256 for the input curves, 96 for the colour table
       // and 3 * 256 for the output curves, 2192 in all. One byte less is enough to make it
       // incomplete.
       return BuildProfile(
           labHeader(),
           plus(srgbTags(), {{IccSig("A2B0"), cut(lut8(5, 3), 1)}}));
     }},
    {"lut16-five-outputs",
     [] {
       // The three inputs fit the connection space, but five device channels are one more than the
       // CMYK profiles use. The destination is expected to be refused for it.
       return BuildProfile(labHeader(),
                           plus(srgbTags(), {{IccSig("B2A0"), lut16(3, 5)}}));
     }},
    {"lut16-source-three-to-four",
     [] {
       // Both tables have four channels where the connection space has three. A2B0 spoils the
       // perceptual source and B2A1 the relative colorimetric destination, so one profile tests
       // both directions.
       return BuildProfile(labHeader(),
                           plus(srgbTags(), {{IccSig("A2B0"), lut16(3, 4)},
                                             {IccSig("B2A1"), lut16(4, 3)}}));
     }},
    {"lut8-two-inputs",
     [] {
       // The table sits in A2B1, so it is the relative colorimetric source that has to be refused,
       // not the perceptual one.
       return BuildProfile(labHeader(),
                           plus(srgbTags(), {{IccSig("A2B1"), lut8(2, 3)}}));
     }},
    {"lut8-cmyk",
     [] {
       // Has the 0 tables alone and no matrix/TRC tags, so there are no colorants or curves to
       // fall back on.
       IccHeaderFields h = labHeader();
       h.colorSpace = IccSig("CMYK");
       h.deviceClass = IccSig("prtr");
       return BuildProfile(
           h, {{IccSig("A2B0"), lut8(4, 3)}, {IccSig("B2A0"), lut8(3, 4)}});
     }},
    {"lab-tables", [] { return BuildProfile(labHeader(), tables(3, 3)); }},
    {"xyz-tables",
     [] { return BuildProfile(IccHeaderFields{}, tables(3, 3)); }},
    {"xyz-tables-and-matrix",
     [] {
       // Mixes the two kinds of side under an XYZ header. The perceptual intent has a table as
       // source and the matrix as destination, relative colorimetric the reverse; by the rule in
       // SidesPredictEveryPairingTheLibraryBuilds neither pair meets. Saturation has no table, so
       // both of its sides are matrix/TRC.
       std::vector<IccTag> t = srgbTags();
       t.push_back({IccSig("A2B0"), lut16(3, 3)});
       t.push_back({IccSig("B2A1"), lut16(3, 3)});
       return BuildProfile(IccHeaderFields{}, t);
     }},
    {"lut16-cut",
     [] {
       // Two bytes are one 16-bit entry, the smallest loss that leaves a lut16 short. Both
       // directions are cut, so the fallback is tested for source and destination.
       return BuildProfile(
           labHeader(),
           plus(srgbTags(), {{IccSig("A2B0"), cut(lut16(3, 3), 2)},
                             {IccSig("B2A0"), cut(lut16(3, 3), 2)}}));
     }},
    {"lut16-one-grid-point",
     [] {
       // Byte 10 of a lut tag holds the number of grid points. One is below the minimum of two, as
       // there is nothing to interpolate between.
       return BuildProfile(
           labHeader(),
           plus(srgbTags(), {{IccSig("A2B0"), patched(lut16(3, 3), 10, 1)}}));
     }},
    {"lut16-4097-entries",
     [] {
       // Bytes 48 and 49 hold the number of input table entries, here one above the limit of 4096.
       // The data does not grow to match, so the note expected in ReasonsNameTheTag also shows
       // that the count is judged before the length.
       Bytes t = lut16(3, 3);
       WriteBE16At(t, 48, 4097);
       return BuildProfile(labHeader(),
                           plus(srgbTags(), {{IccSig("B2A2"), t}}));
     }},
    {"lut-of-type-mAB",
     [] {
       // The first four bytes of a tag are its type. The contents stay those of a lut16, so it is
       // the signature alone that sets this table aside.
       Bytes t = lut16(3, 3);
       WriteBE32At(t, 0, IccSig("mAB "));
       return BuildProfile(labHeader(),
                           plus(srgbTags(), {{IccSig("A2B0"), t}}));
     }},
    {"lut-past-the-end-of-the-file",
     [] {
       // A2B0 is appended after the matrix/TRC tags, so it is the entry whose size gets raised,
       // and the tags needed for the fallback stay whole.
       return lastTagPastTheEnd(BuildProfile(
           labHeader(), plus(srgbTags(), {{IccSig("A2B0"), lut16(3, 3)}})));
     }},
    {"curve-past-the-end-of-the-file",
     [] {
       // Without an added table the last tag is bTRC, which a matrix/TRC side cannot do without.
       return lastTagPastTheEnd(BuildProfile(IccHeaderFields{}, srgbTags()));
     }},
    {"singular-matrix",
     [] {
       // Red is given green's numbers, so two colorants are equal and the determinant is zero.
       // ReasonsNameTheTag looks at the destination, the side that needs the inverse.
       return BuildProfile(IccHeaderFields{},
                           matrixTags(kGreen, GammaTag(2.2)));
     }},
    // Invertible, but the inversion takes no pivot other than the diagonal.
    {"zero-first-pivot",
     [] {
       // Only red's X differs from kRed. It is the first diagonal element of the matrix, where
       // elimination starts.
       const double red[3] = {0.0, 0.2225045, 0.0139322};
       return BuildProfile(IccHeaderFields{}, matrixTags(red, GammaTag(2.2)));
     }},
    {"para-type-4",
     [] {
       // Type 4 takes seven parameters. These are the numbers of the sRGB curve, with the last
       // two, the offsets, at zero: an unusual but well-formed curve.
       return BuildProfile(
           IccHeaderFields{},
           matrixTags(kRed, ParaTag(4, {2.4, 1 / 1.055, 0.055 / 1.055,
                                        1 / 12.92, 0.04045, 0, 0})));
     }},
    {"para-type-5",
     [] {
       // One above the highest function type, 4; the parameters are as many as type 4 takes, so
       // the type is what is wrong.
       return BuildProfile(
           IccHeaderFields{},
           matrixTags(kRed, ParaTag(5, {2.4, 1, 0, 1, 0, 0, 0})));
     }},
    {"para-type-3-cut",
     [] {
       // Type 3 takes five parameters and gets four.
       return BuildProfile(IccHeaderFields{},
                           matrixTags(kRed, ParaTag(3, {2.4, 1, 0, 1})));
     }},
    {"curv-entries-past-the-tag",
     [] {
       // The count inside the tag still says 3 entries after the last 16-bit one has been cut off.
       return BuildProfile(IccHeaderFields{},
                           matrixTags(kRed, cut(CurvTag({0, 100, 65535}), 2)));
     }},
    {"curve-of-type-sf32",
     [] {
       // The gamma data stays and the type signature changes. The same curve goes to all three
       // channels, and the reason is expected to name the first, rTRC.
       Bytes c = GammaTag(2.2);
       WriteBE32At(c, 0, IccSig("sf32"));
       return BuildProfile(IccHeaderFields{}, matrixTags(kRed, c));
     }},
    // A media white of zero: no absolute colorimetric precise side.
    {"media-white-zero",
     [] {
       IccHeaderFields h;
       h.deviceClass = IccSig("prtr");
       return BuildProfile(
           h, plus(srgbTags(), {{IccSig("wtpt"), XyzTag(0, 0, 0)}}));
     }},
    // A colorant of another type: the specified world reads its numbers,
    // a precise world wants an XYZ tag.
    {"colorant-of-type-sf32",
     [] {
       // Element 0 is rXYZ in the order matrixTags gives; the other two colorants keep their type.
       std::vector<IccTag> t = srgbTags();
       WriteBE32At(t[0].data, 0, IccSig("sf32"));
       return BuildProfile(IccHeaderFields{}, t);
     }},
    {"colorant-cut",
     [] {
       // Element 1 is gXYZ. An XYZ tag is 20 bytes, 8 of type and padding and three numbers of 4,
       // so 16 bytes leave out Z.
       std::vector<IccTag> t = srgbTags();
       t[1].data.resize(16);
       return BuildProfile(IccHeaderFields{}, t);
     }},
    {"no-green-curve",
     [] {
       std::vector<IccTag> t = srgbTags();
       // Element 4 is gTRC. The red and blue curves stay, so the reason has to name the one that
       // is gone.
       t.erase(t.begin() + 4);
       return BuildProfile(IccHeaderFields{}, t);
     }},
};

// Holds the written profiles as files, shared by the tests of the suite. They are read and not
// changed, so the order of the tests does not matter.
class SyntheticProfiles : public testing::Test {
 protected:
  // Runs once, before the suite's first test; until then paths_ is empty and path() would throw.
  static void SetUpTestSuite() {
    for (const Synthetic &p : kSynthetic)
      paths_[p.name] = WriteTempFile(p.bytes(), p.name);
  }
  // at() throws for a name that is not in kSynthetic, where operator[] would hand back an empty
  // path.
  static std::string path(const std::string &name) { return paths_.at(name); }
  // Walks kSynthetic and not the map, so the files come in the order of the table above.
  static std::vector<std::string> all() {
    std::vector<std::string> v;
    for (const Synthetic &p : kSynthetic) v.push_back(paths_.at(p.name));
    return v;
  }
  // Static because googletest makes a new fixture object for each test, while the files are
  // written once for the suite.
  static std::map<std::string, std::string> paths_;
};

std::map<std::string, std::string> SyntheticProfiles::paths_;

// Asks the library directly and returns whether it gave back a world; a profile that does not open
// also counts as not built. The files are opened separately even if both paths are the same, and
// the source is closed again if the destination fails to open.
bool libraryBuilds(const std::string &source, const std::string &destination,
                   int intent, uint32_t flags = 0) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(source.c_str(), &src) != 0) return false;
  if (SDKCMOpenProfile(destination.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return false;
  }
  // Without flags the plain creation call is used and not the Ex one with 0, so both entry points
  // are exercised.
  ColorWorldHandle world =
      flags == 0 ? SDKCMCreateColorWorld(intent, &src, nullptr, &dst, nullptr)
                 : SDKCMCreateColorWorldEx(intent, &src, nullptr, &dst, nullptr,
                                           flags);
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  SDKCMDisposeColorWorld(world);
  return world != nullptr;
}

// info's "to itself" prediction against the library's own creation, in the
// JSON and in the text, which names any disagreement.
void expectInfoAgrees(const std::string &profile, const TempDir &dir) {
  // The library decides what is expected. If it will not open the profile, info must exit with 1,
  // except for a gray profile, where it exits with 0 and its JSON has grayImages.
  ProfileHandle probe = nullptr;
  const bool opens = SDKCMOpenProfile(profile.c_str(), &probe) == 0;
  if (opens) SDKCMCloseProfile(&probe);
  RunResult run = Tool({"info", "--json", profile}, dir);
  if (!opens) {
    // The tool takes a gray profile itself, for gray images.
    const nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
    // The discarded test comes first because output that did not parse cannot be indexed.
    const bool gray = !j.is_discarded() && j["header"]["colorSpace"] == "gray";
    EXPECT_EQ(run.exitCode, gray ? 0 : 1) << profile;
    EXPECT_EQ(!j.is_discarded() && j.contains("grayImages"), gray) << profile;
    return;
  }
  // A failed ASSERT leaves this helper only, so a caller looping over profiles goes on to the next
  // one.
  ASSERT_EQ(run.exitCode, 0) << profile << ": " << run.err;
  const nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << profile;
  ASSERT_EQ(j["intents"].size(), 4u) << profile;
  for (int intent = 0; intent < 4; ++intent) {
    const auto &w = j["intents"][intent]["worldWithItself"];
    // Both JSON values are held against a world this test builds itself, so the tool cannot pass
    // by being wrong in the same way twice.
    const bool built = libraryBuilds(profile, profile, intent);
    EXPECT_EQ(w["created"].get<bool>(), built) << profile << " " << intent;
    EXPECT_EQ(w["predicted"].get<bool>(), built) << profile << " " << intent;
    const auto &p = j["intents"][intent]["precise"]["worldWithItself"];
    const bool precise =
        libraryBuilds(profile, profile, intent, SDKCM_WORLD_PRECISE);
    EXPECT_EQ(p["created"].get<bool>(), precise) << profile << " " << intent;
    EXPECT_EQ(p["predicted"].get<bool>(), precise)
        << profile << " precise " << intent;
  }
  RunResult text = Tool({"info", profile}, dir);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out.find("against this analysis"), std::string::npos)
      << profile << "\n"
      << text.out;
}

// Every profile the tests use or could: the installed ones (icc-profiles-free,
// colord-data, ghostscript, Argyll's references), the two colprof printers
// and the written ones.
TEST_F(SyntheticProfiles, InfoAgreesWithTheLibraryOnEveryProfile) {
  std::vector<std::string> profiles = all();
  for (const char *root : {TCM_SYSTEM_ICC_DIR, TCM_ARGYLL_REF_DIR}) {
    // With the error code, a root that cannot be opened gives an empty walk and not an exception.
    // The count checked below notices if too few profiles were found.
    std::error_code ec;
    for (const auto &e :
         std::filesystem::recursive_directory_iterator(root, ec)) {
      std::string ext = e.path().extension().string();
      // The cast is needed because tolower is undefined for negative values, which a plain char
      // can hold. Lower case lets LCMSLABI.ICM match ".icm".
      for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (e.is_regular_file() && (ext == ".icc" || ext == ".icm"))
        profiles.push_back(e.path().string());
    }
  }
  profiles.push_back(kCmykPrinter);
  profiles.push_back(kXyzPrinter);
  // Asks for more than 40 profiles besides the written ones, so the test cannot pass on its own
  // files when the installed ones are missing.
  ASSERT_GT(profiles.size(), std::size(kSynthetic) + 40);
  TempDir dir;
  for (const std::string &p : profiles) expectInfoAgrees(p, dir);
}

// The case that once drifted: info called a side matrix/TRC while the
// library refused it for the lut8's five inputs.
TEST_F(SyntheticProfiles, FiveInputLut8IsRefusedNotPassedOver) {
  TempDir dir;
  const std::string profile = path("lut8-five-inputs");
  const nlohmann::json j = InfoJson(profile, dir);
  const auto &perceptual = j["intents"][0]["source"];
  EXPECT_FALSE(perceptual["usable"].get<bool>());
  const std::string reason = perceptual["reason"];
  EXPECT_NE(reason.find("A2B0, a lut8 of 5 to 3 channels"), std::string::npos)
      << reason;
  // The destination is a good sRGB profile, so the refusal can only come from the source table.
  EXPECT_FALSE(libraryBuilds(profile, Icc("sRGB.icc"), 0));
  // Relative colorimetric has no A2B1: the matrix/TRC tags are read.
  EXPECT_EQ(j["intents"][1]["source"]["transform"], "matrix/TRC");
  EXPECT_TRUE(libraryBuilds(profile, Icc("sRGB.icc"), 1));
  // Cut short, the table is not whole and the side falls back.
  const nlohmann::json cutInfo = InfoJson(path("lut8-five-inputs-cut"), dir);
  EXPECT_EQ(cutInfo["intents"][0]["source"]["transform"], "matrix/TRC");
  EXPECT_TRUE(libraryBuilds(path("lut8-five-inputs-cut"), Icc("sRGB.icc"), 0));
}

// A reason names the tag and what is wrong with it.
TEST_F(SyntheticProfiles, ReasonsNameTheTag) {
  TempDir dir;
  // A row names the profile, the intent, the side that must be unusable, and words that must all
  // occur in its reason. The intent decides which table is looked up: 0 for A2B0 or B2A0, 1 for
  // A2B1 or B2A1.
  const struct {
    const char *profile;
    int intent;
    const char *side;
    std::vector<std::string> words;
  } cases[] = {
      {"singular-matrix",
       0,
       "destination",
       {"B2A0 is not in the profile", "colorant matrix cannot be inverted"}},
      {"zero-first-pivot", 0, "destination", {"cannot be inverted"}},
      {"para-type-5", 0, "source", {"rTRC", "type other than 0 to 4"}},
      {"curv-entries-past-the-tag", 0, "source", {"rTRC", "entries"}},
      {"curve-of-type-sf32", 2, "destination", {"rTRC", "not a curv or para"}},
      {"colorant-cut", 0, "source", {"gXYZ", "too short"}},
      {"no-green-curve", 0, "source", {"gTRC", "not in the profile"}},
      {"curve-past-the-end-of-the-file",
       0,
       "source",
       {"bTRC", "end of the file"}},
      {"lut16-five-outputs", 0, "destination", {"B2A0", "3 to 5 channels"}},
      {"lut16-source-three-to-four", 0, "source", {"A2B0", "3 to 4"}},
      {"lut16-source-three-to-four", 1, "destination", {"B2A1", "4 to 3"}},
      {"lut8-two-inputs", 1, "source", {"A2B1", "2 to 3"}},
  };
  for (const auto &c : cases) {
    const nlohmann::json j = InfoJson(path(c.profile), dir);
    const auto &side = j["intents"][c.intent][c.side];
    // A usable side carries no reason worth reading, so the test stops here and names the profile.
    ASSERT_FALSE(side["usable"].get<bool>()) << c.profile;
    const std::string reason = side["reason"];
    for (const std::string &w : c.words)
      EXPECT_NE(reason.find(w), std::string::npos)
          << c.profile << ": " << reason;
  }
  // Damaged tables are passed over for the matrix/TRC tags, and the note
  // says why.
  const struct {
    // These rows are the counterpart of the ones above: the side stays usable as matrix/TRC, and
    // the text to find is in its note and not in a reason.
    const char *profile;
    int intent;
    const char *side;
    const char *word;
  } notes[] = {
      {"lut16-cut", 0, "source", "A2B0 declares more data"},
      {"lut16-cut", 0, "destination", "B2A0 declares more data"},
      {"lut16-one-grid-point", 0, "source", "fewer than 2 grid points"},
      {"lut16-4097-entries", 2, "destination", "2 to 4096 entries"},
      {"lut-of-type-mAB", 0, "source", "not a lut16 or lut8"},
      {"lut-past-the-end-of-the-file", 0, "source", "end of the file"},
  };
  for (const auto &n : notes) {
    const nlohmann::json j = InfoJson(path(n.profile), dir);
    const auto &side = j["intents"][n.intent][n.side];
    EXPECT_EQ(side["transform"], "matrix/TRC") << n.profile;
    const std::string note = side["note"];
    EXPECT_NE(note.find(n.word), std::string::npos)
        << n.profile << ": " << note;
  }
  // A colorant tag of type sf32 makes a specified side and no precise one.
  const nlohmann::json j = InfoJson(path("colorant-of-type-sf32"), dir);
  // One colorant tag serves both directions, as a matrix for the source and inverted for the
  // destination, so both sides must show the same split between specified and precise.
  for (const char *side : {"source", "destination"}) {
    EXPECT_TRUE(j["intents"][0][side]["usable"].get<bool>()) << side;
    const auto &precise = j["intents"][0]["precise"][side];
    ASSERT_FALSE(precise["usable"].get<bool>()) << side;
    const std::string reason = precise["reason"];
    EXPECT_NE(reason.find("rXYZ is not of type XYZ"), std::string::npos)
        << reason;
  }
}

// Between two profiles, the sides info names and its connection-space rule
// predict whether the library builds a world, and its precise sides whether
// it builds a precise one, for every intent: real profiles and the written
// ones.
TEST_F(SyntheticProfiles, SidesPredictEveryPairingTheLibraryBuilds) {
  TempDir dir;
  // Real profiles with matrix/TRC tags and with tables, to be paired with the written ones in both
  // roles.
  std::vector<std::string> profiles = {
      Icc("sRGB.icc"),      Icc("ITULab.icc"),
      Icc("LCMSLABI.ICM"),  Icc("colord/Rec709.icc"),
      Icc("LStar-RGB.icc"), kCmykPrinter,
      kXyzPrinter};
  for (const std::string &p : all()) profiles.push_back(p);
  std::vector<nlohmann::json> info;
  // The tool runs once per profile and its answers are reused. With 7 real and 26 written profiles
  // there are 33 * 33 * 4 = 4356 combinations, each tried as a specified and as a precise world.
  for (const auto &p : profiles) info.push_back(InfoJson(p, dir));
  // Tallies of what the library did, not of what was predicted. They show at the end that the
  // agreement was not reached by one outcome throughout.
  int built = 0, refused = 0, preciseBuilt = 0, preciseRefused = 0;
  for (size_t s = 0; s < profiles.size(); ++s)
    for (size_t d = 0; d < profiles.size(); ++d)
      for (int intent = 0; intent < 4; ++intent) {
        const auto &a = info[s]["intents"][intent]["source"];
        const auto &b = info[d]["intents"][intent]["destination"];
        bool predicted = a["usable"].get<bool>() && b["usable"].get<bool>();
        if (predicted) {
          // Only a table side is bound to the header's connection space; a matrix/TRC side counts
          // as not XYZ even when its header says so.
          const bool aXYZ = a["transform"] != "matrix/TRC" &&
                            info[s]["header"]["connectionSpace"] == "XYZ";
          const bool bXYZ = b["transform"] != "matrix/TRC" &&
                            info[d]["header"]["connectionSpace"] == "XYZ";
          // Two tables in XYZ meet, and so does a matrix/TRC side with a Lab table; a matrix/TRC
          // side with an XYZ table does not.
          predicted = aXYZ == bXYZ;
        }
        const bool world = libraryBuilds(profiles[s], profiles[d], intent);
        EXPECT_EQ(world, predicted)
            << profiles[s] << " -> " << profiles[d] << " intent " << intent;
        (world ? built : refused)++;
        // Precise sides meet in XYZ whatever their connection spaces.
        const bool precisePredicted =
            info[s]["intents"][intent]["precise"]["source"]["usable"]
                .get<bool>() &&
            info[d]["intents"][intent]["precise"]["destination"]["usable"]
                .get<bool>();
        const bool precise = libraryBuilds(profiles[s], profiles[d], intent,
                                           SDKCM_WORLD_PRECISE);
        EXPECT_EQ(precise, precisePredicted)
            << profiles[s] << " -> " << profiles[d] << " intent " << intent
            << " precise";
        (precise ? preciseBuilt : preciseRefused)++;
      }
  // The set holds both outcomes, for each kind of world.
  EXPECT_GT(built, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(preciseBuilt, 0);
  EXPECT_GT(preciseRefused, 0);
}

}  // namespace

namespace {

// A version 4 profile with only lutAtoB/lutBtoA 0 tags: no specified world
// reads them, a precise world reads them for every intent, the 0 tag standing
// in for the absent 1 and 2 tags, and the library builds what info says.
TEST(Info, PreciseColumnReadsV4TablesAndFallsBackToTheZeroTag) {
  TempDir dir;
  // Only A2B0 and B2A0, as lutAtoBType and lutBtoAType (curves, a colour
  // table of sRGB sampled at 5 points, curves).
  const std::string profile = dir / "v4-mab.icc";
  ASSERT_TRUE(WriteV4LutProfile(profile, 5));
  const nlohmann::json j = InfoJson(profile, dir);
  ASSERT_FALSE(j.is_discarded());
  ASSERT_EQ(j["intents"].size(), 4u);
  for (int intent = 0; intent < 4; ++intent) {
    const auto &i = j["intents"][intent];
    EXPECT_FALSE(i["source"]["usable"].get<bool>()) << intent;
    EXPECT_FALSE(i["worldWithItself"]["created"].get<bool>()) << intent;
    const auto &p = i["precise"];
    // The last field is the prefix of the tag that should be reported absent; the intent's number
    // is added to it below.
    const struct {
      const char *side, *transform, *tag, *absent;
    } sides[] = {{"source", "lutAtoB", "A2B0", "A2B"},
                 {"destination", "lutBtoA", "B2A0", "B2A"}};
    for (const auto &side : sides) {
      const auto &v = p[side.side];
      ASSERT_TRUE(v["usable"].get<bool>()) << intent << " " << v.dump();
      EXPECT_EQ(v["transform"], side.transform);
      EXPECT_EQ(v["tags"], side.tag);
      // The grid size handed to WriteV4LutProfile above, read back through info.
      EXPECT_EQ(v["gridPoints"], 5);
      // The perceptual intent's own tag is the 0 tag, so nothing was replaced and there is nothing
      // to note.
      if (intent == 0) {
        EXPECT_FALSE(v.contains("note")) << v.dump();
      } else {
        const std::string note = v["note"];
        // For intent 3 on the source side this gives "A2B1", since absolute colorimetric looks for
        // the relative colorimetric table first.
        const std::string own =
            side.absent + std::to_string(intent == 3 ? 1 : intent);
        EXPECT_NE(note.find(own + " is not in the profile"), std::string::npos)
            << note;
      }
    }
    EXPECT_TRUE(p["worldWithItself"]["created"].get<bool>()) << intent;
    EXPECT_TRUE(p["worldWithItself"]["predicted"].get<bool>()) << intent;
    // Confirms the two JSON values above with a world built here, outside the tool.
    EXPECT_TRUE(libraryBuilds(profile, profile, intent, SDKCM_WORLD_PRECISE));
  }
  RunResult text = Tool({"info", profile}, dir);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // This wording belongs to intent 2, the one whose own table would be A2B2.
  EXPECT_NE(text.out.find("lutAtoB A2B0, 3 to 3 channels, 5-point grid (A2B2 "
                          "is not in the profile, A2B0 read in its place)"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("lutBtoA B2A0"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("against this analysis"), std::string::npos)
      << text.out;
}

}  // namespace
