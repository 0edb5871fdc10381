// Side plans on written profiles: which tag and reader each kind of world's
// side takes, what it passes over and why, and why a side is refused. The
// plans are the one verdict of the library's creation and of tcmatch info;
// each row also builds the world the plan predicts.
#include "profile/side_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "profile/profile.h"
#include "support/icc_writer.h"

namespace {

const double kRed[3] = {0.4360747, 0.2225045, 0.0139322};
const double kGreen[3] = {0.3850649, 0.7168786, 0.0971045};
const double kBlue[3] = {0.1430804, 0.0606169, 0.7141733};

std::vector<IccTag> matrixTags() {
  return {{IccSig("rXYZ"), XyzTag(kRed[0], kRed[1], kRed[2])},
          {IccSig("gXYZ"), XyzTag(kGreen[0], kGreen[1], kGreen[2])},
          {IccSig("bXYZ"), XyzTag(kBlue[0], kBlue[1], kBlue[2])},
          {IccSig("rTRC"), GammaTag(2.2)},
          {IccSig("gTRC"), GammaTag(2.2)},
          {IccSig("bTRC"), GammaTag(2.2)}};
}

Bytes lut16(uint8_t in, uint8_t out) {
  return Lut16Tag(in, out, 2, LinearTables16(in, 256), 256,
                  IdentityClut16(in, out, 2), LinearTables16(out, 256), 256);
}

IccHeaderFields labHeader(uint32_t space = IccSig("RGB ")) {
  IccHeaderFields h;
  h.connectionSpace = IccSig("Lab ");
  h.colorSpace = space;
  if (space == IccSig("CMYK")) h.deviceClass = IccSig("prtr");
  return h;
}

std::vector<IccTag> plus(std::vector<IccTag> tags, std::vector<IccTag> more) {
  tags.insert(tags.end(), more.begin(), more.end());
  return tags;
}

struct PlanCase {
  const char *name;
  std::function<Bytes()> profile;
  bool precise;
  ProfileSide side;
  int intent;
  SideReader reader;
  const char *tag;  // "" for none
  RuleReason reason;
  const char *reasonTag;  // "" for the side as a whole
  const char *passedTag;  // "" for none
  RuleReason passedReason;
};

constexpr ProfileSide kSrc = ProfileSide::kSource;
constexpr ProfileSide kDst = ProfileSide::kDestination;
constexpr RuleReason kOk = RuleReason::kAccepted;

uint32_t sigOrZero(const char *s) {
  return s[0] ? (uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
                 uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3])))
              : 0;
}

