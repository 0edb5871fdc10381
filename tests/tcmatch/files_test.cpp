// tcmatch convert on whole files: every page of a TIFF (each with its own
// profile), tiles, 16-bit samples, the metadata a photograph carries, and
// headers that lie about the size. Results are read back with ImageMagick
// and libtiff's tiffinfo, and EXIF/XMP chunks by walking the files here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "file_bytes.h"
#include "tool_run.h"

using namespace tcmatch_test;

namespace {

const std::string kSRGB = Icc("sRGB.icc");
const std::string kAdobe = Icc("compatibleWithAdobeRGB1998.icc");

// ImageMagick's answer to a -format string for a file (or a page "f[1]").
std::string Identify(const std::string &path, const std::string &format,
                     const TempDir &dir) {
  return Shell(std::string(TCM_MAGICK_CONVERT) + " " + Quote(path) +
                   " -format " + Quote(format) + " info:",
               dir)
      .out;
}

std::string TiffInfo(const std::string &path, const TempDir &dir) {
  return Shell(std::string(TCM_TIFFINFO) + " " + Quote(path), dir).out;
}

const std::string kExifPrefix("Exif\0\0", 6);

class Files : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new TempDir;
    const TempDir &d = *files_;
    const std::string garden = Quote(Photo("Garden.jpg"));
    // A small XMP packet, as ImageMagick embeds a .xmp file.
    std::FILE *f = std::fopen((d / "meta.xmp").c_str(), "w");
    if (f) {
      std::fputs(
          "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
          "xmlns:x='adobe:ns:meta/'><rdf:RDF "
          "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
          "<rdf:Description rdf:about='' "
          "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:creator><rdf:Seq>"
          "<rdf:li>Tarvel Test</rdf:li></rdf:Seq></dc:creator>"
          "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>",
          f);
      std::fclose(f);
    }
    ok_ =
        f != nullptr &&
        Magick(garden + " -resize 160x -strip " + Quote(d / "photo.png"), d) &&
        Magick(Quote(d / "photo.png") + " -profile " + Quote(kSRGB) + " " +
                   Quote(d / "page-srgb.png"),
               d) &&
        Magick(Quote(d / "photo.png") + " -profile " + Quote(kAdobe) + " " +
                   Quote(d / "page-adobe.png"),
               d) &&
        // Two pages, each with its own profile.
        Magick(Quote(d / "page-srgb.png") + " " + Quote(d / "page-adobe.png") +
                   " -compress lzw " + Quote(d / "pages.tif"),
               d) &&
        Magick(Quote(d / "photo.png") + " -compress none " +
                   Quote(d / "strips.tif"),
               d) &&
        Shell(std::string(TCM_TIFFCP) + " -t -w 64 -l 32 " +
                  Quote(d / "strips.tif") + " " + Quote(d / "tiled.tif"),
              d)
                .exitCode == 0 &&
        Shell(std::string(TCM_TIFFCP) + " -t -p separate " +
                  Quote(d / "strips.tif") + " " + Quote(d / "tiled-planar.tif"),
              d)
                .exitCode == 0 &&
        // 16-bit gradients whose levels are not multiples of 257.
        Magick("-size 300x40 gradient:#102030-#f0e0d0 -depth 16 PNG48:" +
                   Quote(d / "deep.png"),
               d) &&
        Magick(Quote(d / "deep.png") + " -depth 16 -compress none " +
                   Quote(d / "deep.tif"),
               d) &&
        // 300 dpi in each format; a portrait TIFF stored on its side.
        Magick(Quote(d / "photo.png") + " -units PixelsPerInch -density 300 " +
                   Quote(d / "dpi.png"),
               d) &&
        Magick(Quote(d / "photo.png") + " -units PixelsPerInch -density 300 " +
                   Quote(d / "dpi.jpg"),
               d) &&
        Magick(Quote(d / "photo.png") +
                   " -units PixelsPerInch -density 300 -compress none " +
                   Quote(d / "dpi.tif"),
               d) &&
        Magick(Quote(d / "photo.png") + " -orient RightTop -compress none " +
                   Quote(d / "turned.tif"),
               d) &&
        // A camera's EXIF (mate-backgrounds' Blinds.jpg is from a Canon),
        // turned, with an XMP packet.
        Magick(Quote(Photo("Blinds.jpg")) +
                   " -resize 160x -orient RightTop -profile " +
                   Quote(d / "meta.xmp") + " " + Quote(d / "camera.jpg"),
               d);
    if (ok_) {
      // Descriptive text tags set with libtiff's tiffset.
      const std::string tagged = d / "tagged.tif";
      ok_ = Magick(Quote(d / "turned.tif") + " " + Quote(tagged), d);
      const std::pair<int, const char *> tags[] = {{270, "A garden"},
                                                   {271, "Tarvel"},
                                                   {315, "Jane Roe"},
                                                   {33432, "(c) 2026 Tarvel"}};
      for (const auto &[tag, text] : tags)
        ok_ = ok_ &&
              Shell(std::string(TCM_TIFFSET) + " -s " + std::to_string(tag) +
                        " " + Quote(text) + " " + Quote(tagged),
                    d)
                      .exitCode == 0;
    }
  }
  static void TearDownTestSuite() {
    delete files_;
    files_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "fixtures could not be made"; }
  static std::string F(const std::string &name) { return *files_ / name; }

  RunResult Convert(std::vector<std::string> args) {
    args.insert(args.begin(), "convert");
    return Tool(args, out_);
  }

  static TempDir *files_;
  static bool ok_;
  TempDir out_;
};

