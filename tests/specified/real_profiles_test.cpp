// The profile layer and both readers on real profiles: v2 and v4 matrix/TRC
// display profiles (curves of 1, 256, 1024 and 4096 entries, parametric
// curves), Lab and CMYK lookup-table profiles, a gray profile that must be
// refused; then the same files cut short and damaged.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "profile/profile.h"
#include "specified/lut_reader.h"
#include "specified/matrix_trc.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"

namespace {

// Binary mode and streambuf iterators keep the bytes exactly as stored, with no newline
// translation or skipped whitespace. A path that cannot be opened gives an empty result rather
// than an error.
Bytes readWholeFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f),
               std::istreambuf_iterator<char>());
}

// ICC numbers are big-endian, so bytes 0x02 0x33 give 0x0233 = 563. The at() calls throw on an
// offset past the end, which fails the test instead of reading stray memory.
uint16_t be16(const Bytes &b, size_t at) {
  return uint16_t((b.at(at) << 8) | b.at(at + 1));
}

// The tag table, parsed here without the library.
struct RawTag {
  uint32_t signature, offset, size;
};

// The count sits right after the 128-byte header and the 12-byte entries follow from 132, so entry
// 3 starts at 168. The count is not checked against the file size, so the callers pass the
// undamaged file and damage a copy afterwards.
std::vector<RawTag> rawTable(const Bytes &file) {
  std::vector<RawTag> tags;
  const uint32_t count = ReadBE32At(file, 128);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 132 + 12 * i;
    tags.push_back({ReadBE32At(file, at), ReadBE32At(file, at + 4),
                    ReadBE32At(file, at + 8)});
  }
  return tags;
}

// Index of the first entry with the signature, or -1.
int rawFind(const std::vector<RawTag> &tags, uint32_t signature) {
  // Searching from the front matters for duplicate signatures, since the tests expect the library
  // to pick the first entry too. Callers that may miss go through raw.at(), where -1 cast to
  // size_t is out of range and throws.
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i].signature == signature) return int(i);
  return -1;
}