const PlanCase kCases[] = {
    {"matrixTrcSource", [] { return BuildProfile({}, matrixTags()); }, false,
     kSrc, 0, SideReader::kMatrixTrc, "", kOk, "", "A2B0",
     RuleReason::kTagAbsent},
    {"lut16Source",
     [] {
       return BuildProfile(labHeader(),
                           plus(matrixTags(), {{IccSig("A2B1"), lut16(3, 3)}}));
     },
     false, kSrc, 3, SideReader::kLut16, "A2B1", kOk, "", "", kOk},
    // A cut table is passed over for the matrix/TRC tags.
    {"cutLutPassedOver",
     [] {
       Bytes t = lut16(3, 3);
       t.resize(t.size() - 2);
       return BuildProfile(labHeader(),
                           plus(matrixTags(), {{IccSig("B2A0"), t}}));
     },
     false, kDst, 0, SideReader::kMatrixTrc, "", kOk, "", "B2A0",
     RuleReason::kLutOverrun},
    // A whole table of five outputs decides the side: refused.
    {"fiveOutputsRefused",
     [] {
       return BuildProfile(labHeader(),
                           plus(matrixTags(), {{IccSig("B2A0"), lut16(3, 5)}}));
     },
     false, kDst, 0, SideReader::kLut16, "B2A0",
     RuleReason::kLutChannelsOverFour, "B2A0", "", kOk},
    {"sourceThreeToFourRefused",
     [] {
       return BuildProfile(labHeader(),
                           plus(matrixTags(), {{IccSig("A2B0"), lut16(3, 4)}}));
     },
     false, kSrc, 0, SideReader::kLut16, "A2B0", RuleReason::kSourceChannels,
     "A2B0", "", kOk},
    // A specified side reads a colorant's numbers whatever its type; a
    // precise side wants an XYZ tag.
    {"sf32ColorantSpecified",
     [] {
       std::vector<IccTag> t = matrixTags();
       WriteBE32At(t[1].data, 0, IccSig("sf32"));
       return BuildProfile({}, t);
     },
     false, kSrc, 0, SideReader::kMatrixTrc, "", kOk, "", "A2B0",
     RuleReason::kTagAbsent},
    {"sf32ColorantPrecise",
     [] {
       std::vector<IccTag> t = matrixTags();
       WriteBE32At(t[1].data, 0, IccSig("sf32"));
       return BuildProfile({}, t);
     },
     true, kSrc, 0, SideReader::kNone, "", RuleReason::kColorantWrongType,
     "gXYZ", "A2B0", RuleReason::kTagAbsent},
    {"missingCurve",
     [] {
       std::vector<IccTag> t = matrixTags();
       t.pop_back();
       return BuildProfile({}, t);
     },
     false, kDst, 1, SideReader::kNone, "", RuleReason::kTagAbsent, "bTRC",
     "B2A1", RuleReason::kTagAbsent},
    {"singularDestination",
     [] {
       std::vector<IccTag> t = matrixTags();
       t[0].data = XyzTag(kGreen[0], kGreen[1], kGreen[2]);
       return BuildProfile({}, t);
     },
     false, kDst, 0, SideReader::kNone, "", RuleReason::kSingularMatrix, "",
     "B2A0", RuleReason::kTagAbsent},
    // A precise side reads the 0 tag for a missing intent tag.
    {"preciseZeroTagStandsIn",
     [] {
       return BuildProfile(labHeader(),
                           plus(matrixTags(), {{IccSig("A2B0"), lut16(3, 3)}}));
     },
     true, kSrc, 2, SideReader::kLut16, "A2B0", kOk, "", "A2B2",
     RuleReason::kTagAbsent},
    // ... and refuses an unusable tag rather than passing it over.
    {"preciseCutTagRefused",
     [] {
       Bytes t = lut16(3, 3);
       t.resize(t.size() - 2);
       return BuildProfile(labHeader(),
                           plus(matrixTags(), {{IccSig("A2B0"), t}}));
     },
     true, kSrc, 0, SideReader::kLut16, "A2B0", RuleReason::kLutOverrun, "A2B0",
     "", kOk},
    {"preciseWrongTableType",
     [] {
       Bytes t = lut16(3, 3);
       WriteBE32At(t, 0, IccSig("mBA "));
       return BuildProfile(labHeader(),
                           plus(matrixTags(), {{IccSig("A2B0"), t}}));
     },
     true, kSrc, 0, SideReader::kNone, "A2B0", RuleReason::kPreciseTagType,
     "A2B0", "", kOk},
    {"preciseChannelsOfCmykData",
     [] {
       return BuildProfile(labHeader(IccSig("CMYK")),
                           {{IccSig("A2B0"), lut16(3, 3)}});
     },
     true, kSrc, 0, SideReader::kLut16, "A2B0", RuleReason::kPreciseChannels,
     "A2B0", "", kOk},
    // Absolute colorimetric scales by the media white: a white of zero
    // refuses the side at intent 3 only.
    {"preciseZeroMediaWhiteAbsolute",
     [] {
       IccHeaderFields h;
       h.deviceClass = IccSig("prtr");
       return BuildProfile(
           h, plus(matrixTags(), {{IccSig("wtpt"), XyzTag(0, 0, 0)}}));
     },
     true, kSrc, 3, SideReader::kNone, "", RuleReason::kMediaWhite, "wtpt",
     "A2B1", RuleReason::kTagAbsent},
    {"preciseZeroMediaWhiteRelative",
     [] {
       IccHeaderFields h;
       h.deviceClass = IccSig("prtr");
       return BuildProfile(
           h, plus(matrixTags(), {{IccSig("wtpt"), XyzTag(0, 0, 0)}}));
     },
     true, kSrc, 1, SideReader::kMatrixTrc, "", kOk, "", "A2B1",
     RuleReason::kTagAbsent},
    {"preciseMatrixTrcIsForRgb",
     [] { return BuildProfile(labHeader(IccSig("CMYK")), {}); }, true, kDst, 1,
     SideReader::kNone, "", RuleReason::kMatrixTrcNotRgb, "", "B2A1",
     RuleReason::kTagAbsent},
};

