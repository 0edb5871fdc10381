// JPEGs damaged but readable (no end marker, stray bytes, a corrupt stretch
// of data) are converted with a warning that names what libjpeg reported,
// as libjpeg decodes them (ImageMagick's decoding); JPEGs whose data end
// before the picture does, baseline or progressive, still fail.
#include <gtest/gtest.h>

#include "file_bytes.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSrgb = Icc("sRGB.icc");

// Where each scan's SOS marker starts.
std::vector<size_t> ScanStarts(const std::vector<uint8_t> &jpeg) {
  std::vector<size_t> starts;
  for (size_t k = 2; k + 1 < jpeg.size(); ++k)
    if (jpeg[k] == 0xFF && jpeg[k + 1] == 0xDA) starts.push_back(k);
  return starts;
}

// The middle of the first scan's data.
size_t MiddleOfFirstScan(const std::vector<uint8_t> &jpeg) {
  const std::vector<size_t> scans = ScanStarts(jpeg);
  const size_t data =
      scans[0] + 2 + (size_t(jpeg[scans[0] + 2]) << 8 | jpeg[scans[0] + 3]);
  const size_t end = scans.size() > 1 ? scans[1] : jpeg.size() - 2;
  return data + (end - data) / 2;
}

std::vector<uint8_t> Replaced(std::vector<uint8_t> bytes, size_t at,
                              const std::vector<uint8_t> &with) {
  std::copy(with.begin(), with.end(), bytes.begin() + long(at));
  return bytes;
}

std::vector<uint8_t> Cut(const std::vector<uint8_t> &bytes, size_t length) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length));
}

class DamagedJpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Magick(Quote(Photo("Garden.jpg")) +
                           " -resize 320x -strip -quality 90 " +
                           Quote(dir_ / "baseline.jpg"),
                       dir_));
    ASSERT_TRUE(Magick(Quote(dir_ / "baseline.jpg") + " -interlace JPEG " +
                           Quote(dir_ / "progressive.jpg"),
                       dir_));
  }
  // Converts `in` from sRGB to itself, in the precise world that gives back
  // every input: the result is the decoded picture.
  RunResult Convert(const std::string &in, const std::string &out) {
    return Tool({"convert", "-s", kSrgb, "-d", kSrgb, in, dir_ / out}, dir_);
  }
  TempDir dir_;
};

// A file that lacks only its end marker, or has stray bytes before it,
// holds its whole picture: the result is the intact file's. A corrupt
// stretch is decoded as libjpeg decodes it, which is also what ImageMagick
// shows. Each says what libjpeg reported, in one warning.
TEST_F(DamagedJpeg, ReadableDamageIsConvertedWithAWarning) {
  const std::vector<uint8_t> baseline = ReadBytes(dir_ / "baseline.jpg");
  const std::vector<uint8_t> progressive = ReadBytes(dir_ / "progressive.jpg");
  std::vector<uint8_t> stray = Cut(baseline, baseline.size() - 2);
  stray.insert(stray.end(), 100, 0x55);
  stray.insert(stray.end(), {0xFF, 0xD9});
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    std::string intact;  // the file whose picture it holds, or empty
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"baseline-no-end.jpg",
       Cut(baseline, baseline.size() - 2),
       "baseline.jpg",
       {"the JPEG has no end-of-image marker (libjpeg: \"Premature end of "
        "JPEG file\"); its picture is complete"}},
      {"progressive-no-end.jpg",
       Cut(progressive, progressive.size() - 2),
       "progressive.jpg",
       {"the JPEG has no end-of-image marker"}},
      {"stray-bytes.jpg",
       stray,
       "baseline.jpg",
       {"stray bytes in the JPEG (libjpeg: \"Corrupt JPEG data: ",
        "extraneous bytes before marker 0xd9\"); its picture is complete"}},
      {"corrupt.jpg",
       Replaced(baseline, MiddleOfFirstScan(baseline), {0xFF, 0xD3}),
       "",
       {"damaged JPEG data, converted as libjpeg decoded them (",
        "\"Corrupt JPEG data: premature end of data segment\")",
        "may be smeared or grey"}},
  };
  ASSERT_EQ(Convert(dir_ / "baseline.jpg", "baseline.png").exitCode, 0);
  ASSERT_EQ(Convert(dir_ / "progressive.jpg", "progressive.png").exitCode, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_ / c.name;
    ASSERT_TRUE(WriteFile(in, c.bytes));
    const RunResult run = Convert(in, "out.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.rfind("tcmatch: warning: " + in + ": ", 0), 0u)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    for (const std::string &words : c.says)
      EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
    const std::vector<uint8_t> got =
        MagickRaw(dir_ / "out.png", "rgb", dir_).samples;
    ASSERT_FALSE(got.empty());
    if (!c.intact.empty()) {
      const std::string png = c.intact.substr(0, c.intact.size() - 4) + ".png";
      EXPECT_TRUE(got == MagickRaw(dir_ / png, "rgb", dir_).samples);
    } else {
      EXPECT_TRUE(got == MagickRaw(in, "rgb", dir_).samples);
      EXPECT_FALSE(got ==
                   MagickRaw(dir_ / "baseline.png", "rgb", dir_).samples);
    }
  }
}

// Data that end before the picture does: a file cut short, the end marker
// in the middle of the data, a progressive file cut between two scans or in
// one. Each fails with one line, and nothing is written.
TEST_F(DamagedJpeg, DataThatEndEarlyStillFail) {
  const std::vector<uint8_t> baseline = ReadBytes(dir_ / "baseline.jpg");
  const std::vector<uint8_t> progressive = ReadBytes(dir_ / "progressive.jpg");
  const std::vector<size_t> scans = ScanStarts(progressive);
  ASSERT_GT(scans.size(), 4u);
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"half.jpg", Cut(baseline, baseline.size() / 2)},
      {"end-marker-inside.jpg",
       Replaced(baseline, MiddleOfFirstScan(baseline), {0xFF, 0xD9})},
      {"between-scans.jpg", Cut(progressive, scans[4])},
      {"inside-a-scan.jpg", Cut(progressive, (scans[1] + scans[2]) / 2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_ / c.name;
    ASSERT_TRUE(WriteFile(in, c.bytes));
    const RunResult run = Convert(in, "out.png");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tcmatch: " + in +
                           ": truncated JPEG (the data end before the image "
                           "does)\n");
    EXPECT_FALSE(Exists(dir_ / "out.png"));
  }
}

}  // namespace
