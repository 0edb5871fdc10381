// The metadata a photograph carries (IPTC keywords and city, the GPS
// position, EXIF and XMP) from every format that holds it into every format
// the tool writes, read back by exiftool; the TIFF's directories also by
// libtiff's tiffinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSrgb = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");

constexpr double kLatitude = 51.0504123, kLongitude = 13.7372621;
constexpr double kAltitude = 112.5;

RunResult Exiftool(const std::string &args, const TempDir &dir) {
  return Shell(std::string(TCM_EXIFTOOL) + " " + args, dir);
}

// The fields this test follows, as exiftool reads them from `path` (-n:
// numbers as numbers).
nlohmann::json Fields(const std::string &path, const TempDir &dir) {
  const RunResult run = Exiftool(
      "-j -n -IPTC:Keywords -IPTC:City -GPSLatitude -GPSLongitude "
      "-GPSAltitude -XMP-dc:Creator -EXIF:Make " +
          Quote(path),
      dir);
  const nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
  return j.is_array() && !j.empty() ? j[0] : nlohmann::json::object();
}

class Metadata : public ::testing::Test {
 protected:
  // A photograph tagged as a camera and a photo desk tag it, by exiftool; the
  // same tags copied by exiftool into a TIFF of each byte order; and the
  // photograph as ImageMagick writes it to PNG (IPTC and XMP as "Raw
  // profile" text chunks, EXIF with its GPS directory in eXIf).
  static void SetUpTestSuite() {
    files_ = new TempDir;
    const TempDir &d = *files_;
    const std::string tags =
        " -Make=Tarvel -IPTC:Keywords=tree -IPTC:Keywords=garden "
        "-IPTC:City=Dresden -GPSLatitude=51.0504123 -GPSLatitudeRef=N "
        "-GPSLongitude=13.7372621 -GPSLongitudeRef=E -GPSAltitude=112.5 "
        "-XMP-dc:Creator='Tarvel Test' ";
    const std::string copy = " -tagsFromFile " + Quote(d / "camera.jpg") +
                             " -all:all -overwrite_original -q ";
    ok_ = Magick(Quote(Photo("Garden.jpg")) + " -resize 120x -strip " +
                     Quote(d / "camera.jpg"),
                 d) &&
          Exiftool("-q -overwrite_original" + tags + Quote(d / "camera.jpg"), d)
                  .exitCode == 0 &&
          Magick(Quote(d / "camera.jpg") + " -strip -compress none " +
                     Quote(d / "camera.tif"),
                 d) &&
          Exiftool(copy + Quote(d / "camera.tif"), d).exitCode == 0 &&
          Magick(Quote(d / "camera.jpg") +
                     " -strip -define tiff:endian=msb -compress none " +
                     Quote(d / "big-endian.tif"),
                 d) &&
          Exiftool(copy + Quote(d / "big-endian.tif"), d).exitCode == 0 &&
          Magick(Quote(d / "camera.jpg") + " " + Quote(d / "camera.png"), d);
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixtures could not be made"; }
  static std::string F(const std::string &name) { return *files_ / name; }

  static TempDir *files_;
  static bool ok_;
  TempDir out_;
};

TempDir *Metadata::files_ = nullptr;
bool Metadata::ok_ = false;

void ExpectAllFields(const nlohmann::json &f) {
  EXPECT_EQ(f.value("Keywords", nlohmann::json()),
            nlohmann::json({"tree", "garden"}))
      << f.dump();
  EXPECT_EQ(f.value("City", ""), "Dresden") << f.dump();
  EXPECT_NEAR(f.value("GPSLatitude", 0.0), kLatitude, 1e-7) << f.dump();
  EXPECT_NEAR(f.value("GPSLongitude", 0.0), kLongitude, 1e-7) << f.dump();
  EXPECT_NEAR(f.value("GPSAltitude", 0.0), kAltitude, 1e-9) << f.dump();
  EXPECT_EQ(f.value("Creator", ""), "Tarvel Test") << f.dump();
  EXPECT_EQ(f.value("Make", ""), "Tarvel") << f.dump();
}

// Every input the fixtures hold, into every output format: the keywords,
// the city, the position, the creator and the camera all arrive.
TEST_F(Metadata, IptcGpsExifAndXmpKeptFromEveryFormatIntoEvery) {
  for (const char *in :
       {"camera.jpg", "camera.tif", "big-endian.tif", "camera.png"}) {
    ExpectAllFields(Fields(F(in), out_));
    for (const char *out : {"out.jpg", "out.tif", "out.png"}) {
      SCOPED_TRACE(std::string(in) + " -> " + out);
      const RunResult run =
          Tool({"convert", "-s", kSrgb, "-d", kAdobe, F(in), out_ / out}, out_);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      ExpectAllFields(Fields(out_ / out, out_));
    }
  }
  // Through a chain of the three formats and back.
  std::string from = F("camera.jpg");
  for (const char *out : {"a.tif", "b.png", "c.jpg", "d.tif"}) {
    ASSERT_EQ(
        Tool({"convert", "-s", kSrgb, "-d", kSrgb, from, out_ / out}, out_)
            .exitCode,
        0);
    from = out_ / out;
  }
  ExpectAllFields(Fields(from, out_));
}

// In a TIFF the GPS position is a GPS directory of its own, the IPTC
// records tag 33723, as libtiff reads the file.
TEST_F(Metadata, TiffHoldsAGpsDirectoryAndTheIptcTag) {
  const std::string out = out_ / "out.tif";
  ASSERT_EQ(
      Tool({"convert", "-s", kSrgb, "-d", kAdobe, F("camera.jpg"), out}, out_)
          .exitCode,
      0);
  const RunResult info =
      Shell(std::string(TCM_TIFFINFO) + " " + Quote(out), out_);
  EXPECT_NE(info.out.find("GPS directory"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("RichTIFFIPTC Data: <present>"), std::string::npos)
      << info.out;
  // The IPTC records themselves are the JPEG's, whole.
  const RunResult a =
      Exiftool("-b -IPTC:all -a " + Quote(F("camera.jpg")), out_);
  const RunResult b = Exiftool("-b -IPTC:all -a " + Quote(out), out_);
  EXPECT_FALSE(a.out.empty());
  EXPECT_EQ(a.out, b.out);
}

}  // namespace