void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.name; }

class SidePlans : public testing::TestWithParam<PlanCase> {};

TEST_P(SidePlans, ReaderTagAndReason) {
  const PlanCase &c = GetParam();
  const std::string path = WriteTempFile(c.profile(), c.name);
  ScopedProfile profile(path);
  ASSERT_TRUE(profile.ok());
  const TagSource source = ProfileTagSource(profile.ref());
  const SidePlan plan = c.precise ? PlanPreciseSide(source, c.side, c.intent)
                                  : PlanSpecifiedSide(source, c.side, c.intent);
  EXPECT_EQ(plan.reader, c.reader);
  EXPECT_EQ(plan.tag, sigOrZero(c.tag));
  EXPECT_EQ(plan.reason, c.reason) << RuleText(plan.reason);
  EXPECT_EQ(plan.reasonTag, sigOrZero(c.reasonTag));
  EXPECT_EQ(plan.passedTag, sigOrZero(c.passedTag));
  EXPECT_EQ(plan.passedReason, c.passedReason) << RuleText(plan.passedReason);

  // The library builds a world with the profile on this side exactly when
  // the plan says the side can be made (sRGB-like matrix/TRC on the other
  // side; a Lab table source meets a matrix/TRC destination).
  const std::string other = WriteTempFile(BuildProfile({}, matrixTags()),
                                          std::string(c.name) + "-other");
  ScopedProfile partner(other);
  ProfileHandle *src = c.side == kSrc ? profile.ref() : partner.ref();
  ProfileHandle *dst = c.side == kSrc ? partner.ref() : profile.ref();
  ColorWorldHandle world =
      SDKCMCreateColorWorldEx(c.intent, src, nullptr, dst, nullptr,
                              c.precise ? SDKCM_WORLD_PRECISE : 0);
  EXPECT_EQ(world != nullptr, plan.usable());
  SDKCMDisposeColorWorld(world);
}

INSTANTIATE_TEST_SUITE_P(Cases, SidePlans, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlanCase> &row) {
                           return std::string(row.param.name);
                         });

// A kept tag is the lookup table the side reads, released through the
// source; nothing stays loaded otherwise.
TEST(SidePlan, KeepsTheTableItReads) {
  const std::string path = WriteTempFile(
      BuildProfile(labHeader(),
                   plus(matrixTags(), {{IccSig("A2B0"), lut16(3, 3)}})),
      "kept");
  ScopedProfile profile(path);
  ASSERT_TRUE(profile.ok());
  const TagSource source = ProfileTagSource(profile.ref());
  uint8_t *tag = nullptr;
  uint32_t size = 0;
  const SidePlan plan = PlanSpecifiedSide(source, kSrc, 0, &tag, &size);
  ASSERT_TRUE(plan.usable());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(size, lut16(3, 3).size());
  EXPECT_EQ(ReadBE32At(Bytes(tag, tag + 4), 0), IccSig("mft2"));
  source.release(source.context, tag);
  uint8_t *none = nullptr;
  EXPECT_TRUE(PlanSpecifiedSide(source, kSrc, 2, &none, &size).usable());
  EXPECT_EQ(none, nullptr);  // matrix/TRC: no table to keep
}

}  // namespace