TempDir *Files::files_ = nullptr;
bool Files::ok_ = false;

// Every page is converted, each from its own embedded profile: page k is
// what converting that page alone gives.
TEST_F(Files, EveryPageOfATiffFromItsOwnProfile) {
  RunResult run = Convert({"-d", kAdobe, F("pages.tif"), out_ / "pages.tif"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Identify(out_ / "pages.tif", "%p ", out_), "0 1 ");
  const char *alone[] = {"page-srgb.png", "page-adobe.png"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const std::string single = out_ / ("single" + std::to_string(k) + ".tif");
    ASSERT_EQ(Convert({"-d", kAdobe, F(alone[k]), single}).exitCode, 0);
    const Raw page =
        MagickRaw(out_ / "pages.tif[" + std::to_string(k) + "]", "rgb", out_);
    ASSERT_FALSE(page.samples.empty());
    EXPECT_TRUE(page.samples == MagickRaw(single, "rgb", out_).samples);
  }
  // The two pages came from different profiles, so they differ.
  EXPECT_FALSE(MagickRaw(out_ / "pages.tif[0]", "rgb", out_).samples ==
               MagickRaw(out_ / "pages.tif[1]", "rgb", out_).samples);
}

// Tiled TIFF (contiguous and separate planes) gives the pixels of the strip
// file, and is written back with its tiles.
TEST_F(Files, TiledTiffReadAndWrittenWithItsTiles) {
  ASSERT_EQ(
      Convert({"-s", kSRGB, "-d", kAdobe, F("strips.tif"), out_ / "s.tif"})
          .exitCode,
      0);
  const Raw strips = MagickRaw(out_ / "s.tif", "rgb", out_);
  for (const char *name : {"tiled.tif", "tiled-planar.tif"}) {
    SCOPED_TRACE(name);
    const std::string out = out_ / name;
    RunResult run = Convert({"-s", kSRGB, "-d", kAdobe, F(name), out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(MagickRaw(out, "rgb", out_).samples == strips.samples);
    const std::string info = TiffInfo(out, out_);
    EXPECT_NE(info.find("Tile Width:"), std::string::npos) << info;
  }
  EXPECT_NE(TiffInfo(out_ / "tiled.tif", out_)
                .find("Tile Width: 64 Tile "
                      "Length: 32"),
            std::string::npos);
}

// 16-bit samples are rounded to the nearest 8-bit level (v * 255 / 65535,
// to nearest), with one note; the result is 8-bit.
TEST_F(Files, SixteenBitSamplesRoundedToEight) {
  // The 16-bit levels as ImageMagick decodes them (little-endian raw),
  // rounded here, and written back as an 8-bit PNG.
  ASSERT_TRUE(Magick(Quote(F("deep.png")) + " -depth 16 -endian LSB rgb:" +
                         Quote(out_ / "deep.raw"),
                     out_));
  const std::vector<uint8_t> raw = ReadBytes(out_ / "deep.raw");
  ASSERT_EQ(raw.size(), size_t(300 * 40 * 3 * 2));
  std::vector<uint8_t> rounded(raw.size() / 2);
  size_t offLevels = 0;
  for (size_t k = 0; k < rounded.size(); ++k) {
    const uint32_t v = raw[2 * k] | uint32_t(raw[2 * k + 1]) << 8;
    rounded[k] = uint8_t(std::lround(v * 255.0 / 65535.0));
    if (v % 257) ++offLevels;
  }
  ASSERT_GT(offLevels, rounded.size() / 2);
  {
    std::FILE *f = std::fopen((out_ / "deep8.raw").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(rounded.data(), 1, rounded.size(), f);
    std::fclose(f);
  }
  ASSERT_TRUE(Magick("-size 300x40 -depth 8 rgb:" + Quote(out_ / "deep8.raw") +
                         " PNG24:" + Quote(out_ / "deep8.png"),
                     out_));
  ASSERT_EQ(
      Convert({"-s", kSRGB, "-d", kAdobe, out_ / "deep8.png", out_ / "ref.png"})
          .exitCode,
      0);
  const Raw ref = MagickRaw(out_ / "ref.png", "rgb", out_);
  for (const char *name : {"deep.png", "deep.tif"}) {
    SCOPED_TRACE(name);
    const std::string out = out_ / (std::string("from-") + name + ".png");
    RunResult run = Convert({"-s", kSRGB, "-d", kAdobe, F(name), out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const size_t note = run.err.find("16-bit samples rounded to 8 bits");
    EXPECT_NE(note, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("16-bit", note + 1), std::string::npos) << run.err;
    EXPECT_TRUE(MagickRaw(out, "rgb", out_).samples == ref.samples);
    EXPECT_EQ(Identify(out, "%z", out_), "8");
  }
}

// 300 dpi in, 300 dpi out, from each format to each (PNG stores pixels a
// metre, which ImageMagick gives a centimetre). A CMYK JPEG has no JFIF
// header: its resolution goes in EXIF.
TEST_F(Files, ResolutionKeptInEveryFormat) {
  const std::pair<const char *, std::string> outputs[] = {
      {"png", kAdobe},       {"jpg", kAdobe},       {"tif", kAdobe},
      {"jpg", kCmykPrinter}, {"tif", kCmykPrinter},
  };
  for (const char *in : {"dpi.png", "dpi.jpg", "dpi.tif"})
    for (const auto &[ext, destination] : outputs) {
      SCOPED_TRACE(std::string(in) + " to " + ext + " by " + destination);
      const std::string out = out_ / (std::string(in) + "." + ext);
      RunResult run = Convert({"-s", kSRGB, "-d", destination, F(in), out});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::string said = Identify(out, "%x %y %U", out_);
      double x = 0, y = 0;
      char unit[32] = "";
      ASSERT_EQ(std::sscanf(said.c_str(), "%lf %lf %31s", &x, &y, unit), 3)
          << said;
      const double perInch =
          std::string(unit) == "PixelsPerCentimeter" ? 2.54 : 1.0;
      EXPECT_NEAR(x * perInch, 300, 0.05) << said;
      EXPECT_NEAR(y * perInch, 300, 0.05) << said;
    }
}

// A portrait stored on its side keeps its Orientation in TIFF, and takes it
// into JPEG as EXIF; the descriptive tags stay.
TEST_F(Files, TiffOrientationAndTextTagsKept) {
  RunResult run =
      Convert({"-s", kSRGB, "-d", kAdobe, F("tagged.tif"), out_ / "o.tif"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Identify(out_ / "o.tif", "%[orientation]", out_), "RightTop");
  const std::string info = TiffInfo(out_ / "o.tif", out_);
  for (const char *words :
       {"Artist: Jane Roe", "Make: Tarvel", "Copyright: (c) 2026 Tarvel",
        "A garden", "Orientation: row 0 rhs, col 0 top"})
    EXPECT_NE(info.find(words), std::string::npos) << words << "\n" << info;
  run = Convert({"-s", kSRGB, "-d", kAdobe, F("turned.tif"), out_ / "o.jpg"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Identify(out_ / "o.jpg", "%[EXIF:Orientation]", out_), "6");
}

// A camera JPEG's EXIF and XMP go byte for byte into JPEG (APP1) and PNG
// (eXIf, iTXt); into TIFF its orientation and text become tags, its EXIF IFD
// an EXIF directory, and XMP tag 700.
TEST_F(Files, ExifAndXmpOfACameraJpegKept) {
  const std::vector<uint8_t> camera = ReadBytes(F("camera.jpg"));
  const std::vector<uint8_t> exif = JpegSegment(camera, 0xE1, kExifPrefix);
  const std::string xmpPrefix("http://ns.adobe.com/xap/1.0/\0", 29);
  const std::vector<uint8_t> xmp = JpegSegment(camera, 0xE1, xmpPrefix);
  ASSERT_GT(exif.size(), 1000u);
  ASSERT_FALSE(xmp.empty());
  for (const char *ext : {"jpg", "png", "tif"}) {
    SCOPED_TRACE(ext);
    const std::string out = out_ / (std::string("camera.") + ext);
    RunResult run = Convert({"-s", kSRGB, "-d", kAdobe, F("camera.jpg"), out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> bytes = ReadBytes(out);
    if (std::string(ext) == "jpg") {
      EXPECT_TRUE(JpegSegment(bytes, 0xE1, kExifPrefix) == exif);
      EXPECT_TRUE(JpegSegment(bytes, 0xE1, xmpPrefix) == xmp);
      EXPECT_EQ(Identify(out, "%[EXIF:Make] %[EXIF:Orientation]", out_),
                "Canon 6");
    } else if (std::string(ext) == "png") {
      EXPECT_TRUE(PngChunk(bytes, "eXIf") == exif);
      const std::vector<uint8_t> itxt = PngChunk(bytes, "iTXt");
      const std::string text(itxt.begin(), itxt.end());
      EXPECT_EQ(text.rfind("XML:com.adobe.xmp", 0), 0u);
      EXPECT_NE(text.find(std::string(xmp.begin(), xmp.end())),
                std::string::npos);
    } else {
      // EXIF's IFD0 text becomes TIFF tags, its EXIF IFD libtiff's EXIF
      // directory.
      EXPECT_EQ(Identify(out, "%[orientation]", out_), "RightTop");
      const std::string info = TiffInfo(out, out_);
      EXPECT_NE(info.find("XMLPacket"), std::string::npos) << info;
      EXPECT_NE(info.find("Make: Canon"), std::string::npos) << info;
      EXPECT_NE(info.find("EXIF directory"), std::string::npos) << info;
      EXPECT_EQ(Identify(out, "%[EXIF:DateTimeOriginal]", out_),
                Identify(F("camera.jpg"), "%[EXIF:DateTimeOriginal]", out_));
    }
  }
}

// A header that claims far more pixels than the file holds fails at once,
// under a memory limit too small for the claim, with a message naming the
// file and the size (never a bare "out of memory").
TEST_F(Files, LyingHeadersFailFromTheHeader) {
  const std::vector<uint8_t> png = ReadBytes(F("photo.png"));
  const std::vector<uint8_t> jpg = ReadBytes(F("dpi.jpg"));
  // IHDR width and height at 16, its CRC (over type and data) at 29.
  auto lyingPng = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = png;
    for (int k = 0; k < 4; ++k) {
      b[size_t(16 + k)] = uint8_t(w >> (24 - 8 * k));
      b[size_t(20 + k)] = uint8_t(h >> (24 - 8 * k));
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
      crc ^= b[i];
      for (int k = 0; k < 8; ++k)
        crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k)
      b[size_t(29 + k)] = uint8_t(crc >> (24 - 8 * k));
    return b;
  };
  // The frame header's height and width, after its length and precision.
  auto lyingJpeg = [&](uint16_t w, uint16_t h) {
    std::vector<uint8_t> b = jpg;
    for (size_t at = 2; at + 9 < b.size();) {
      const int m = b[at + 1];
      if (m == 0xC0 || m == 0xC2) {
        b[at + 5] = uint8_t(h >> 8);
        b[at + 6] = uint8_t(h);
        b[at + 7] = uint8_t(w >> 8);
        b[at + 8] = uint8_t(w);
        break;
      }
      at += 2 + (size_t(b[at + 2]) << 8 | b[at + 3]);
    }
    return b;
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"huge.png",
       lyingPng(100000, 100000),
       {"huge.png: the header claims 100000 x 100000 pixels", "--max-pixels"}},
      {"huge.jpg",
       lyingJpeg(65500, 65500),
       {"huge.jpg: the header claims 65500 x 65500 pixels", "--max-pixels"}},
      // Within the limit: the data run out long before the claimed rows.
      {"tall.png", lyingPng(30000, 30000), {"tall.png: "}},
      {"tall.jpg", lyingJpeg(30000, 30000), {"tall.jpg: "}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = out_ / c.name;
    std::FILE *f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    // 1.5 GB of address space: less than any of the claims. (The sanitizers
    // reserve their shadow memory first, which no such limit allows.)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 1500000; ";
#endif
    const RunResult run = Shell(
        limit + Quote(TCMATCH_BINARY) + " convert -s " + Quote(kSRGB) + " -d " +
            Quote(kAdobe) + " " + Quote(in) + " " + Quote(out_ / "out.png"),
        out_);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const std::string &words : c.says)
      EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("out of memory"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(out_ / "out.png"));
  }
}

}  // namespace

namespace {

// A TIFF of 2 x 2 RGB pages written byte by byte (little-endian), each with
// Make in its IFD and an EXIF IFD holding ExposureTime (1/250) and a
// DateTimeOriginal of its own (page k: the 25th + k).
std::vector<uint8_t> TiffWithExif(int pages = 1) {
  std::vector<uint8_t> b;
  auto u16 = [&](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
  };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count,
                   uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  b.insert(b.end(), {'I', 'I', 42, 0});
  u32(8);
  // Each page from `base`: its IFD (10 entries: 2 + 120 + 4 = 126), then
  // BitsPerSample (6), Make (8), pixels (12), the EXIF IFD (2 entries: 2 +
  // 24 + 4 = 30), its ExposureTime (8) and date (20): 210 bytes.
  constexpr uint32_t kPageBytes = 210;
  for (int page = 0; page < pages; ++page) {
    const uint32_t base = 8 + uint32_t(page) * kPageBytes;
    const uint32_t bits = base + 126, make = base + 132, pixels = base + 140,
                   exif = base + 152, exposure = base + 182, date = base + 190;
    u16(10);
    entry(256, 3, 1, 2);       // ImageWidth
    entry(257, 3, 1, 2);       // ImageLength
    entry(258, 3, 3, bits);    // BitsPerSample 8,8,8
    entry(262, 3, 1, 2);       // Photometric RGB
    entry(271, 2, 8, make);    // Make
    entry(273, 4, 1, pixels);  // StripOffsets
    entry(277, 3, 1, 3);       // SamplesPerPixel
    entry(278, 3, 1, 2);       // RowsPerStrip
    entry(279, 4, 1, 12);      // StripByteCounts
    entry(34665, 4, 1, exif);  // ExifIFD
    u32(page + 1 < pages ? base + kPageBytes : 0);
    u16(8), u16(8), u16(8);
    b.insert(b.end(), {'T', 'a', 'r', 'v', 'e', 'l', 'C', 0});
    b.insert(b.end(), {200, 40, 40, 40, 200, 40, 40, 40, 200, 128, 128, 128});
    u16(2);
    entry(0x829A, 5, 1, exposure);  // ExposureTime
    entry(0x9003, 2, 20, date);     // DateTimeOriginal
    u32(0);
    u32(1), u32(250);
    const std::string when =
        "2026:12:" + std::to_string(25 + page) + " 10:30:00";
    b.insert(b.end(), when.begin(), when.end());
    b.push_back(0);
  }
  return b;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Every page of a TIFF keeps its own EXIF directory.
TEST_F(Files, EachPageKeepsItsExif) {
  const std::string in = out_ / "pages-exif.tif";
  WriteFile(in, TiffWithExif(2));
  ASSERT_EQ(Identify(in, "%p ", out_), "0 1 ");
  const RunResult run =
      Convert({"-s", kSRGB, "-d", kAdobe, in, out_ / "pages-out.tif"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    const std::string p = out_ / "pages-out.tif[" + std::to_string(page) + "]";
    EXPECT_EQ(Identify(p, "%[EXIF:DateTimeOriginal]", out_),
              "2026:12:" + std::to_string(25 + page) + " 10:30:00");
  }
  EXPECT_NE(TiffInfo(out_ / "pages-out.tif", out_).find("Make: TarvelC"),
            std::string::npos);
}

// A TIFF's EXIF IFD goes into the EXIF of JPEG and PNG results, with the
// TIFF's Make in IFD0.
TEST_F(Files, ExifOfATiffGoesIntoJpegAndPng) {
  const std::string in = out_ / "exif.tif";
  WriteFile(in, TiffWithExif());
  // ImageMagick (libtiff) reads the hand-made file, EXIF IFD and all.
  ASSERT_EQ(Identify(in, "%w %h %[EXIF:ExposureTime]", out_), "2 2 0.004");
  for (const char *ext : {"jpg", "png"}) {
    SCOPED_TRACE(ext);
    const std::string out = out_ / (std::string("exif.") + ext);
    const RunResult run = Convert({"-s", kSRGB, "-d", kAdobe, in, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<uint8_t> exif;
    const std::vector<uint8_t> bytes = ReadBytes(out);
    if (std::string(ext) == "jpg") {
      EXPECT_EQ(Identify(out,
                         "%[EXIF:Make]|%[EXIF:ExposureTime]|%[EXIF:"
                         "DateTimeOriginal]",
                         out_),
                "TarvelC|1/250|2026:12:25 10:30:00");
      exif = JpegSegment(bytes, 0xE1, kExifPrefix);
    } else {
      exif = PngChunk(bytes, "eXIf");
    }
    // The block is the TIFF's own byte order, and holds the date.
    ASSERT_GT(exif.size(), 8u);
    EXPECT_EQ(exif[0], 'I');
    const std::string text(exif.begin(), exif.end());
    EXPECT_NE(text.find("2026:12:25 10:30:00"), std::string::npos);
    EXPECT_NE(text.find("TarvelC"), std::string::npos);
  }
}

}  // namespace