// The first character lands in the highest byte, so "rXYZ" gives 0x7258595A, the same value
// ReadBE32At reads from a table entry. The uint8_t casts stop a negative char from spreading its
// sign over the upper bits. The string needs at least four characters.
uint32_t sigOf(const char *s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// The order is relied on below: indexes 0 to 2 are the colorants, 3 to 5 the curves, each in red,
// green, blue order, so channel ch has its curve at 3 + ch.
const char *const kMatrixTrcTags[] = {"rXYZ", "gXYZ", "bXYZ",
                                      "rTRC", "gTRC", "bTRC"};

// ---------------------------------------------------------------------------
// Opening, header and tag table, against Little CMS's reading of the same
// files.

std::vector<std::string> acceptedProfiles() {
  // The first eight matrix/TRC files of this list and the four lookup-table ones come back in
  // matrixTrcFiles() and lutTags(), where their contents are read as well.
  return {SystemProfile("sRGB.icc"),
          SystemProfile("compatibleWithAdobeRGB1998.icc"),
          SystemProfile("LStar-RGB.icc"),
          SystemProfile("ITULab.icc"),
          SystemProfile("CineLogCurve.icc"),
          SystemProfile("colord/Rec709.icc"),
          SystemProfile("colord/AdobeRGB1998.icc"),
          SystemProfile("colord/sRGB.icc"),
          ArgyllProfile("sRGB.icm"),
          ArgyllProfile("Rec2020.icm"),
          ArgyllProfile("lab2lab.icm"),
          FograProfile()};
}

TEST(RealProfiles, OpenHeaderAndTagTableAgreeWithLittleCms) {
  for (const std::string &path : acceptedProfiles()) {
    SCOPED_TRACE(path);
    const Bytes file = readWholeFile(path);
    // The header and the tag count take 128 + 4 bytes. The raw reads and the memcmp below depend
    // on the file being longer than that.
    ASSERT_GT(file.size(), 132u);
    ScopedProfile profile(path);
    ASSERT_TRUE(profile.ok());
    cmsHPROFILE lcms = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(lcms, nullptr);

    uint8_t header[128];
    // The call fills the header in host byte order and also returns the creator field, which must
    // match both Little CMS and the copy at offset 80.
    const uint32_t creator = SDKCMGetProfileHeader(profile.ref(), header);
    EXPECT_EQ(creator, cmsGetHeaderCreator(lcms));
    EXPECT_EQ(HostWord32At(header + 80), creator);
    // The file stores this field big-endian and the library hands it out swapped, so each side
    // needs its own way of reading it.
    EXPECT_EQ(HostWord32At(header + 0), ReadBE32At(file, 0));
    EXPECT_EQ(HostWord32At(header + 8), cmsGetEncodedICCversion(lcms));
    EXPECT_EQ(HostWord32At(header + 12), uint32_t(cmsGetDeviceClass(lcms)));
    EXPECT_EQ(HostWord32At(header + 16), uint32_t(cmsGetColorSpace(lcms)));
    EXPECT_EQ(HostWord32At(header + 20), uint32_t(cmsGetPCS(lcms)));
    struct tm created {};
    // The date fields are compared just when Little CMS can supply a date from the same header.
    if (cmsGetHeaderCreationDateTime(lcms, &created)) {
      // struct tm counts years from 1900 and months from 0, so December 1998 is held there as 98
      // and 11, while the header has 1998 and 12.
      EXPECT_EQ(HostWord16At(header + 24), created.tm_year + 1900);
      EXPECT_EQ(HostWord16At(header + 26), created.tm_mon + 1);
      EXPECT_EQ(HostWord16At(header + 28), created.tm_mday);
      EXPECT_EQ(HostWord16At(header + 30), created.tm_hour);
      EXPECT_EQ(HostWord16At(header + 32), created.tm_min);
      EXPECT_EQ(HostWord16At(header + 34), created.tm_sec);
    }
    EXPECT_EQ(HostWord32At(header + 44), cmsGetHeaderFlags(lcms));
    EXPECT_EQ(HostWord32At(header + 48), cmsGetHeaderManufacturer(lcms));
    EXPECT_EQ(HostWord32At(header + 52), cmsGetHeaderModel(lcms));
    EXPECT_EQ(HostWord32At(header + 64), cmsGetHeaderRenderingIntent(lcms));
    // The last 44 bytes, 84 to 127, must come through exactly as they are in the file, without any
    // swapping.
    EXPECT_EQ(0, std::memcmp(header + 84, file.data() + 84, 44));

    // With a null table the call reports just the number of tags, which sizes the buffer for the
    // second call.
    uint32_t count = 0;
    EXPECT_EQ(SDKCMGetTagTableInfo(profile.ref(), &count, nullptr),
              uint32_t(cmsGetTagCount(lcms)));
    // The library's table is a 4-byte count followed by 12 bytes per tag: signature, offset and
    // size. Entry 2 therefore starts at 4 + 24 = 28.
    std::vector<uint8_t> table(4 + 12 * size_t(count));
    SDKCMGetTagTableInfo(profile.ref(), &count, table.data());
    const std::vector<RawTag> raw = rawTable(file);
    ASSERT_EQ(raw.size(), count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t *entry = table.data() + 4 + 12 * i;
      EXPECT_EQ(HostWord32At(entry), uint32_t(cmsGetTagSignature(lcms, i)));
      EXPECT_EQ(HostWord32At(entry + 4), raw[i].offset);
      EXPECT_EQ(HostWord32At(entry + 8), raw[i].size);
      // A null destination turns the element call into a size query: it returns 0 and leaves the
      // tag's size in the variable.
      uint32_t size = 0;
      ASSERT_EQ(SDKCMGetPartialProfileElement(profile.ref(), raw[i].signature,
                                              0, &size, nullptr),
                0);
      // Signatures that occur more than once give the first entry's size.
      EXPECT_EQ(size, raw[size_t(rawFind(raw, raw[i].signature))].size);
    }
    cmsCloseProfile(lcms);
  }
}

TEST(RealProfiles, GrayProfileIsRefusedAndItsFileClosed) {
  // The count is taken before the attempt, so a descriptor left open by the refused profile would
  // show as one more afterwards.
  const int before = OpenDescriptorCount();
  ProfileHandle handle = nullptr;
  EXPECT_EQ(SDKCMOpenProfile(SystemProfile("Gray.icc").c_str(), &handle), -1);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// ---------------------------------------------------------------------------
// Matrix/TRC profiles.

struct MatrixTrcFile {
  std::string path;
  uint32_t curveType;  // "curv" or "para" in every curve tag
  uint32_t entries;    // curv entry count, or para function type
};

// A "curv" tag with one entry holds a gamma value instead of a table, so this list covers a plain
// gamma, sampled curves of three lengths, and the parametric function types 0 and 3.
std::vector<MatrixTrcFile> matrixTrcFiles() {
  return {{SystemProfile("sRGB.icc"), IccSig("curv"), 1024},
          {SystemProfile("compatibleWithAdobeRGB1998.icc"), IccSig("curv"), 1},
          {SystemProfile("LStar-RGB.icc"), IccSig("curv"), 256},
          {SystemProfile("colord/Rec709.icc"), IccSig("curv"), 4096},
          {ArgyllProfile("sRGB.icm"), IccSig("curv"), 1024},
          {ArgyllProfile("Rec2020.icm"), IccSig("curv"), 4096},
          {SystemProfile("colord/AdobeRGB1998.icc"), IccSig("para"), 0},
          {SystemProfile("colord/sRGB.icc"), IccSig("para"), 3}};
}

// The results start at -2, which differs from the 0 and -1 the tests expect of the readers. Each
// reader gets its own matrix and curve buffers so that their outputs can be compared. The curve
// buffers hold red, green and blue one after the other: green starts at 256 in the 8-bit tables
// and at kCurve16Entries in the 16-bit ones.
struct MatrixTrcResult {
  int a2b = -2, b2a = -2;
  double matrix[9] = {};
  double matrixB[9] = {};
  std::vector<uint8_t> curves = std::vector<uint8_t>(768);
  std::vector<uint8_t> curvesB = std::vector<uint8_t>(768);
  std::vector<int32_t> curves16 = std::vector<int32_t>(3 * kCurve16Entries);
};

// The second reader runs even when the first has failed, so a damaged file shows the result of
// both. Both use the same open handle, one after the other.
MatrixTrcResult readMatrixTrc(ProfileHandle *ref) {
  MatrixTrcResult r;
  r.a2b = ReadA2BMatrixTRC(ref, r.matrix, r.curves.data(), r.curves16.data());
  r.b2a = ReadB2AMatrixTRC(ref, r.matrixB, r.curvesB.data());
  return r;
}

// One level, with room for Little CMS's float results.
constexpr double kOneLevel = 1.01;

TEST(RealProfiles, MatrixTrcReadersAgreeWithLittleCms) {
  const cmsTagSignature colorants[3] = {
      cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag,
                                     cmsSigBlueTRCTag};
  for (const MatrixTrcFile &f : matrixTrcFiles()) {
    SCOPED_TRACE(f.path);
    // The file holds the kind of curve it is listed for.
    const Bytes file = readWholeFile(f.path);
    const std::vector<RawTag> raw = rawTable(file);
    // Checking the raw tag first makes sure that a replaced system profile cannot quietly turn
    // this into a test of another kind of curve.
    for (int c = 3; c < 6; ++c) {
      const RawTag &t = raw.at(size_t(rawFind(raw, sigOf(kMatrixTrcTags[c]))));
      ASSERT_EQ(ReadBE32At(file, t.offset), f.curveType);
      // Both tag types keep this number at offset 8, but "curv" has a 32-bit entry count there and
      // "para" a 16-bit function type.
      ASSERT_EQ(f.curveType == IccSig("curv") ? ReadBE32At(file, t.offset + 8)
                                              : be16(file, t.offset + 8),
                f.entries);
    }

    ScopedProfile profile(f.path);
    ASSERT_TRUE(profile.ok());
    const MatrixTrcResult r = readMatrixTrc(profile.ref());
    ASSERT_EQ(r.a2b, 0);
    ASSERT_EQ(r.b2a, 0);
    EXPECT_EQ(r.curves, r.curvesB);

    cmsHPROFILE lcms = cmsOpenProfileFromFile(f.path.c_str(), "r");
    ASSERT_NE(lcms, nullptr);
    for (int c = 0; c < 3; ++c) {
      // Little CMS keeps ownership of what cmsReadTag returns, so the pointers are not freed here
      // and the profile must stay open until the loop is done.
      const cmsCIEXYZ *xyz =
          static_cast<const cmsCIEXYZ *>(cmsReadTag(lcms, colorants[c]));
      ASSERT_NE(xyz, nullptr);
      // The matrix is stored row by row with one column per colorant, so green's Y is at 3 + 1 =
      // 4. The file's 16.16 values fit a double exactly, which allows comparing without a
      // tolerance.
      EXPECT_EQ(r.matrix[c], xyz->X);
      EXPECT_EQ(r.matrix[3 + c], xyz->Y);
      EXPECT_EQ(r.matrix[6 + c], xyz->Z);
      for (int k = 0; k < 9; ++k) EXPECT_EQ(r.matrixB[k], r.matrix[k]);

      const cmsToneCurve *curve =
          static_cast<const cmsToneCurve *>(cmsReadTag(lcms, curves[c]));
      ASSERT_NE(curve, nullptr);
      for (int i = 0; i < 256; ++i) {
        const double y = cmsEvalToneCurveFloat(curve, float(i / 255.0)) * 255.0;
        ASSERT_NEAR(r.curves[size_t(256 * c + i)], y, kOneLevel)
            << c << " " << i;
      }
      for (int i = 0; i < kCurve16Entries; ++i) {
        const double y =
            cmsEvalToneCurveFloat(curve, float(i / 65535.0)) * 65535.0;
        ASSERT_NEAR(r.curves16[size_t(kCurve16Entries * c + i)], y, kOneLevel)
            << c << " " << i;
      }
    }
    cmsCloseProfile(lcms);
  }
}

// The two parametric profiles against the ICC functions evaluated here, from
// the parameters as the file stores them.
TEST(RealProfiles, ParametricCurvesAreSampledExactly) {
  struct Case {
    std::string path;
    int functionType;
  };
  for (const Case &c : {Case{SystemProfile("colord/AdobeRGB1998.icc"), 0},
                        Case{SystemProfile("colord/sRGB.icc"), 3}}) {
    SCOPED_TRACE(c.path);
    const Bytes file = readWholeFile(c.path);
    const std::vector<RawTag> raw = rawTable(file);
    ScopedProfile profile(c.path);
    ASSERT_TRUE(profile.ok());
    const MatrixTrcResult r = readMatrixTrc(profile.ref());
    ASSERT_EQ(r.a2b, 0);
    for (int ch = 0; ch < 3; ++ch) {
      const RawTag &t =
          raw.at(size_t(rawFind(raw, sigOf(kMatrixTrcTags[3 + ch]))));
      ASSERT_EQ(be16(file, t.offset + 8), c.functionType);
      double p[5] = {};
      // The parameters start 12 bytes into the tag, after type, reserved bytes and function type,
      // and take 4 bytes each in the order g, a, b, c, d, so d is at 28. The int32_t cast keeps
      // the sign: 0xFFFF0000 becomes -1.0.
      for (int k = 0; k < (c.functionType == 0 ? 1 : 5); ++k)
        p[k] =
            int32_t(ReadBE32At(file, t.offset + 12 + 4 * size_t(k))) / 65536.0;
      // Function type 0 is a plain power. Type 3 is a power above the threshold d and a straight
      // line through 0 below it, with d itself belonging to the power part.
      auto f = [&](double x) {
        if (c.functionType == 0) return std::pow(x, p[0]);
        return x >= p[4] ? std::pow(p[1] * x + p[2], p[0]) : p[3] * x;
      };
      for (int i = 0; i < 256; ++i) {
        // Parameters rounded to 1/65536 can lift the curve slightly above 1 at its upper end,
        // hence the limit. Rounding is half up, so 127.5 gives 128, and the comparison is exact,
        // unlike the one against Little CMS's floats.
        const double y = std::min(255.0, f(i / 255.0) * 255.0);
        ASSERT_EQ(r.curves[size_t(256 * ch + i)], int(std::floor(y + 0.5)))
            << ch << " " << i;
      }
      for (int i = 0; i < kCurve16Entries; ++i) {
        const double y = std::min(65535.0, f(i / 65535.0) * 65535.0);
        ASSERT_EQ(r.curves16[size_t(kCurve16Entries * ch + i)],
                  int(std::floor(y + 0.5)))
            << ch << " " << i;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Lookup-table profiles.

struct LutTagCase {
  std::string path;
  const char *signature;
  int in, out;
};

// The numbers are channel counts. For the CMYK profile the A2B tags go from four channels to
// three, the B2A tags go back, and "gamt" has a single output.
std::vector<LutTagCase> lutTags() {
  return {{SystemProfile("ITULab.icc"), "A2B0", 3, 3},
          {SystemProfile("ITULab.icc"), "B2A0", 3, 3},
          {SystemProfile("CineLogCurve.icc"), "A2B0", 3, 3},
          {ArgyllProfile("lab2lab.icm"), "A2B0", 3, 3},
          {FograProfile(), "A2B0", 4, 3},
          {FograProfile(), "A2B1", 4, 3},
          {FograProfile(), "A2B2", 4, 3},
          {FograProfile(), "B2A0", 3, 4},
          {FograProfile(), "B2A1", 3, 4},
          {FograProfile(), "B2A2", 3, 4},
          {FograProfile(), "gamt", 3, 1}};
}

// Entry k of a resampled table, computed from the exact sampling position
// k x (n - 1) / 255.
double sampledEntry(const Bytes &file, size_t table, uint32_t n, int k) {
  // Two-entry tables follow a rule of their own: just the difference of the entries counts, the
  // result is cut off instead of rounded, and a descending line gives 0. Entries 0 and 32768 give
  // 64 at k = 128 and 127 at k = 255.
  if (n == 2) {
    const double v = k * (be16(file, table + 2) - be16(file, table)) / 65535.0;
    return std::max(0.0, std::floor(v));
  }
  // The position is kept as a whole number of 255ths, so no rounding enters before the fraction.
  // With n = 4, k = 100 gives 300: segment 1 and fraction 45 / 255.
  const uint32_t position = uint32_t(k) * (n - 1);
  // The limit keeps the upper neighbour inside the table. With n = 4, k = 255 gives 765 / 255 = 3,
  // which is lowered to 2, and the fraction becomes 1, so the last entry is reached exactly. n
  // must be at least 2.
  const uint32_t seg = std::min(position / 255, n - 2);
  const double frac = (position - seg * 255) / 255.0;
  const double lo = be16(file, table + 2 * seg);
  const double hi = be16(file, table + 2 * seg + 2);
  // Interpolation happens on the 16-bit values and rounding comes last: 32768 scales to about
  // 127.502 and gives 128.
  return std::floor((lo + (hi - lo) * frac) * 255.0 / 65535.0 + 0.5);
}

TEST(RealProfiles, LookupTableTagsReadAsTheirBytesSay) {
  for (const LutTagCase &c : lutTags()) {
    SCOPED_TRACE(c.path + " " + c.signature);
    const Bytes file = readWholeFile(c.path);
    const std::vector<RawTag> raw = rawTable(file);
    const RawTag &t = raw.at(size_t(rawFind(raw, sigOf(c.signature))));
    const size_t at = t.offset;
    // The offsets used below hold for "mft2", whose tables have 16-bit entries: grid size at byte
    // 10, the two entry counts at 48 and 50, input tables from 52.
    ASSERT_EQ(ReadBE32At(file, at), IccSig("mft2"));
    const uint32_t grid = file[at + 10];
    const uint32_t inEntries = be16(file, at + 48);
    const uint32_t outEntries = be16(file, at + 50);

    ScopedProfile profile(c.path);
    ASSERT_TRUE(profile.ok());
    // Counted after the profile is open, so that the comparison at the end covers just the tag
    // block and what ReadLutTag may allocate.
    const long live = MemLiveBlockCount();
    uint32_t tagSize = 0;
    uint8_t *tag = LoadTag(t.signature, profile.ref(), &tagSize);
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(tagSize, t.size);
    uint16_t in = 0, out = 0, gridSize = 0;
    // Room for four channels of 256 entries, the largest number in lutTags() on either side.
    std::vector<uint8_t> inCurves(1024), outCurves(1024);
    int32_t clutOffset = 0;
    ASSERT_EQ(ReadLutTag(tag, tagSize, &in, inCurves.data(), &out,
                         outCurves.data(), &gridSize, &clutOffset),
              0);
    EXPECT_EQ(in, c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(gridSize, grid);
    // The grid data follows the input tables. Three channels of 256 entries would put it at 52 + 2
    // x 3 x 256 = 1588.
    EXPECT_EQ(clutOffset, int32_t(52 + 2 * c.in * inEntries));

    // One value per output channel for each grid point: three outputs over four inputs with a grid
    // of 9 would make 3 x 9^4 = 19683 values.
    size_t clutCount = size_t(c.out);
    for (int i = 0; i < c.in; ++i) clutCount *= grid;
    const size_t clutAt = at + size_t(clutOffset);
    // ReadLutTag packs the grid in place, so the loaded tag now holds one byte per value, the high
    // byte of each 16-bit entry. The expected bytes must therefore come from the file, where value
    // i is at 2 x i.
    for (size_t i = 0; i < clutCount; ++i)
      ASSERT_EQ(tag[size_t(clutOffset) + i], file[clutAt + 2 * i]) << i;

    const size_t outAt = clutAt + 2 * clutCount;
    // The first and last entries fall exactly on table entries and must match. Those between may
    // differ by one level from the exact interpolation.
    for (int ch = 0; ch < c.in; ++ch)
      for (int k = 0; k < 256; ++k)
        ASSERT_NEAR(inCurves[size_t(256 * ch + k)],
                    sampledEntry(file, at + 52 + 2 * size_t(ch) * inEntries,
                                 inEntries, k),
                    k == 0 || k == 255 ? 0.0 : 1.0)
            << "input " << ch << " " << k;
    for (int ch = 0; ch < c.out; ++ch)
      for (int k = 0; k < 256; ++k)
        ASSERT_NEAR(outCurves[size_t(256 * ch + k)],
                    sampledEntry(file, outAt + 2 * size_t(ch) * outEntries,
                                 outEntries, k),
                    k == 0 || k == 255 ? 0.0 : 1.0)
            << "output " << ch << " " << k;
    FreeBlock(tag);
    EXPECT_EQ(MemLiveBlockCount(), live);
  }
}

// These profiles open normally, so the refusal has to come from the readers when they do not find
// the colorant and curve tags.
TEST(RealProfiles, LookupTableProfilesHaveNoMatrixTrc) {
  for (const std::string &path :
       {SystemProfile("ITULab.icc"), FograProfile()}) {
    ScopedProfile profile(path);
    ASSERT_TRUE(profile.ok());
    EXPECT_EQ(readMatrixTrc(profile.ref()).a2b, -1);
    EXPECT_EQ(readMatrixTrc(profile.ref()).b2a, -1);
  }
}

// ---------------------------------------------------------------------------
// Hostile files: the real profiles cut short at many lengths, and damaged.
// Every result is predicted from the file's own table; the address sanitizer
// shows any read outside the file or a tag.

// Whether FindTag reaches entry `index` and the first `need` bytes of its
// data lie inside the first `length` bytes.
bool inside(const RawTag &t, int index, size_t length, uint64_t need) {
  // The table only has to reach up to the wanted entry: index 2 needs 168 bytes, and later entries
  // may be cut off. The sum is done in 64 bits because offset plus size could wrap in 32.
  return 132 + 12 * size_t(index + 1) <= length &&
         uint64_t{t.offset} + need <= length;
}

// The set drops lengths that several tags share and returns them in ascending order.
std::vector<size_t> cutLengths(const Bytes &file,
                               const std::vector<RawTag> &raw) {
  std::set<size_t> lengths;
  // Tries each length through the header, the count and the table, up to 8 bytes beyond it, so
  // every field is cut at every byte.
  for (size_t n = 0; n <= 132 + 12 * raw.size() + 8; ++n) lengths.insert(n);
  // Cuts next to the start and the end of each tag. The offsets 19 and 20 lie on either side of
  // the 20 bytes a colorant needs, and -1 and 0 at the end separate a curve that lacks its last
  // byte from a whole one.
  for (const RawTag &t : raw)
    for (long d : {-1L, 0L, 1L, 19L, 20L})
      for (uint64_t edge : {uint64_t{t.offset}, uint64_t{t.offset} + t.size}) {
        // Signed arithmetic lets an edge near 0 go negative and be dropped, as are lengths past
        // the end of the file.
        const long n = long(edge) + d;
        if (n >= 0 && size_t(n) <= file.size()) lengths.insert(size_t(n));
      }
  lengths.insert(file.size());
  return {lengths.begin(), lengths.end()};
}

TEST(HostileFiles, CutMatrixTrcProfilesFailOnlyWhereTheirTagsAreCut) {
  for (const std::string &path :
       {SystemProfile("sRGB.icc"), SystemProfile("LStar-RGB.icc"),
        SystemProfile("colord/sRGB.icc")}) {
    SCOPED_TRACE(path);
    const Bytes full = readWholeFile(path);
    const std::vector<RawTag> raw = rawTable(full);
    const long live = MemLiveBlockCount();
    for (size_t length : cutLengths(full, raw)) {
      SCOPED_TRACE(length);
      const Bytes cut(full.begin(), full.begin() + long(length));
      ScopedProfile profile(WriteTempFile(cut, "cutmtrc"));
      // Opening needs just the first 24 bytes: 23 is refused, while 24 opens even though header
      // and table are incomplete. The missing data has to be noticed by the later calls.
      ASSERT_EQ(profile.ok(), length >= 24);
      if (!profile.ok()) continue;
      uint8_t header[128];
      SDKCMGetProfileHeader(profile.ref(), header);
      uint32_t count = 0;
      SDKCMGetTagTableInfo(profile.ref(), &count, nullptr);
      // The count may come from a cut file, so the buffer is limited to 1000 entries, and the call
      // that fills it is made just when all of them fit.
      std::vector<uint8_t> table(4 + 12 * size_t(std::min(count, 1000u)));
      if (count <= 1000)
        SDKCMGetTagTableInfo(profile.ref(), &count, table.data());

      bool expected = true;
      for (int s = 0; s < 6; ++s) {
        const int index = rawFind(raw, sigOf(kMatrixTrcTags[s]));
        const RawTag &t = raw[size_t(index)];
        // A colorant is readable once its first 20 bytes are there, whatever size it declares, but
        // a curve must be present in full. One tag out of reach is enough to make both readers
        // fail.
        expected = expected && inside(t, index, length, s < 3 ? 20 : t.size);
      }
      const MatrixTrcResult r = readMatrixTrc(profile.ref());
      EXPECT_EQ(r.a2b, expected ? 0 : -1);
      EXPECT_EQ(r.b2a, expected ? 0 : -1);
      // This holds for failed reads too: a curve copied before a later one turns out to be cut
      // must have been released again.
      ASSERT_EQ(MemLiveBlockCount(), live);
    }
  }
}

TEST(HostileFiles, CutLookupTableProfileLoadsOnlyWholeTags) {
  const Bytes full = readWholeFile(FograProfile());
  const std::vector<RawTag> raw = rawTable(full);
  const long live = MemLiveBlockCount();
  for (size_t length : cutLengths(full, raw)) {
    SCOPED_TRACE(length);
    const Bytes cut(full.begin(), full.begin() + long(length));
    ScopedProfile profile(WriteTempFile(cut, "cutlut"));
    if (!profile.ok()) continue;
    // The three tags have different channel counts, 4 to 3, 3 to 4 and 3 to 1, and lie at
    // different places, so a cut can leave some whole and others not.
    for (const char *name : {"A2B0", "B2A2", "gamt"}) {
      const uint32_t sig = sigOf(name);
      const int index = rawFind(raw, sig);
      const RawTag &t = raw[size_t(index)];
      uint32_t size = 0;
      uint8_t *tag = LoadTag(sig, profile.ref(), &size);
      // Loading is all or nothing: a tag lacking one byte gives null, and one that does load must
      // also parse.
      ASSERT_EQ(tag != nullptr, inside(t, index, length, t.size)) << name;
      if (!tag) continue;
      uint16_t in, out, grid;
      std::vector<uint8_t> inCurves(1024), outCurves(1024);
      int32_t clutOffset;
      EXPECT_EQ(ReadLutTag(tag, size, &in, inCurves.data(), &out,
                           outCurves.data(), &grid, &clutOffset),
                0);
      FreeBlock(tag);
    }
    ASSERT_EQ(MemLiveBlockCount(), live);
  }
}

class DamagedFogra : public testing::Test {
 protected:
  // Positions come from the undamaged file: tagAt_ is where the A2B0 data starts and entryAt_
  // where its table entry starts, with the offset field at +4 and the size at +8. Tests change
  // copies and leave file_ as it is.
  void SetUp() override {
    file_ = readWholeFile(FograProfile());
    raw_ = rawTable(file_);
    index_ = rawFind(raw_, IccSig("A2B0"));
    tagAt_ = raw_[size_t(index_)].offset;
    entryAt_ = 132 + 12 * size_t(index_);
    MemFailNthAllocation(0);
  }
  void TearDown() override { MemFailNthAllocation(0); }

  // Tells the two stages apart: -2 means LoadTag refused the tag, anything else is ReadLutTag's
  // own result.
  int readA2B0(const Bytes &file, long *allocations = nullptr) {
    ScopedProfile profile(WriteTempFile(file, "damaged"));
    EXPECT_TRUE(profile.ok());
    // Called after opening and right before LoadTag, so that the allocation count read below
    // belongs to LoadTag alone.
    MemFailNthAllocation(0);
    uint32_t size = 0;
    uint8_t *tag = LoadTag(IccSig("A2B0"), profile.ref(), &size);
    if (allocations) *allocations = MemAllocationCount();
    if (!tag) return -2;
    uint16_t in, out, grid;
    std::vector<uint8_t> inCurves(1024), outCurves(1024);
    int32_t clutOffset;
    const int result = ReadLutTag(tag, size, &in, inCurves.data(), &out,
                                  outCurves.data(), &grid, &clutOffset);
    FreeBlock(tag);
    return result;
  }

  Bytes file_;
  std::vector<RawTag> raw_;
  int index_ = 0;
  size_t tagAt_ = 0, entryAt_ = 0;
};

TEST_F(DamagedFogra, CountsInTheTagMakeItUnreadable) {
  // The undamaged file must read first, otherwise the -1 results below would not prove anything
  // about the damage.
  ASSERT_EQ(readA2B0(file_), 0);
  struct Damage {
    size_t offset;
    uint8_t value;
  };
  // Bytes 8, 9 and 10 are the input channels, output channels and grid size. Bytes 48 and 50 are
  // the high bytes of the two entry counts, so 0x10 there makes a count of at least 4096. The
  // table entry stays intact, so the tag still loads and the result is -1, not -2.
  const Damage damages[] = {{8, 0},     {8, 9},     {9, 0},
                            {9, 200},   {10, 1},    {10, 255},
                            {48, 0x10}, {48, 0xFF}, {50, 0xFF}};
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.offset);
    Bytes file = file_;
    file[tagAt_ + d.offset] = d.value;
    EXPECT_EQ(readA2B0(file), -1);
  }
}

TEST_F(DamagedFogra, TableEntriesPastTheFileAreNotLoaded) {
  const uint32_t fileSize = uint32_t(file_.size());
  // In order: data starting at the very end, data running past it, a sum that wraps in 32 bits
  // (0xFFFFFF00 + 0x200 gives 0x100), the largest size, and a size one byte larger than the whole
  // file.
  const std::pair<uint32_t, uint32_t> entries[] = {
      {fileSize, 16},
      {fileSize - 100, 10970},
      {0xFFFFFF00u, 0x200},
      {uint32_t(tagAt_), 0xFFFFFFFFu},
      {uint32_t(tagAt_), fileSize + 1}};
  for (auto [offset, size] : entries) {
    SCOPED_TRACE(testing::Message() << offset << " " << size);
    Bytes file = file_;
    WriteBE32At(file, entryAt_ + 4, offset);
    WriteBE32At(file, entryAt_ + 8, size);
    // Starts at -1 so that the expected 0 can only have been written by readA2B0. It shows that
    // the bounds are checked before memory is requested for the declared size.
    long allocations = -1;
    EXPECT_EQ(readA2B0(file, &allocations), -2);
    EXPECT_EQ(allocations, 0);
  }
}

TEST_F(DamagedFogra, TagCountPastTheEnd) {
  Bytes file = file_;
  WriteBE32At(file, 128, 0xFFFFFFFFu);
  ScopedProfile profile(WriteTempFile(file, "count"));
  ASSERT_TRUE(profile.ok());
  TagRec rec{};
  // A tag that is really in the table is still found despite the false count. The search for an
  // absent one has to stop with -1 at the end of the file rather than go through four billion
  // entries.
  EXPECT_EQ(FindTag(profile.ref(), IccSig("A2B0"), &rec), 0);
  EXPECT_EQ(FindTag(profile.ref(), IccSig("zzzz"), &rec), -1);
  uint32_t count = 0;
  // The declared count is reported as it stands. The null table matters here, since no buffer is
  // sized for that many entries.
  EXPECT_EQ(SDKCMGetTagTableInfo(profile.ref(), &count, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(readA2B0(file), 0);
}

TEST(HostileFiles, CurveCountPastTheTagIsRefused) {
  Bytes file = readWholeFile(SystemProfile("sRGB.icc"));
  const std::vector<RawTag> raw = rawTable(file);
  // The curve has 1024 entries, so 1025 asks for 2 bytes more than it holds. For the other two
  // counts, 12 + 2n wraps to 10 in 32 bits and would look as if it fitted.
  for (uint32_t count : {1025u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    Bytes damaged = file;
    // Damaging green alone leaves red readable, so the readers fail after one curve has already
    // been accepted.
    WriteBE32At(damaged, raw[size_t(rawFind(raw, IccSig("gTRC")))].offset + 8,
                count);
    ScopedProfile profile(WriteTempFile(damaged, "count"));
    ASSERT_TRUE(profile.ok());
    const MatrixTrcResult r = readMatrixTrc(profile.ref());
    EXPECT_EQ(r.a2b, -1);
    EXPECT_EQ(r.b2a, -1);
  }
}

}  // namespace
