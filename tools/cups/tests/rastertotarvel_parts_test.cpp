// The filter's parts: job options, the choice of the printer profile, the
// page header checks, the colour worlds of a job, the banded matching, and
// how pdftotarvel has gstoraster render a job.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "job_settings.h"
#include "job_world.h"
#include "page_matcher.h"
#include "print_job.h"
#include "printer_profiles.h"
#include "raster_bytes.h"
#include "rasteriser.h"

namespace tcmprint {
namespace {

using namespace rastertotarvel_test;
using rastertotarvel::GhostscriptOptions;
using rastertotarvel::PlanRasteriser;
using rastertotarvel::RasteriserJob;
using Options = std::vector<std::pair<std::string, std::string>>;

// Folder of the demo profiles, a string the build passes in as a macro. It carries no trailing
// slash in the uses below: each test adds "/" and a file name.
const std::string kProfiles = TARVEL_DEMO_PROFILES;
// The RGB source for nearly all the worlds made here. It is read from the system's ICC folder, so
// the world and page tests need that profile installed on the machine that runs them.
const std::string kSrgb = "/usr/share/color/icc/sRGB.icc";

// One job's options and the settings they must give. The last two fields have defaults, so a row
// that ends at `error` expects no calibration and no thread count.
struct SettingsCase {
  const char *name;
  Options options;
  int intent;
  bool precise;
  bool bpc;
  // Empty stands for the default source: it is expected both when no option names a profile and
  // when the option says sRGB.
  std::string source;
  Exponents inCurves;
  int density;
  // How many warnings the options raise; the texts are not compared. An option with a bad value
  // costs one warning and leaves its setting at the default, so two bad tone values make 2.
  size_t warnings;
  // True when the job must be refused outright. The other expected values of such a row are
  // fillers, as the test stops before it looks at them.
  bool error;
  bool calibration = false;
  int threads = 0;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const SettingsCase &c, std::ostream *os) { *os << c.name; }

class JobSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(JobSettingsTest, ReadsOptions) {
  const SettingsCase &c = GetParam();
  const SettingsResult r = ReadJobSettings(c.options);
  // An empty error string means the options were accepted. When the two sides disagree, the
  // message shows what ReadJobSettings objected to.
  EXPECT_EQ(!r.error.empty(), c.error) << r.error;
  // A refused job has no settings worth comparing, and its row holds placeholders for them.
  if (c.error) return;
  EXPECT_EQ(r.settings.intent, c.intent);
  EXPECT_EQ(r.settings.precise, c.precise);
  EXPECT_EQ(r.settings.blackPointCompensation, c.bpc);
  EXPECT_EQ(r.settings.sourceProfile, c.source);
  EXPECT_EQ(r.settings.inCurves, c.inCurves);
  EXPECT_EQ(r.settings.densityPercent, c.density);
  EXPECT_EQ(r.warnings.size(), c.warnings);
  EXPECT_EQ(r.settings.calibration, c.calibration);
  EXPECT_EQ(r.settings.threads, c.threads);
}

// Exponents in hundredths, so 100 is 1.00 and leaves a tone unchanged. By the rows below the order
// is overall brightness, red, green, blue; the fifth stays 100 in all of them.
const Exponents kId = {100, 100, 100, 100, 100};

// The row "none" gives the defaults: intent 0, a precise world, no black point compensation. The
// intents are the ICC numbers: 0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute
// colorimetric. A tone option of p percent becomes the exponent 100 - p, so red -20 gives 120 and
// blue 50 gives 50; 51 is out of range and leaves 100 with a warning. The lambda at the end names
// the tests after the rows, so a row's name must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, JobSettingsTest,
    ::testing::Values(
        SettingsCase{"none", {}, 0, true, false, "", kId, 0, 0, false},
        SettingsCase{"ippIntent",
                     {{"print-rendering-intent", "saturation"}},
                     2,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     0,
                     false},
        SettingsCase{"relativeBpc",
                     {{"print-rendering-intent", "relative-bpc"}},
                     1,
                     true,
                     true,
                     "",
                     kId,
                     0,
                     0,
                     false},
        SettingsCase{"ppdIntentOverriddenByJob",
                     {{"TarvelIntent", "Absolute"},
                      {"cupsRenderingIntent", "Perceptual"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     0,
                     false},
        SettingsCase{"unknownIntent",
                     {{"TarvelIntent", "Vivid"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     1,
                     false},
        SettingsCase{"preciseAndBpc",
                     {{"TarvelPrecise", "True"}, {"TarvelBPC", "on"}},
                     0,
                     true,
                     true,
                     "",
                     kId,
                     0,
                     0,
                     false},
        SettingsCase{"notABool",
                     {{"TarvelPrecise", "maybe"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     1,
                     false},
        SettingsCase{"sourceName",
                     {{"TarvelSourceProfile", "AdobeRGB1998.icc"}},
                     0,
                     true,
                     false,
                     "AdobeRGB1998.icc",
                     kId,
                     0,
                     0,
                     false},
        SettingsCase{"sourceSrgbIsDefault",
                     {{"TarvelSourceProfile", "sRGB"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     0,
                     false},
        SettingsCase{"sourceWithFolder",
                     {{"TarvelSourceProfile", "../../etc/shadow"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     0,
                     true},
        SettingsCase{"sourceAbsolute",
                     {{"TarvelSourceProfile", "/etc/passwd"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     0,
                     true},
        SettingsCase{"sourceHidden",
                     {{"TarvelSourceProfile", ".x.icc"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     0,
                     true},
        // Lighter is an exponent below 1 (hundredths): 10 % lighter is 90.
        SettingsCase{"brightnessAndBalance",
                     {{"TarvelBrightness", "10"},
                      {"TarvelRed", "-20"},
                      {"TarvelBlue", "50"}},
                     0,
                     true,
                     false,
                     "",
                     Exponents{90, 120, 100, 50, 100},
                     0,
                     0,
                     false},
        SettingsCase{"toneOutOfRange",
                     {{"TarvelBrightness", "51"}, {"TarvelGreen", "x"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     2,
                     false},
        SettingsCase{"specifiedChosen",
                     {{"TarvelPrecise", "False"}},
                     0,
                     false,
                     false,
                     "",
                     kId,
                     0,
                     0,
                     false},
        SettingsCase{"calibrationAndThreads",
                     {{"cm-calibration", "true"}, {"TarvelThreads", "3"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     0,
                     false,
                     true,
                     3},
        SettingsCase{"threadsOutOfRange",
                     {{"TarvelThreads", "0"},
                      {"TarvelThreads", "300"},
                      {"cm-calibration", "false"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     0,
                     2,
                     false},
        SettingsCase{"density",
                     {{"TarvelDensity", "-30"}},
                     0,
                     true,
                     false,
                     "",
                     kId,
                     -30,
                     0,
                     false},
        // The printer application's vendor attributes, as PAPPL gives their
        // values: each stands for the option of the same meaning.
        SettingsCase{"ippVendorAttributes",
                     {{"print-rendering-intent", "saturation"},
                      {"tarvel-precise", "true"},
                      {"tarvel-black-point-compensation", "true"},
                      {"tarvel-brightness", "10"},
                      {"tarvel-red", "-20"},
                      {"tarvel-green", "5"},
                      {"tarvel-blue", "50"},
                      {"tarvel-density", "20"}},
                     2,
                     true,
                     true,
                     "",
                     Exponents{90, 120, 95, 50, 100},
                     20,
                     0,
                     false},
        SettingsCase{"ippSpecifiedAndCalibration",
                     {{"tarvel-precise", "false"},
                      {"tarvel-calibration", "true"},
                      {"tarvel-density", "60"}},
                     0,
                     false,
                     false,
                     "",
                     kId,
                     0,
                     1,
                     false,
                     true}),
    [](const auto &p) { return std::string(p.param.name); });

// The RGB values 0, 5, ... 255 on each axis matched
// through `world`, and for a three-to-three world its printer block.
std::vector<uint8_t> worldBytes(ColorWorldHandle world) {
  // 255 is a multiple of 5, so the 52 levels run from 0 to 51 * 5 = 255 and include both ends. A
  // step that does not divide 255 would leave out full white and the pure primaries.
  constexpr int kStep = 5, kLevels = 255 / kStep + 1;
  std::vector<uint8_t> rgb;
  for (int r = 0; r < kLevels; ++r)
    for (int g = 0; g < kLevels; ++g)
      for (int b = 0; b < kLevels; ++b)
        for (int v : {r, g, b}) rgb.push_back(uint8_t(v * kStep));
  // 52 * 52 * 52 = 140608 colours, laid out as an image one row high. The row's byte count, 421824
  // for RGB, fits the 32-bit field of the pixel map.
  const int32_t n = kLevels * kLevels * kLevels;
  const int32_t out = int32_t(SDKCMGetNumsOfOutPixComp(world));
  std::vector<uint8_t> bytes(size_t(n) * size_t(out));
  PixelMap src{n, 1, 3, n * 3, rgb.data()};
  PixelMap dst{n, 1, out, n * out, bytes.data()};
  // An empty vector is this helper's sign of failure. A caller has to rule it out before comparing
  // two results, since two failures would compare equal.
  if (SDKCMMatchPixelMap(world, &src, &dst) != 0) return {};
  // The printer block is taken just for worlds with three channels on both sides. The conversion
  // reports the number of bytes it wrote, and anything but the full block counts as a failure.
  if (SDKCMGetNumsOfInPixComp(world) == 3 && out == 3) {
    std::vector<uint8_t> block(SDKCM_IPB_BYTES);
    if (SDKCMConvertColorWorldToIPB(world, block.data()) != SDKCM_IPB_BYTES)
      return {};
    // The block goes behind the matched pixels, so one vector comparison covers both.
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  return bytes;
}

// Turns five exponents into the library's table form. The buffer has to be
// SDKCM_TONE_CURVE_SET_BYTES long before the call, because SDKCMCreatLUT writes through a bare
// pointer and cannot grow it.
std::vector<uint8_t> curveSet(const Exponents &e) {
  std::vector<uint8_t> set(SDKCM_TONE_CURVE_SET_BYTES);
  SDKCMCreatLUT(e[0], e[1], e[2], e[3], e[4], set.data());
  return set;
}

// The library's own world for the pair, made directly.
std::vector<uint8_t> directWorldBytes(const std::string &printer, int intent,
                                      uint32_t flags, const Exponents &in,
                                      const Exponents &out) {
  ProfileHandle src = nullptr, dst = nullptr;
  if (SDKCMOpenProfile(kSrgb.c_str(), &src) != 0) return {};
  // The source profile is already open at this point, so this failure path has to close it before
  // it returns; the one above has nothing to release.
  if (SDKCMOpenProfile(printer.c_str(), &dst) != 0) {
    SDKCMCloseProfile(&src);
    return {};
  }
  // Both sets are built even when they are not passed on. They are locals of the whole function,
  // so the pointers handed to the library stay valid until the world is disposed of.
  const std::vector<uint8_t> inSet = curveSet(in), outSet = curveSet(out);
  // Identity curves are passed as null, which asks for a world without tone curves, instead of as
  // a table that changes nothing. The two sides are decided separately: a job with a density but
  // no brightness has a null input set and a real output set.
  ColorWorldHandle world = SDKCMCreateColorWorldEx(
      intent, &src, in == kIdentityCurves ? nullptr : inSet.data(), &dst,
      out == kIdentityCurves ? nullptr : outSet.data(), flags);
  // The profiles are closed whether or not a world was made, and before it is used: the world does
  // its matching without them.
  SDKCMCloseProfile(&src);
  SDKCMCloseProfile(&dst);
  if (!world) return {};
  // The bytes are collected into a vector of their own first, since the handle is of no use after
  // the disposal that follows.
  std::vector<uint8_t> bytes = worldBytes(world);
  SDKCMDisposeColorWorld(world);
  return bytes;
}

// One setup for the world cache: the settings of a job, the printer profile, and the library flags
// those settings must lead to.
struct KindCase {
  const char *name;
  const char *printer;  // a demo profile
  JobSettings settings;
  uint32_t flags;  // the world the settings must give
  // Warnings expected from the first request for the world; a repeated request must add none.
  size_t warnings;
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

// Settings for a world test, with the fields not named here left at their defaults. Brightness
// goes into the first input exponent alone, so the colour balance stays neutral. Density is stored
// as a percentage and becomes curves later, through OutCurves().
JobSettings kind(int intent, bool precise, bool bpc, int brightness = 0,
                 int density = 0) {
  JobSettings s;
  s.intent = intent;
  s.precise = precise;
  s.blackPointCompensation = bpc;
  s.inCurves[0] = LighterExponent(brightness);
  s.densityPercent = density;
  return s;
}

constexpr uint32_t kPrecise = SDKCM_WORLD_PRECISE;
// Compensation is combined with the precise flag because the library applies it in precise worlds
// only; there is no case here that expects it alone.
constexpr uint32_t kPreciseBpc =
    SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION;

class WorldKindTest : public ::testing::TestWithParam<KindCase> {};

// The cache's world has the bytes of the library's own world of the kind
// the settings ask for, tone curves included.
TEST_P(WorldKindTest, CacheWorldIsTheLibrarysWorld) {
  const KindCase &c = GetParam();
  const std::string printer = kProfiles + "/" + c.printer;
  // A cache of its own for each case, so that the count of created worlds checked at the end
  // starts from nothing.
  WorldCache cache(c.settings);
  std::string error;
  ColorWorldHandle world = cache.Get(kSrgb, printer, &error);
  ASSERT_NE(world, nullptr) << error;
  // The warnings are taken before the second request below. That empties the list, so the last
  // expectation sees just what the second request added.
  EXPECT_EQ(cache.TakeWarnings().size(), c.warnings);
  const std::vector<uint8_t> got = worldBytes(world);
  // worldBytes() and directWorldBytes() both return an empty vector on failure. Without this check
  // two failures would pass the comparison below as equal.
  ASSERT_FALSE(got.empty());
  // Kept in a variable because the reference worlds below must all share these curves; they may
  // differ from the tested world in their flags alone.
  const Exponents outCurves = c.settings.OutCurves();
  EXPECT_EQ(got, directWorldBytes(printer, c.settings.intent, c.flags,
                                  c.settings.inCurves, outCurves));
  // The option acts: a precise world is not the specified one, and black
  // point compensation changes the precise world.
  if (c.flags & SDKCM_WORLD_PRECISE) {
    // The reference differs in one thing, flags 0 instead of the case's flags. Equal bytes would
    // mean that the precise flag had no effect on this printer.
    EXPECT_NE(got, directWorldBytes(printer, c.settings.intent, 0,
                                    c.settings.inCurves, outCurves));
  }
  if (c.flags & SDKCM_WORLD_BLACK_POINT_COMPENSATION) {
    // Compared with the precise world, not with the specified one, so the difference can come from
    // black point compensation alone.
    EXPECT_NE(got, directWorldBytes(printer, c.settings.intent, kPrecise,
                                    c.settings.inCurves, outCurves));
  }
  // Later pages of the setup reuse the world.
  EXPECT_EQ(cache.Get(kSrgb, printer, &error), world);
  // Two requests, one world: the second was answered from the cache. The pointer comparison above
  // shows the same handle came back, and this shows no spare world was made on the way.
  EXPECT_EQ(cache.created(), 1);
  EXPECT_TRUE(cache.TakeWarnings().empty());  // said once per job
}

// In the last two rows compensation is asked for but cannot be had: the expected flags lack it (0
// and kPrecise) and one warning tells the user. The two rows with tones use settings on both
// sides, for instance brightness -20 with density 10, so input and output curves are covered
// together.
INSTANTIATE_TEST_SUITE_P(
    Settings, WorldKindTest,
    ::testing::Values(
        KindCase{"specifiedCmyk", "cmyk-printer.icc", kind(0, false, false), 0,
                 0},
        KindCase{"specifiedRgb", "rgb-printer.icc", kind(0, false, false), 0,
                 0},
        KindCase{"preciseCmyk", "cmyk-printer.icc", kind(0, true, false),
                 kPrecise, 0},
        KindCase{"preciseRgb", "rgb-printer.icc", kind(0, true, false),
                 kPrecise, 0},
        KindCase{"preciseBpcCmyk", "cmyk-printer.icc", kind(1, true, true),
                 kPreciseBpc, 0},
        KindCase{"preciseBpcRgb", "rgb-printer.icc", kind(1, true, true),
                 kPreciseBpc, 0},
        KindCase{"preciseBpcTonesCmyk", "cmyk-printer.icc",
                 kind(1, true, true, 10, 10), kPreciseBpc, 0},
        KindCase{"preciseTonesRgb", "rgb-printer.icc",
                 kind(0, true, false, -20, 10), kPrecise, 0},
        // The library compensates black points in precise worlds only.
        KindCase{"bpcWithoutPrecise", "cmyk-printer.icc", kind(1, false, true),
                 0, 1},
        // Absolute colorimetric keeps the media's black.
        KindCase{"bpcAbsolute", "cmyk-printer.icc", kind(3, true, true),
                 kPrecise, 1}),
    [](const auto &p) { return std::string(p.param.name); });

// A page's qualifiers and the index in kEntries of the profile it must get, or -1 when no entry
// fits.
struct ChoiceCase {
  const char *name;
  Qualifiers page;
  int expected;
};

// Each key is colour, media and resolution joined by dots, and an empty part fits any value. The
// expected results are positions in this list, so an entry inserted in the middle shifts the
// numbers in the cases below; add new ones at the end.
const std::vector<ProfileEntry> kEntries = {
    {"RGB.Glossy.", "glossy.icc"},           // 0
    {"RGB.Plain.", "plain.icc"},             // 1
    {"RGB.Glossy.600dpi", "glossy600.icc"},  // 2
    {"CMYK..", "cmyk-any.icc"},              // 3
    {"..1200dpi", "any1200.icc"},            // 4
    {"RGB.Glossy.", "glossy-second.icc"},    // 5: never before 0
};

void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }

class ProfileChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Among the entries that fit, the one that names more qualifiers wins. A glossy RGB page at 600dpi
// fits entries 0, 2 and 5, and entry 2 is chosen because it also names the resolution. At 300dpi
// entries 0 and 5 are equally specific and the earlier one is taken.
TEST_P(ProfileChoiceTest, MostQualifiedMatchWins) {
  EXPECT_EQ(ChooseProfileEntry(kEntries, GetParam().page), GetParam().expected);
}

// The keyword `color` fits both the RGB and the CMYK keys. That is why the matte page ends at
// entry 3: its media is neither Glossy nor Plain, and the CMYK entry is the one that leaves the
// media open. The monochrome page at 300dpi gets -1, since the one entry without a colour asks for
// 1200dpi.
INSTANTIATE_TEST_SUITE_P(
    Pages, ProfileChoiceTest,
    ::testing::Values(
        ChoiceCase{"glossy300", {"RGB", "Glossy", "300dpi"}, 0},
        ChoiceCase{"glossy600", {"RGB", "Glossy", "600dpi"}, 2},
        ChoiceCase{"caseIgnored", {"rgb", "GLOSSY", "600DPI"}, 2},
        ChoiceCase{"plain600", {"RGB", "Plain", "600dpi"}, 1},
        ChoiceCase{"cmykAnything", {"CMYK", "Canvas", "150dpi"}, 3},
        ChoiceCase{"anyAt1200", {"Gray", "Plain", "1200dpi"}, 4},
        ChoiceCase{"none", {"RGB", "Canvas", "300dpi"}, -1},
        // IPP keywords, as a printer application has them.
        ChoiceCase{"ippGlossy", {"color", "photographic-glossy", "600dpi"}, 2},
        ChoiceCase{"ippPlain", {"color", "stationery", "300dpi"}, 1},
        ChoiceCase{"ippMonochromeIsNotRgb",
                   {"monochrome", "photographic-glossy", "300dpi"},
                   -1},
        ChoiceCase{"ippMatteTakesTheAnyMediaRow",
                   {"color", "photographic-matte", "300dpi"},
                   3}),
    [](const auto &p) { return std::string(p.param.name); });

// A job on the CMYK PPD as cupsd hands it on (print-color-mode from the
// queue's default or the job): the space gstoraster renders and the option
// added to make it so. Deep colour must win over cupsd's
// print-color-mode=color (sRGB for a PWG printer), and greyscale, by the
// colour model or by print-color-mode, over deep colour.
struct RasteriserCase {
  const char *name;
  const char *options;
  // Whether the printer takes PWG raster. If so, a raster document type may have to be added to
  // the options; in the CUPS raster rows nothing is added.
  bool pwgRaster;
  unsigned space;
  // The exact text appended to the options, with its leading space; empty when they must pass
  // through unchanged.
  const char *added;
};

void PrintTo(const RasteriserCase &c, std::ostream *os) { *os << c.name; }

class RasteriserPlanTest : public ::testing::TestWithParam<RasteriserCase> {};

TEST_P(RasteriserPlanTest, SpaceAndOptionsForGstoraster) {
  const RasteriserCase &c = GetParam();
  ppd_file_t *ppd = ppdOpenFile(TARVEL_PPD_DIR "/tarvel-photo-cmyk.ppd");
  ASSERT_NE(ppd, nullptr);
  const RasteriserJob job = PlanRasteriser(ppd, c.options, c.pwgRaster);
  // The PPD is closed before the plan is examined, so the plan must hold its own copy of whatever
  // it took from it.
  ppdClose(ppd);
  EXPECT_EQ(job.space, c.space);
  // The whole string is compared: the job's options must come first and unaltered, with the
  // addition behind them.
  EXPECT_EQ(job.options, std::string(c.options) + c.added);
}

// In the deep colour rows for PWG raster the added type settles the result: adobe-rgb_16 for
// colour, but sgray_8 as soon as the job is grey, whether that comes from print-color-mode or from
// ColorModel=Gray. The same job without deep colour needs no addition.
INSTANTIATE_TEST_SUITE_P(
    Jobs, RasteriserPlanTest,
    ::testing::Values(
        RasteriserCase{"colour", "print-color-mode=color", true,
                       CUPS_CSPACE_SRGB, ""},
        RasteriserCase{"monochrome", "print-color-mode=monochrome", true,
                       CUPS_CSPACE_SW, ""},
        RasteriserCase{"deep", "print-color-mode=color TarvelDeepColor=True",
                       true, CUPS_CSPACE_ADOBERGB,
                       " pwg-raster-document-type=adobe-rgb_16"},
        RasteriserCase{"deepMonochrome",
                       "print-color-mode=monochrome TarvelDeepColor=True", true,
                       CUPS_CSPACE_SW, " pwg-raster-document-type=sgray_8"},
        RasteriserCase{"deepGrayModel",
                       "print-color-mode=color ColorModel=Gray "
                       "TarvelDeepColor=True",
                       true, CUPS_CSPACE_SW,
                       " pwg-raster-document-type=sgray_8"},
        // For a CUPS raster printer the PPD's code decides alone.
        RasteriserCase{"deepCupsRaster", "TarvelDeepColor=True", false,
                       CUPS_CSPACE_ADOBERGB, ""},
        RasteriserCase{"ppdCodeCupsRaster", "print-color-mode=color", false,
                       CUPS_CSPACE_RGB, ""}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(Rasteriser, GhostscriptRendersAdobeRgbIntoItsProfile) {
  std::string options, error;
  ASSERT_TRUE(GhostscriptOptions(CUPS_CSPACE_SRGB, &options, &error));
  // sRGB rendering needs no extra Ghostscript option, so an empty string here is a success and not
  // a failure; the function's return value tells the two apart.
  EXPECT_EQ(options, "");
  ASSERT_TRUE(GhostscriptOptions(CUPS_CSPACE_ADOBERGB, &options, &error))
      << error;
  const std::string flag = "-sOutputICCProfile=";
  // Searching backwards from position 0 can match at the very start or not at all, which makes
  // this a prefix test. It is an ASSERT because the substr() below would throw on a string shorter
  // than the flag.
  ASSERT_EQ(options.rfind(flag, 0), 0u) << options;
  // The profile Ghostscript renders into must be the one the filter later takes as the source for
  // Adobe RGB pages. With two different files the pages would be converted from a colour space
  // they are not in.
  EXPECT_EQ(options.substr(flag.size()),
            SourceProfileFor(CUPS_CSPACE_ADOBERGB, JobSettings{}));
}

// The PPD name and the IPP keyword are tried on either side of the call, so the match must not
// depend on which one comes from the profile entry and which from the page.
TEST(PrinterProfiles, IppKeywordsMatchTheirPpdNames) {
  EXPECT_TRUE(QualifierMatches("Gray", "monochrome"));
  EXPECT_TRUE(QualifierMatches("monochrome", "Grayscale"));
  EXPECT_TRUE(QualifierMatches("CMYK", "color"));
  EXPECT_TRUE(QualifierMatches("stationery", "Plain"));
  // Two PPD names of one group are still two things.
  EXPECT_FALSE(QualifierMatches("RGB", "CMYK"));
  EXPECT_FALSE(QualifierMatches("Gray", "color"));
  // A near name is not enough: semi-gloss is a medium of its own and must not pick up a profile
  // made for glossy paper.
  EXPECT_FALSE(QualifierMatches("Glossy", "photographic-semi-gloss"));
}

TEST(PrinterProfiles, PathsAndResolutionNames) {
  // A relative name is looked up in the `profiles` folder below the given data folder; an absolute
  // one, as on the next line, is used as it is and the folder is ignored.
  EXPECT_EQ(ProfilePath("Tarvel/a.icc", "/d"), "/d/profiles/Tarvel/a.icc");
  EXPECT_EQ(ProfilePath("/abs/a.icc", "/d"), "/abs/a.icc");
  EXPECT_EQ(ResolutionName(300, 300), "300dpi");
  // Equal resolutions shrink to a single number, unequal ones keep both, horizontal first. The
  // result has to be spelt like the resolution part of the profile keys, such as 600dpi.
  EXPECT_EQ(ResolutionName(600, 300), "600x300dpi");
  EXPECT_EQ(FileName("/usr/share/color/icc/sRGB.icc"), "sRGB.icc");
  EXPECT_EQ(FileName("sRGB.icc"), "sRGB.icc");
}

// One change to a valid page header and whether the result is accepted, in normal and in
// calibration mode.
struct HeaderCase {
  const char *name;
  // A plain function pointer; the lambdas in the table convert to it because they capture nothing.
  void (*change)(cups_page_header2_t *);
  bool accepted;
  bool inCalibration;  // accepted in calibration mode
};

void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

class InputHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(InputHeaderTest, OnlyChunky8Or16BitRgbOrGrey) {
  // The starting point is a valid header: 100 by 10 pixels of 8-bit RGB, 300 bytes a line. A row
  // therefore states just what it alters, and the unaltered header is the first row.
  cups_page_header2_t h = RgbHeader(100, 10);
  GetParam().change(&h);
  // CheckInputHeader returns the reason for a refusal, or an empty string when the page can be
  // taken.
  EXPECT_EQ(CheckInputHeader(h, false).empty(), GetParam().accepted)
      << CheckInputHeader(h, false);
  EXPECT_EQ(CheckInputHeader(h, true).empty(), GetParam().inCalibration)
      << CheckInputHeader(h, true);
}

// The sizes have to agree with one another: bits per pixel is bits per colour times the channels,
// and bytes per line is 100 pixels times bits per pixel divided by 8, with no padding. So 16-bit
// RGB has 48 bits and 600 bytes. Several refused rows break one of these relations and leave the
// rest alone.
INSTANTIATE_TEST_SUITE_P(
    Headers, InputHeaderTest,
    ::testing::Values(
        HeaderCase{"rgb", [](cups_page_header2_t *) {}, true, true},
        HeaderCase{"srgb",
                   [](cups_page_header2_t *h) {
                     h->cupsColorSpace = CUPS_CSPACE_SRGB;
                   },
                   true, true},
        HeaderCase{"adobeRgb",
                   [](cups_page_header2_t *h) {
                     h->cupsColorSpace = CUPS_CSPACE_ADOBERGB;
                   },
                   true, true},
        HeaderCase{"sGray",
                   [](cups_page_header2_t *h) {
                     h->cupsColorSpace = CUPS_CSPACE_SW;
                     h->cupsBitsPerPixel = 8;
                     // One grey byte for each of the 100 pixels. The row after this one changes
                     // the colour space alone and keeps the RGB sizes, which must be refused.
                     h->cupsBytesPerLine = 100;
                   },
                   true, true},
        HeaderCase{
            "sGrayWithRgbLines",
            [](cups_page_header2_t *h) { h->cupsColorSpace = CUPS_CSPACE_SW; },
            false, false},
        HeaderCase{"deviceGray",
                   [](cups_page_header2_t *h) {
                     // Sizes identical to the accepted sGray page. The colour space by itself
                     // decides, and calibration mode does not admit it either.
                     h->cupsColorSpace = CUPS_CSPACE_K;
                     h->cupsBitsPerPixel = 8;
                     h->cupsBytesPerLine = 100;
                   },
                   false, false},
        HeaderCase{"sixteenBits",
                   [](cups_page_header2_t *h) {
                     h->cupsBitsPerColor = 16;
                     h->cupsBitsPerPixel = 48;
                     h->cupsBytesPerLine = 600;
                   },
                   true, true},
        HeaderCase{"sixteenBitsAdobeRgb",
                   [](cups_page_header2_t *h) {
                     h->cupsColorSpace = CUPS_CSPACE_ADOBERGB;
                     h->cupsBitsPerColor = 16;
                     h->cupsBitsPerPixel = 48;
                     h->cupsBytesPerLine = 600;
                   },
                   true, true},
        HeaderCase{"sixteenBitsGrey",
                   [](cups_page_header2_t *h) {
                     h->cupsColorSpace = CUPS_CSPACE_SW;
                     h->cupsBitsPerColor = 16;
                     h->cupsBitsPerPixel = 16;
                     // One 16-bit sample a pixel: 100 * 16 / 8 = 200 bytes.
                     h->cupsBytesPerLine = 200;
                   },
                   true, true},
        HeaderCase{"sixteenBitsCmyk",
                   [](cups_page_header2_t *h) {
                     h->cupsColorSpace = CUPS_CSPACE_CMYK;
                     h->cupsBitsPerColor = 16;
                     h->cupsBitsPerPixel = 64;
                     // Four 16-bit samples make 64 bits a pixel and 800 bytes a line. The sizes
                     // are consistent, so the difference between the two modes comes from the CMYK
                     // space.
                     h->cupsBytesPerLine = 800;
                   },
                   false, true},
        HeaderCase{"sixteenBitsWith8BitLines",
                   [](cups_page_header2_t *h) {
                     // Depth and pixel size say 16-bit RGB, but the line keeps its 300 bytes where
                     // 600 are needed. Reading such a page by its pixel size would run past each
                     // row.
                     h->cupsBitsPerColor = 16;
                     h->cupsBitsPerPixel = 48;
                   },
                   false, false},
        HeaderCase{"sixteenBitsWith8BitPixels",
                   [](cups_page_header2_t *h) {
                     // The opposite mismatch: the line has room for 16-bit samples, while the
                     // pixel size is still 24 bits instead of 48.
                     h->cupsBitsPerColor = 16;
                     h->cupsBytesPerLine = 600;
                   },
                   false, false},
        HeaderCase{"twelveBits",
                   [](cups_page_header2_t *h) {
                     h->cupsBitsPerColor = 12;
                     h->cupsBitsPerPixel = 36;
                   },
                   false, false},
        HeaderCase{"cmyk",
                   [](cups_page_header2_t *h) {
                     h->cupsColorSpace = CUPS_CSPACE_CMYK;
                     h->cupsBitsPerPixel = 32;
                     // 100 pixels of four bytes. Device values for the printer are welcome in
                     // calibration mode, whereas normal matching starts from RGB or grey.
                     h->cupsBytesPerLine = 400;
                   },
                   false, true},
        HeaderCase{"banded",
                   [](cups_page_header2_t *h) {
                     h->cupsColorOrder = CUPS_ORDER_BANDED;
                   },
                   false, false},
        HeaderCase{"planar",
                   [](cups_page_header2_t *h) {
                     h->cupsColorOrder = CUPS_ORDER_PLANAR;
                   },
                   false, false},
        HeaderCase{"padding",
                   [](cups_page_header2_t *h) { h->cupsBytesPerLine = 304; },
                   false, false},
        HeaderCase{"noHeight",
                   [](cups_page_header2_t *h) { h->cupsHeight = 0; }, false,
                   false},
        HeaderCase{"tooWide",
                   [](cups_page_header2_t *h) {
                     // One pixel more than 2^20 = 1048576. The bytes per line are recalculated
                     // with it, so the refusal is due to the width and not to a line that does not
                     // fit.
                     h->cupsWidth = (1u << 20) + 1;
                     h->cupsBytesPerLine = h->cupsWidth * 3;
                   },
                   false, false}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(OutputHeader, PrinterSpaceAndGeometry) {
  cups_page_header2_t in = RgbHeader(100, 10);
  // An input space other than plain RGB, so that the three-channel result further down shows the
  // space was set for the printer and not copied from the page.
  in.cupsColorSpace = CUPS_CSPACE_SRGB;
  const cups_page_header2_t cmyk = OutputHeader(in, 4);
  EXPECT_EQ(cmyk.cupsColorSpace, unsigned(CUPS_CSPACE_CMYK));
  EXPECT_EQ(cmyk.cupsNumColors, 4u);
  // Four channels of 8 bits; with 100 pixels that gives the 400 bytes a line checked next.
  EXPECT_EQ(cmyk.cupsBitsPerPixel, 32u);
  EXPECT_EQ(cmyk.cupsBytesPerLine, 400u);
  EXPECT_EQ(cmyk.cupsWidth, 100u);
  EXPECT_EQ(cmyk.cupsHeight, 10u);
  // An empty imaging box (PWG raster) becomes the whole sheet.
  EXPECT_EQ(cmyk.ImagingBoundingBox[2], in.PageSize[0]);
  // RgbHeader works in whole points: 100 pixels at 300 dpi are 24 points, and 10 pixels are 2, the
  // fraction dropped. The filled-in box must end at exactly those numbers.
  EXPECT_EQ(cmyk.ImagingBoundingBox[3], in.PageSize[1]);
  // The header carries the sheet twice, as integers and as floats. Both forms have to agree, and
  // small whole numbers like these are exact in a float.
  EXPECT_EQ(cmyk.cupsImagingBBox[2], float(in.PageSize[0]));
  EXPECT_EQ(cmyk.cupsPageSize[1], float(in.PageSize[1]));
  const cups_page_header2_t rgb = OutputHeader(in, 3);
  EXPECT_EQ(rgb.cupsColorSpace, unsigned(CUPS_CSPACE_RGB));
  EXPECT_EQ(rgb.cupsBytesPerLine, 300u);
  // A box that is set stays as it is.
  // 16-bit pages stay 16-bit.
  cups_page_header2_t wide = in;
  wide.cupsBitsPerColor = 16;
  wide.cupsBitsPerPixel = 48;
  wide.cupsBytesPerLine = 600;
  const cups_page_header2_t cmyk16 = OutputHeader(wide, 4);
  EXPECT_EQ(cmyk16.cupsBitsPerColor, 16u);
  // The depth is kept and the channels change: 4 * 16 = 64 bits a pixel, hence 800 bytes for 100
  // pixels.
  EXPECT_EQ(cmyk16.cupsBitsPerPixel, 64u);
  EXPECT_EQ(cmyk16.cupsBytesPerLine, 800u);
  EXPECT_EQ(OutputHeader(wide, 3).cupsBytesPerLine, 600u);
  in.ImagingBoundingBox[0] = 18;
  in.ImagingBoundingBox[2] = 10;
  // The right edge stays at 10 instead of becoming the sheet's 24, because the box is no longer
  // all zeros.
  EXPECT_EQ(OutputHeader(in, 3).ImagingBoundingBox[2], 10u);
}

// Each world keeps its tables in its own block: whatever the source and the
// kind of world, every world made for a job stays until the job ends.
TEST(WorldCache, EveryWorldStaysForTheJob) {
  const struct {
    std::string source;
    bool precise;
  } rows[] = {{kSrgb, false},  // a matrix/TRC source, 16-bit input path
              {kSrgb, true},
              {kProfiles + "/rgb-printer.icc", false}};
  // Each row gets a fresh cache and asks for two printers from one source. The first world is
  // requested again after the second was made, which would expose a cache that keeps just the
  // latest one.
  for (const auto &row : rows) {
    WorldCache cache(kind(0, row.precise, false));
    const std::string cmyk = kProfiles + "/cmyk-printer.icc";
    const std::string rgb = kProfiles + "/rgb-printer.icc";
    std::string error;
    ColorWorldHandle a = cache.Get(row.source, cmyk, &error);
    ASSERT_NE(a, nullptr) << row.source << ": " << error;
    ColorWorldHandle b = cache.Get(row.source, rgb, &error);
    ASSERT_NE(b, nullptr) << row.source << ": " << error;
    EXPECT_EQ(cache.Get(row.source, cmyk, &error), a);
    EXPECT_EQ(cache.Get(row.source, rgb, &error), b);
    // Four requests, two worlds: the repeated ones created nothing.
    EXPECT_EQ(cache.created(), 2) << row.source;
    // Asking both handles for their channel counts shows that they are still usable and distinct:
    // four channels for the CMYK printer, three for the RGB one.
    EXPECT_EQ(SDKCMGetNumsOfOutPixComp(a), 4) << row.source;
    EXPECT_EQ(SDKCMGetNumsOfOutPixComp(b), 3) << row.source;
  }
}

TEST(WorldCache, RefusesWhatCannotBeAWorld) {
  std::string error;
  WorldCache cache{JobSettings{}};
  EXPECT_EQ(cache.Get(kSrgb, "/nonexistent/printer.icc", &error), nullptr);
  // Only the file's name: the message becomes the job's state.
  EXPECT_NE(error.find("printer.icc: cannot be opened"), std::string::npos);
  // The folder must not appear in the message, although the full path was what the cache was
  // given.
  EXPECT_EQ(error.find("/nonexistent"), std::string::npos);
  // A CMYK source: the filter's pages are RGB.
  EXPECT_EQ(cache.Get(kProfiles + "/cmyk-printer.icc", kSrgb, &error), nullptr);
  // `error` still held the text of the first failure when the second request was made, so finding
  // the new reason here also shows that the message is replaced.
  EXPECT_NE(error.find("not an RGB profile"), std::string::npos);
}

// Collects from a page header what MatchPage needs to know. `precise` has to be the setting the
// world was made with, as it decides how 16-bit pages are matched.
PageFormat pageFormat(const cups_page_header2_t &h, int outChannels,
                      bool precise = true) {
  PageFormat f;
  f.width = h.cupsWidth;
  f.height = h.cupsHeight;
  f.inChannels = InputChannels(h);
  f.outChannels = outChannels;
  f.bitsPerColor = int(h.cupsBitsPerColor);
  // Set for one combination only: 16-bit pages in a specified world, which are rounded, matched at
  // 8 bits and widened again. wholePage() below takes the same branch to compute the expected
  // bytes.
  f.matchAt8Bits = f.bitsPerColor == 16 && !precise;
  return f;
}

// The whole page `pixels` (RGB) matched in one library call into the
// printer's values (ink amounts for CMYK): 8-bit pixels by
// SDKCMMatchPixelMap; 16-bit ones (host order) by SDKCMMatchPixelMap16 in a
// precise world, and in a specified world rounded to 8 bits, matched by
// SDKCMMatchPixelMap and widened.
std::vector<uint8_t> wholePage(ColorWorldHandle world, unsigned width,
                               unsigned height, int bits, bool precise,
                               const std::vector<uint8_t> &pixels) {
  const int out = SDKCMGetNumsOfOutPixComp(world);
  const size_t n = size_t(width) * height;
  if (bits == 8 || !precise) {
    std::vector<uint8_t> rgb8 = pixels;
    if (bits == 16) {
      // The copy holds two bytes a sample; half that length is enough for the rounded ones.
      rgb8.resize(n * 3);
      for (size_t i = 0; i < n * 3; ++i) {
        // The samples lie in a byte vector, so they are copied out instead of being read through a
        // uint16_t pointer, which would break the aliasing rules.
        uint16_t v;
        std::memcpy(&v, pixels.data() + 2 * i, 2);
        // Rounds to the nearest 8-bit value, since 255 * 257 = 65535. For example 128 gives 256 /
        // 257 = 0, 129 gives 257 / 257 = 1, and 65535 gives 65663 / 257 = 255.
        rgb8[i] = uint8_t((v + 128) / 257);
      }
    }
    std::vector<uint8_t> got(n * size_t(out));
    PixelMap s{int32_t(width), int32_t(height), 3, int32_t(width * 3),
               rgb8.data()};
    PixelMap d{int32_t(width), int32_t(height), out, int32_t(width) * out,
               got.data()};
    EXPECT_EQ(SDKCMMatchPixelMap(world, &s, &d), 0);
    // The library's four-channel values run the other way from ink: 255 means no ink and becomes
    // 0. Three-channel results are used as they come.
    if (out == 4)
      for (uint8_t &v : got) v = uint8_t(255 - v);
    if (bits == 8) return got;
    std::vector<uint8_t> wide(got.size() * 2);
    for (size_t i = 0; i < got.size(); ++i) {
      // The inverse of the rounding: 255 becomes 65535 and 1 becomes 257, so both ends of the
      // range are kept. The ink complement was taken at 8 bits already, which gives the same
      // number, as 65535 - 257 * v = 257 * (255 - v).
      const uint16_t v = uint16_t(got[i] * 257);
      std::memcpy(wide.data() + 2 * i, &v, 2);
    }
    return wide;
  }
  // Proper 16-bit buffers for the library, filled by copying the bytes; nothing is swapped, so the
  // samples stay in host order.
  std::vector<uint16_t> src(n * 3), dst(n * size_t(out));
  std::memcpy(src.data(), pixels.data(), src.size() * 2);
  // The last number before the pointer is the row length in bytes, not samples: three samples of
  // two bytes make width * 6.
  PixelMap16 s{int32_t(width), int32_t(height), 3, int32_t(width * 6),
               src.data()};
  PixelMap16 d{int32_t(width), int32_t(height), out, int32_t(width) * out * 2,
               dst.data()};
  EXPECT_EQ(SDKCMMatchPixelMap16(world, &s, &d), 0);
  if (out == 4)
    for (uint16_t &v : dst) v = uint16_t(65535 - v);
  // Back to bytes in host order, the form in which libcups returns 16-bit pixels, so the caller
  // can compare the two vectors directly.
  std::vector<uint8_t> got(dst.size() * 2);
  std::memcpy(got.data(), dst.data(), got.size());
  return got;
}

// MatchPage on an in-memory stream: the pages it writes for any thread count
// equal the whole page matched in one call by the library, in a specified
// and in a precise world, at 8 and at 16 bits.
class MatchPageTest
    : public ::testing::TestWithParam<std::tuple<std::string, bool, int>> {};

TEST_P(MatchPageTest, SameBytesAsOneCallForAnyThreadCount) {
  const auto &[printer, precise, bits] = GetParam();
  WorldCache cache(kind(0, precise, false));
  std::string error;
  ColorWorldHandle world = cache.Get(kSrgb, kProfiles + "/" + printer, &error);
  ASSERT_NE(world, nullptr) << error;
  const int out = SDKCMGetNumsOfOutPixComp(world);
  // 1000 rows: for 1 to 7 threads the bands (32 rows a share, four shares a
  // thread) end inside the page.
  const unsigned width = 173, height = 1000;
  const size_t sample = size_t(bits / 8);
  cups_page_header2_t header = RgbHeader(width, height);
  header.cupsBitsPerColor = unsigned(bits);
  header.cupsBitsPerPixel = unsigned(3 * bits);
  header.cupsBytesPerLine = unsigned(width * 3 * sample);
  const std::vector<uint8_t> pixels =
      PagePixels(size_t(width) * 3 * sample * height, 7);
  const std::vector<uint8_t> stream = RasterStream(header, {pixels});
  const std::vector<uint8_t> expected =
      wholePage(world, width, height, bits, precise, pixels);
  // Checks the reference before it is used, as its size also sets the size of the buffer the
  // result is read into.
  ASSERT_EQ(expected.size(), size_t(width) * size_t(out) * sample * height);

  for (int jobs : {1, 2, 3, 7, 16}) {
    // A new source for each thread count, since reading moves its position; the stream itself is
    // shared and never changed.
    Source src{&stream};
    cups_raster_t *in =
        cupsRasterOpenIO(ReadFromSource, &src, CUPS_RASTER_READ);
    Sink sink;
    cups_raster_t *o = cupsRasterOpenIO(WriteToSink, &sink, CUPS_RASTER_WRITE);
    cups_page_header2_t h;
    ASSERT_TRUE(cupsRasterReadHeader2(in, &h));
    // The order matters on both streams: the input header is read before the pixels, and the
    // output header, with the printer's channel count, is written before MatchPage adds rows to
    // it.
    cups_page_header2_t oh = OutputHeader(h, out);
    ASSERT_TRUE(cupsRasterWriteHeader2(o, &oh));
    std::atomic<bool> cancelled{false};
    // MatchPage pulls the rows from `in` and writes them to `o`. The flag behind the callback
    // stays false here, so the page must run to its end.
    EXPECT_EQ(MatchPage(world, pageFormat(h, out, precise), RasterPixels(in), o,
                        jobs, [&] { return cancelled.load(); }),
              PageStatus::kDone);
    cupsRasterClose(in);
    // The output stream is closed before its bytes are read back through a second source below.
    cupsRasterClose(o);

    Source back{&sink.bytes};
    cups_raster_t *r =
        cupsRasterOpenIO(ReadFromSource, &back, CUPS_RASTER_READ);
    ASSERT_TRUE(cupsRasterReadHeader2(r, &h));
    std::vector<uint8_t> got(expected.size());
    // The call returns the number of bytes it delivered, so the full count shows that no rows were
    // lost.
    EXPECT_EQ(cupsRasterReadPixels(r, got.data(), unsigned(got.size())),
              got.size());
    cupsRasterClose(r);
    // The vectors are compared inside EXPECT_TRUE so that a mismatch reports the thread count and
    // not the contents, which are 692000 bytes for an 8-bit CMYK page.
    EXPECT_TRUE(got == expected) << jobs << " threads";
  }
}

// Two printers, two kinds of world and two depths make eight tests.
INSTANTIATE_TEST_SUITE_P(
    Printers, MatchPageTest,
    ::testing::Combine(::testing::Values("cmyk-printer.icc", "rgb-printer.icc"),
                       ::testing::Bool(), ::testing::Values(8, 16)),
    [](const auto &p) {
      // The name is the printer file up to its first hyphen, then the kind and the depth, as in
      // cmykPrecise16. The hyphen and the dot of the file name would not be allowed in a test
      // name.
      const std::string &printer = std::get<0>(p.param);
      return printer.substr(0, printer.find('-')) +
             (std::get<1>(p.param) ? "Precise" : "Specified") +
             std::to_string(std::get<2>(p.param));
    });

TEST(MatchPage, CutStreamAndCancelStopThePage) {
  WorldCache cache{JobSettings{}};
  std::string error;
  ColorWorldHandle world =
      cache.Get(kSrgb, kProfiles + "/rgb-printer.icc", &error);
  ASSERT_NE(world, nullptr) << error;
  const cups_page_header2_t header = RgbHeader(64, 100);
  std::vector<uint8_t> stream =
      RasterStream(header, {PagePixels(64 * 3 * 100, 3)});
  // A row is 64 * 3 = 192 bytes, so 1920 bytes go and 90 of the 100 rows remain. The header still
  // promises 100, and the shortage shows only while the pixels are read.
  stream.resize(stream.size() - 64 * 3 * 10);  // the last ten rows missing
  // Both rounds use the cut stream. In the second one the job is cancelled from the start, and
  // that must be reported in place of the read failure.
  for (bool cancel : {false, true}) {
    Source src{&stream};
    cups_raster_t *in =
        cupsRasterOpenIO(ReadFromSource, &src, CUPS_RASTER_READ);
    Sink sink;
    cups_raster_t *o = cupsRasterOpenIO(WriteToSink, &sink, CUPS_RASTER_WRITE);
    cups_page_header2_t h;
    ASSERT_TRUE(cupsRasterReadHeader2(in, &h));
    cups_page_header2_t oh = OutputHeader(h, 3);
    ASSERT_TRUE(cupsRasterWriteHeader2(o, &oh));
    std::atomic<bool> cancelled{cancel};
    // pageFormat() is left at its default for `precise`; the page has 8 bits, so that argument
    // makes no difference to the format.
    EXPECT_EQ(MatchPage(world, pageFormat(h, 3), RasterPixels(in), o, 2,
                        [&] { return cancelled.load(); }),
              cancel ? PageStatus::kCancelled : PageStatus::kReadFailed);
    cupsRasterClose(in);
    cupsRasterClose(o);
  }
}

}  // namespace
}  // namespace tcmprint
