// Colour worlds created from real and hand-built profiles: matrix/TRC pairs,
// a CMYK lookup-table printer profile on either side, refusals, allocation
// failure at every allocation point, independence of worlds alive at once,
// a pinned grid checksum with hand-worked nodes, and a comparison with
// Little CMS.
#include "core/color_world.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"
#include "core/kernel_codes.h"

namespace {

const ColorWorld *header(const std::vector<uint8_t> &bytes) {
  return reinterpret_cast<const ColorWorld *>(bytes.data());
}

const uint8_t *node3(const std::vector<uint8_t> &b, int i, int j, int k) {
  return b.data() + kGridOffset + i * 16384 + j * 256 + k * 4;
}

const uint8_t *node4(const std::vector<uint8_t> &b, int i, int j, int k,
                     int l) {
  return b.data() + kGridOffset + i * 19652 + j * 1156 + k * 68 + l * 4;
}

// Opens both profiles, creates the world and closes them again; the world
// keeps nothing of them. Null when a profile cannot be opened.
ColorWorldHandle create(int32_t intent, const std::string &src,
                        const std::string &dst, const uint8_t *inTone = nullptr,
                        const uint8_t *outTone = nullptr) {
  ScopedProfile s(src), d(dst);
  EXPECT_TRUE(s.ok()) << src;
  EXPECT_TRUE(d.ok()) << dst;
  if (!s.ok() || !d.ok()) return nullptr;
  return SDKCMCreateColorWorld(intent, s.ref(), inTone, d.ref(), outTone);
}

// The block bytes of a world created and disposed on its own.
std::vector<uint8_t> worldBytes(int32_t intent, const std::string &src,
                                const std::string &dst,
                                const uint8_t *inTone = nullptr,
                                const uint8_t *outTone = nullptr) {
  ColorWorldHandle h = create(intent, src, dst, inTone, outTone);
  EXPECT_NE(h, nullptr) << src << " -> " << dst;
  if (!h) return {};
  std::vector<uint8_t> b = BlockBytes(h);
  SDKCMDisposeColorWorld(h);
  return b;
}

std::string srgb() { return SystemProfile("sRGB.icc"); }
std::string adobeGamma() {
  return SystemProfile("compatibleWithAdobeRGB1998.icc");
}

std::vector<uint8_t> identityToneSet() {
  std::vector<uint8_t> set(SDKCM_TONE_CURVE_SET_BYTES);
  for (size_t i = 0; i < set.size(); ++i) set[i] = uint8_t(i % 256);
  return set;
}

// An RGB profile whose A2B0 and B2A0 are identity lut16 tags, in the given
// connection space.
std::string identityLutProfile(uint32_t connectionSpace, const char *stem) {
  IccHeaderFields h;
  h.connectionSpace = connectionSpace;
  const Bytes lut = Lut16Tag(3, 3, 2, LinearTables16(3, 2), 2,
                             IdentityClut16(3, 3, 2), LinearTables16(3, 2), 2);
  return WriteTempFile(
      BuildProfile(h, {{IccSig("A2B0"), lut}, {IccSig("B2A0"), lut}}), stem);
}

TEST(CreateColorWorld, MatrixTrcPairTakesTheSixteenBitPath) {
  const std::vector<uint8_t> b = worldBytes(0, srgb(), srgb());
  ASSERT_FALSE(b.empty());
  const ColorWorld *w = header(b);
  EXPECT_EQ(w->gridOffset, 3100);
  EXPECT_EQ(w->gridBytes, 540672);
  EXPECT_EQ(w->gridPoints, 33);
  EXPECT_EQ(w->inChannels, 3);
  EXPECT_EQ(w->outChannels, 3);
  EXPECT_EQ(w->pixelKernel, kMatchPixel3To3Curve16);
  EXPECT_EQ(w->planeKernel, kMatchPlane3To3Curve16);
  const Curve16Tables *t = WorldCurve16(w);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t->inVal16[k][0], 0);
    EXPECT_EQ(t->inVal16[k][255], 65535);
    EXPECT_EQ(t->weight16[k][255], 256);
    for (int r = 1; r < 256; ++r)
      ASSERT_GE(t->inVal16[k][r], t->inVal16[k][r - 1]) << k << " " << r;
    // The sRGB curve is linear near black: 16-bit shaping keeps shadow
    // detail that the 8-bit table rounds away.
    EXPECT_GT(t->inVal16[k][1], 0);
    EXPECT_EQ(w->inTables[k][1], 0);
  }
  const uint8_t *black = node3(b, 0, 0, 0);
  EXPECT_EQ(black[0], 0);
  EXPECT_EQ(black[1], 0);
  EXPECT_EQ(black[2], 0);
  const uint8_t *white = node3(b, 32, 32, 32);
  for (int c = 0; c < 3; ++c) EXPECT_GE(white[c], 254) << c;
}

TEST(CreateColorWorld, IntentThreeEqualsIntentOne) {
  EXPECT_TRUE(worldBytes(3, FograProfile(), FograProfile()) ==
              worldBytes(1, FograProfile(), FograProfile()));
  EXPECT_TRUE(worldBytes(3, srgb(), FograProfile()) ==
              worldBytes(1, srgb(), FograProfile()));
}

TEST(CreateColorWorld, RealRgbAndCmykProfilesForAllFourIntents) {
  struct Pair {
    std::string src, dst;
    int32_t in, out;
  };
  const Pair pairs[] = {{srgb(), adobeGamma(), 3, 3},
                        {srgb(), FograProfile(), 3, 4},
                        {FograProfile(), srgb(), 4, 3},
                        {FograProfile(), FograProfile(), 4, 4}};
  for (const Pair &p : pairs) {
    const long live = MemLiveBlockCount();
    std::vector<uint8_t> byIntent[4];
    for (int32_t intent = 0; intent < 4; ++intent) {
      ColorWorldHandle h = create(intent, p.src, p.dst);
      ASSERT_NE(h, nullptr) << p.src << " -> " << p.dst << " intent " << intent;
      EXPECT_EQ(SDKCMGetNumsOfInPixComp(h), p.in);
      EXPECT_EQ(SDKCMGetNumsOfOutPixComp(h), p.out);
      SDKCMDisposeColorWorld(h);
      byIntent[intent] = worldBytes(intent, p.src, p.dst);
    }
    EXPECT_EQ(MemLiveBlockCount(), live) << p.src << " -> " << p.dst;
    EXPECT_TRUE(byIntent[3] == byIntent[1]);
  }
}

TEST(CreateColorWorld, IntentPicksItsOwnLookupTableTags) {
  // A2B0, A2B1 and A2B2 differ only in their output curves, each ending at
  // its own level; B2A tags likewise on the destination side.
  auto lutWithTop = [](uint16_t top) {
    const std::vector<uint16_t> out = {0, top, 0, top, 0, top};
    return Lut16Tag(3, 3, 2, LinearTables16(3, 2), 2, IdentityClut16(3, 3, 2),
                    out, 2);
  };
  IccHeaderFields h;
  h.deviceClass = IccSig("prtr");
  h.connectionSpace = IccSig("Lab ");
  const std::string path =
      WriteTempFile(BuildProfile(h, {{IccSig("A2B0"), lutWithTop(65535)},
                                     {IccSig("A2B1"), lutWithTop(49152)},
                                     {IccSig("A2B2"), lutWithTop(32768)},
                                     {IccSig("B2A0"), lutWithTop(65535)},
                                     {IccSig("B2A1"), lutWithTop(49152)},
                                     {IccSig("B2A2"), lutWithTop(32768)}}),
                    "intents");
  std::vector<uint8_t> worlds[4];
  for (int32_t intent = 0; intent < 4; ++intent) {
    worlds[intent] = worldBytes(intent, path, path);
    ASSERT_FALSE(worlds[intent].empty()) << intent;
  }
  EXPECT_FALSE(worlds[0] == worlds[1]);
  EXPECT_FALSE(worlds[0] == worlds[2]);
  EXPECT_FALSE(worlds[1] == worlds[2]);
  EXPECT_TRUE(worlds[3] == worlds[1]);
  // The destination's output curve of the intent lands in outTables: its
  // last entry is the curve's top level 65535, 49152 or 32768 on the 0..255
  // scale, truncated as two-entry curves are.
  const int top[3] = {255, 191, 127};
  for (int32_t intent = 0; intent < 3; ++intent)
    EXPECT_EQ(header(worlds[intent])->outTables[0][255], top[intent]) << intent;
}

TEST(CreateColorWorld, CmykPrinterProfileAsSource) {
  const std::vector<uint8_t> b = worldBytes(0, FograProfile(), srgb());
  ASSERT_FALSE(b.empty());
  const ColorWorld *w = header(b);
  EXPECT_EQ(w->gridBytes, 334084);
  EXPECT_EQ(w->gridPoints, 17);
  EXPECT_EQ(w->inChannels, 4);
  EXPECT_EQ(w->outChannels, 3);
  EXPECT_EQ(w->pixelKernel, kMatchPixel4To3);
  EXPECT_EQ(w->planeKernel, kMatchPlane4To3);
  // Node (16, 16, 16, 16) is device (0, 0, 0, 0), bare paper; node
  // (0, 0, 0, 0) is every ink at full strength.
  const uint8_t *paper = node4(b, 16, 16, 16, 16);
  const uint8_t *ink = node4(b, 0, 0, 0, 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GE(paper[c], 200) << c;
    EXPECT_LE(ink[c], 20) << c;
  }
  // Full cyan alone (device (255, 0, 0, 0) at node (0, 16, 16, 16)) is a
  // blue-green: red far below green and blue.
  const uint8_t *cyan = node4(b, 0, 16, 16, 16);
  EXPECT_LT(cyan[0] + 60, cyan[1]);
  EXPECT_LT(cyan[0] + 60, cyan[2]);
}

TEST(CreateColorWorld, CmykPrinterProfileAsDestination) {
  const std::vector<uint8_t> fromRgb = worldBytes(0, srgb(), FograProfile());
  ASSERT_FALSE(fromRgb.empty());
  const ColorWorld *w = header(fromRgb);
  EXPECT_EQ(w->gridPoints, 33);
  EXPECT_EQ(w->inChannels, 3);
  EXPECT_EQ(w->outChannels, 4);
  EXPECT_EQ(w->pixelKernel, kMatchPixel3To4);
  EXPECT_EQ(w->planeKernel, kMatchPlane3To4);
  // Four outputs are stored complemented: white needs no ink, so its node
  // holds 255 - 0 on every channel (before the output tables).
  const uint8_t *white = node3(fromRgb, 32, 32, 32);
  const uint8_t *black = node3(fromRgb, 0, 0, 0);
  for (int c = 0; c < 4; ++c) EXPECT_GE(white[c], 245) << c;
  // Black takes black ink.
  EXPECT_LE(black[3], 60);

  const std::vector<uint8_t> cmyk =
      worldBytes(0, FograProfile(), FograProfile());
  ASSERT_FALSE(cmyk.empty());
  EXPECT_EQ(header(cmyk)->pixelKernel, kMatchPixel4To4);
  EXPECT_EQ(header(cmyk)->planeKernel, kMatchPlane4To4);
  // Paper stays paper: no ink, stored as 255.
  const uint8_t *paper = node4(cmyk, 16, 16, 16, 16);
  for (int c = 0; c < 4; ++c) EXPECT_GE(paper[c], 245) << c;
}

TEST(CreateColorWorld, IdentityToneSetsEqualNoToneSets) {
  const std::vector<uint8_t> id = identityToneSet();
  EXPECT_TRUE(worldBytes(0, srgb(), adobeGamma(), id.data(), id.data()) ==
              worldBytes(0, srgb(), adobeGamma()));
  EXPECT_TRUE(
      worldBytes(0, FograProfile(), FograProfile(), id.data(), id.data()) ==
      worldBytes(0, FograProfile(), FograProfile()));
}

TEST(CreateColorWorld, UnusableLookupTableFallsBackToMatrixTrc) {
  // An A2B0 tag that declares a grid of 1 cannot be read as a lookup table,
  // and one whose size runs past the end of the file cannot be loaded; either
  // way the profile's matrix/TRC tags describe the side instead.
  const double red[3] = {0.4360747, 0.2225045, 0.0139322};
  const double green[3] = {0.3850649, 0.7168786, 0.0971045};
  const double blue[3] = {0.1430804, 0.0606169, 0.7141733};
  const Bytes curve = GammaTag(2.2);
  std::vector<IccTag> tags = {
      {IccSig("rXYZ"), XyzTag(red[0], red[1], red[2])},
      {IccSig("gXYZ"), XyzTag(green[0], green[1], green[2])},
      {IccSig("bXYZ"), XyzTag(blue[0], blue[1], blue[2])},
      {IccSig("rTRC"), curve},
      {IccSig("gTRC"), curve},
      {IccSig("bTRC"), curve}};
  const std::string plain = WriteTempFile(BuildProfile({}, tags), "plain");
  const std::vector<uint8_t> expected = worldBytes(0, plain, srgb());
  ASSERT_FALSE(expected.empty());

  tags.push_back(
      {IccSig("A2B0"), Lut16Tag(3, 3, 1, LinearTables16(3, 2), 2, {0, 0, 0},
                                LinearTables16(3, 2), 2)});
  const std::string unreadable =
      WriteTempFile(BuildProfile({}, tags), "unreadable");
  EXPECT_TRUE(worldBytes(0, unreadable, srgb()) == expected);

  tags.back().data = Lut16Tag(3, 3, 2, LinearTables16(3, 2), 2,
                              IdentityClut16(3, 3, 2), LinearTables16(3, 2), 2);
  Bytes pastEnd = BuildProfile({}, tags);
  // The A2B0 entry is the last of seven; its size field doubles.
  const size_t sizeField = 132 + 12 * 6 + 8;
  WriteBE32At(pastEnd, sizeField, 2 * ReadBE32At(pastEnd, sizeField));
  const std::string unloadable = WriteTempFile(pastEnd, "unloadable");
  EXPECT_TRUE(worldBytes(0, unloadable, srgb()) == expected);
}

// A lookup-table tag that declares channel counts a colour world cannot hold
// gives null, whether the count is too small (1 or 2) or too large (5 to 15,
// which the format allows), even when the profile also has matrix/TRC tags. A
// count the format does not allow (16) makes the tag unreadable instead, and
// the matrix/TRC tags describe the side.
TEST(CreateColorWorld, TablesWithChannelCountsAWorldCannotHoldGiveNull) {
  const double red[3] = {0.4360747, 0.2225045, 0.0139322};
  const double green[3] = {0.3850649, 0.7168786, 0.0971045};
  const double blue[3] = {0.1430804, 0.0606169, 0.7141733};
  const Bytes curve = GammaTag(2.2);
  const std::vector<IccTag> matrixTrc = {
      {IccSig("rXYZ"), XyzTag(red[0], red[1], red[2])},
      {IccSig("gXYZ"), XyzTag(green[0], green[1], green[2])},
      {IccSig("bXYZ"), XyzTag(blue[0], blue[1], blue[2])},
      {IccSig("rTRC"), curve},
      {IccSig("gTRC"), curve},
      {IccSig("bTRC"), curve}};
  IccHeaderFields lab;
  lab.connectionSpace = IccSig("Lab ");
  auto profileWith = [&](uint32_t sig, int in, int out, const char *stem) {
    size_t nodes = 1;
    for (int i = 0; i < in; ++i) nodes *= 2;
    std::vector<IccTag> tags = matrixTrc;
    tags.push_back(
        {sig, Lut16Tag(uint8_t(in), uint8_t(out), 2, LinearTables16(in, 2), 2,
                       std::vector<uint16_t>(nodes * size_t(out), 0x8000),
                       LinearTables16(out, 2), 2)});
    return WriteTempFile(BuildProfile(lab, tags), stem);
  };
  struct Row {
    const char *what;
    bool source;
    int in, out;
    bool world;
  };
  const Row rows[] = {
      {"source with 2 inputs", true, 2, 3, false},
      {"source with 5 inputs", true, 5, 3, false},
      {"source with 15 inputs", true, 15, 3, false},
      {"source with 6 outputs", true, 3, 6, false},
      {"destination with 5 inputs", false, 5, 3, false},
      {"destination with 1 output", false, 3, 1, false},
      {"destination with 7 outputs", false, 3, 7, false},
      {"destination with 15 outputs", false, 3, 15, false},
      {"source with 3 inputs", true, 3, 3, true},
      {"destination with 4 outputs", false, 3, 4, true},
  };
  for (const Row &r : rows) {
    const std::string p =
        profileWith(r.source ? IccSig("A2B0") : IccSig("B2A0"), r.in, r.out,
                    r.source ? "wide_src" : "wide_dst");
    const long live = MemLiveBlockCount();
    ColorWorldHandle h = r.source ? create(0, p, srgb()) : create(0, srgb(), p);
    EXPECT_EQ(h != nullptr, r.world) << r.what;
    SDKCMDisposeColorWorld(h);
    EXPECT_EQ(MemLiveBlockCount(), live) << r.what;
  }

  // 16 inputs: not a lookup table the format allows; the matrix/TRC tags
  // describe the source, as if the tag were absent.
  const std::string plain =
      WriteTempFile(BuildProfile(lab, matrixTrc), "plain");
  const std::vector<uint8_t> expected = worldBytes(0, plain, srgb());
  ASSERT_FALSE(expected.empty());
  std::vector<IccTag> tags = matrixTrc;
  Bytes sixteen = Lut16Tag(3, 3, 2, LinearTables16(3, 2), 2,
                           IdentityClut16(3, 3, 2), LinearTables16(3, 2), 2);
  sixteen[8] = 16;
  tags.push_back({IccSig("A2B0"), sixteen});
  const std::string unreadable =
      WriteTempFile(BuildProfile(lab, tags), "sixteen");
  EXPECT_TRUE(worldBytes(0, unreadable, srgb()) == expected);
}

TEST(CreateColorWorld, ConnectionSpacesMustMatchForXyzTables) {
  const std::string xyzLut = identityLutProfile(IccSig("XYZ "), "xyzlut");
  const std::string labLut = identityLutProfile(IccSig("Lab "), "lablut");
  struct Row {
    std::string src, dst;
    bool accepted;
  };
  const Row rows[] = {
      {xyzLut, xyzLut, true},  {labLut, labLut, true},  {labLut, srgb(), true},
      {srgb(), labLut, true},  {xyzLut, srgb(), false}, {srgb(), xyzLut, false},
      {xyzLut, labLut, false}, {labLut, xyzLut, false},
  };
  for (const Row &r : rows) {
    const long live = MemLiveBlockCount();
    ColorWorldHandle h = create(0, r.src, r.dst);
    EXPECT_EQ(h != nullptr, r.accepted) << r.src << " -> " << r.dst;
    SDKCMDisposeColorWorld(h);
    EXPECT_EQ(MemLiveBlockCount(), live) << r.src << " -> " << r.dst;
  }
}

TEST(CreateColorWorld, RefusalsReturnNullAndReleaseEverything) {
  const std::string whitePointOnly = WriteTempFile(
      BuildProfile({}, {{IccSig("wtpt"), XyzTag(0.9642, 1.0, 0.8249)}}),
      "wtpt");
  IccHeaderFields lab;
  lab.connectionSpace = IccSig("Lab ");
  // Source table with four outputs, destination table with four inputs.
  const std::string fourOut = WriteTempFile(
      BuildProfile(
          lab, {{IccSig("A2B0"),
                 Lut16Tag(3, 4, 2, LinearTables16(3, 2), 2,
                          IdentityClut16(3, 4, 2), LinearTables16(4, 2), 2)}}),
      "fourout");
  const std::string fourIn = WriteTempFile(
      BuildProfile(
          lab, {{IccSig("B2A0"),
                 Lut16Tag(4, 3, 2, LinearTables16(4, 2), 2,
                          IdentityClut16(4, 3, 2), LinearTables16(3, 2), 2)}}),
      "fourin");
  const double zero[3] = {0, 0, 0};
  const std::string singular =
      WriteTempFile(MatrixTrcProfile(zero, zero, zero, GammaTag(2.2)), "zero");
  struct Row {
    const char *what;
    int32_t intent;
    std::string src, dst;
  };
  const Row rows[] = {
      {"intent -1", -1, srgb(), srgb()},
      {"intent 4", 4, srgb(), srgb()},
      {"intent 100", 100, FograProfile(), FograProfile()},
      {"source without A2B or colorants", 0, whitePointOnly, srgb()},
      {"destination without B2A or colorants", 0, FograProfile(),
       whitePointOnly},
      {"matrix source, destination without B2A or colorants", 0, srgb(),
       whitePointOnly},
      {"source table with four outputs", 0, fourOut, srgb()},
      {"destination table with four inputs", 0, srgb(), fourIn},
      {"destination colorant matrix that cannot be inverted", 0, srgb(),
       singular},
  };
  for (const Row &r : rows) {
    const long live = MemLiveBlockCount();
    ColorWorldHandle h = create(r.intent, r.src, r.dst);
    EXPECT_EQ(h, nullptr) << r.what;
    SDKCMDisposeColorWorld(h);
    EXPECT_EQ(MemLiveBlockCount(), live) << r.what;
  }
  // The zero-matrix profile itself reads fine (as a source it is degenerate
  // but usable), so its refusal as a destination is the inversion's.
  ColorWorldHandle h = create(0, singular, srgb());
  EXPECT_NE(h, nullptr);
  SDKCMDisposeColorWorld(h);
}

TEST(CreateColorWorld, EveryAllocationFailureGivesNullAndLeaksNothing) {
  const std::vector<uint8_t> tone = identityToneSet();
  struct Row {
    std::string src, dst;
    const uint8_t *inTone, *outTone;
  };
  const Row rows[] = {
      {srgb(), adobeGamma(), tone.data(), tone.data()},
      {srgb(), FograProfile(), nullptr, tone.data()},
      {FograProfile(), srgb(), tone.data(), nullptr},
      {FograProfile(), FograProfile(), nullptr, nullptr},
  };
  for (const Row &r : rows) {
    ScopedProfile s(r.src), d(r.dst);
    ASSERT_TRUE(s.ok() && d.ok());
    // A first world may have to grow the table of moveable handles, which
    // counts as an allocation; the count is taken once the table has room.
    SDKCMDisposeColorWorld(
        SDKCMCreateColorWorld(0, s.ref(), r.inTone, d.ref(), r.outTone));
    MemFailNthAllocation(0);
    ColorWorldHandle ok =
        SDKCMCreateColorWorld(0, s.ref(), r.inTone, d.ref(), r.outTone);
    const long allocations = MemAllocationCount();
    ASSERT_NE(ok, nullptr) << r.src << " -> " << r.dst;
    const std::vector<uint8_t> expected = BlockBytes(ok);
    SDKCMDisposeColorWorld(ok);
    for (long n = 1; n <= allocations; ++n) {
      const long live = MemLiveBlockCount();
      MemFailNthAllocation(n);
      ColorWorldHandle h =
          SDKCMCreateColorWorld(0, s.ref(), r.inTone, d.ref(), r.outTone);
      MemFailNthAllocation(0);
      EXPECT_EQ(h, nullptr) << r.src << " -> " << r.dst << " allocation " << n;
      SDKCMDisposeColorWorld(h);
      EXPECT_EQ(MemLiveBlockCount(), live) << "allocation " << n;
    }
    ColorWorldHandle again =
        SDKCMCreateColorWorld(0, s.ref(), r.inTone, d.ref(), r.outTone);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(BlockBytes(again) == expected) << r.src << " -> " << r.dst;
    SDKCMDisposeColorWorld(again);
  }
}

TEST(DisposeColorWorld, IgnoresNullAndDisposedHandles) {
  const long live = MemLiveBlockCount();
  ColorWorldHandle h = create(0, srgb(), srgb());
  ASSERT_NE(h, nullptr);
  SDKCMDisposeColorWorld(h);
  EXPECT_EQ(MemLiveBlockCount(), live);
  SDKCMDisposeColorWorld(h);
  SDKCMDisposeColorWorld(nullptr);
  EXPECT_EQ(MemLiveBlockCount(), live);
}

// Two worlds on the 16-bit path from different curves.
struct Pair {
  std::string src, dst;
};
const Pair kWorldA = {SystemProfile("sRGB.icc"),
                      SystemProfile("compatibleWithAdobeRGB1998.icc")};
const Pair kWorldB = {SystemProfile("colord/Rec709.icc"),
                      SystemProfile("sRGB.icc")};

TEST(ColorWorlds, AliveTogetherEachMatchesItselfCreatedAlone) {
  const std::vector<uint8_t> aloneA = worldBytes(0, kWorldA.src, kWorldA.dst);
  const std::vector<uint8_t> aloneB = worldBytes(0, kWorldB.src, kWorldB.dst);
  ASSERT_FALSE(aloneA.empty());
  ASSERT_FALSE(aloneB.empty());
  ASSERT_EQ(header(aloneA)->pixelKernel, kMatchPixel3To3Curve16);
  ASSERT_EQ(header(aloneB)->pixelKernel, kMatchPixel3To3Curve16);
  ASSERT_FALSE(aloneA == aloneB);

  ColorWorldHandle a = create(0, kWorldA.src, kWorldA.dst);
  ColorWorldHandle b = create(0, kWorldB.src, kWorldB.dst);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(BlockBytes(a) == aloneA);
  EXPECT_TRUE(BlockBytes(b) == aloneB);
  SDKCMDisposeColorWorld(a);
  EXPECT_TRUE(BlockBytes(b) == aloneB);
  ColorWorldHandle a2 = create(0, kWorldA.src, kWorldA.dst);
  ASSERT_NE(a2, nullptr);
  EXPECT_TRUE(BlockBytes(b) == aloneB);
  SDKCMDisposeColorWorld(b);
  EXPECT_TRUE(BlockBytes(a2) == aloneA);
  SDKCMDisposeColorWorld(a2);
}

TEST(ColorWorlds, CreatedFromSeveralThreadsAtOnce) {
  const std::vector<uint8_t> aloneA = worldBytes(0, kWorldA.src, kWorldA.dst);
  const std::vector<uint8_t> aloneB = worldBytes(0, kWorldB.src, kWorldB.dst);
  const std::vector<uint8_t> aloneC =
      worldBytes(0, FograProfile(), SystemProfile("sRGB.icc"));
  const std::vector<uint8_t> *expected[] = {&aloneA, &aloneB, &aloneC};
  const Pair pairs[] = {kWorldA, kWorldB, {FograProfile(), srgb()}};
  constexpr int kThreads = 6;
  constexpr int kRounds = 3;
  int mismatches[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread opens its own profiles; a profile is not shared.
      for (int round = 0; round < kRounds; ++round) {
        const int which = (t + round) % 3;
        ScopedProfile s(pairs[which].src), d(pairs[which].dst);
        ColorWorldHandle h =
            SDKCMCreateColorWorld(0, s.ref(), nullptr, d.ref(), nullptr);
        if (!h || BlockBytes(h) != *expected[which]) ++mismatches[t];
        SDKCMDisposeColorWorld(h);
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

// --- Grid regression: sRGB.icc to compatibleWithAdobeRGB1998.icc ---

Bytes readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The colorant matrix of a profile, read straight from its tags (rows X, Y,
// Z; columns red, green, blue).
void readColorants(const std::string &path, double *m) {
  const Bytes b = readFile(path);
  const uint32_t count = ReadBE32At(b, 128);
  const uint32_t sigs[3] = {IccSig("rXYZ"), IccSig("gXYZ"), IccSig("bXYZ")};
  for (int c = 0; c < 3; ++c)
    for (uint32_t t = 0; t < count; ++t) {
      const size_t entry = 132 + 12 * size_t(t);
      if (ReadBE32At(b, entry) != sigs[c]) continue;
      const size_t offset = ReadBE32At(b, entry + 4);
      for (int r = 0; r < 3; ++r)
        m[3 * r + c] =
            int32_t(ReadBE32At(b, offset + 8 + 4 * size_t(r))) / 65536.0;
    }
}

// The node value of a matrix/TRC pair before truncation, written out from
// the formulas without the library's helpers. Returns device values on the
// scale 0..255.
void handNode(const double *src, const double *dst, int i, int j, int k,
              double *out) {
  const double rgb[3] = {std::min(8 * i, 255) / 255.0,
                         std::min(8 * j, 255) / 255.0,
                         std::min(8 * k, 255) / 255.0};
  double xyz[3], ws[3], wd[3];
  for (int r = 0; r < 3; ++r) {
    xyz[r] =
        src[3 * r] * rgb[0] + src[3 * r + 1] * rgb[1] + src[3 * r + 2] * rgb[2];
    ws[r] = src[3 * r] + src[3 * r + 1] + src[3 * r + 2];
    wd[r] = dst[3 * r] + dst[3 * r + 1] + dst[3 * r + 2];
  }
  auto f = [](double t) {
    return t > 0.008856 ? std::pow(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116.0;
  };
  const double yr = xyz[1] / ws[1];
  const double fy = f(yr);
  const double lStar = yr > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * yr;
  const double aStar = (f(xyz[0] / ws[0]) - fy) * 500.0;
  const double bStar = (fy - f(xyz[2] / ws[2])) * 200.0;
  auto byte = [](double v) { return v >= 255.0 ? 255 : v <= 0.0 ? 0 : int(v); };
  const int labB[3] = {byte(2.55 * lStar + 0.5), byte(128.0 + aStar + 0.5),
                       byte(128.0 + bStar + 0.5)};
  const double l = labB[0] / 2.55, a = labB[1] - 128.0, b = labB[2] - 128.0;
  double fy2, y2;
  if (l > 903.3 * 0.008856) {
    fy2 = (l + 16.0) / 116.0;
    y2 = fy2 * fy2 * fy2;
  } else {
    y2 = l / 903.3;
    fy2 = 7.787 * y2 + 16.0 / 116.0;
  }
  auto finv = [](double t) {
    return t > 7.787 * 0.008856 + 16.0 / 116.0 ? t * t * t
                                               : (t - 16.0 / 116.0) / 7.787;
  };
  const double back[3] = {finv(a / 500.0 + fy2) * wd[0], y2 * wd[1],
                          finv(fy2 - b / 200.0) * wd[2]};
  // Inverse by the adjugate, independent of the library's elimination.
  const double *m = dst;
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) -
                     m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  const double inv[9] = {
      (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
      (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
      (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
      (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
      (m[0] * m[4] - m[1] * m[3]) / det};
  for (int c = 0; c < 3; ++c)
    out[c] = (inv[3 * c] * back[0] + inv[3 * c + 1] * back[1] +
              inv[3 * c + 2] * back[2]) *
             255.0;
}

uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

TEST(GridRegression, SrgbToAdobeRgbGammaNodes) {
  const std::vector<uint8_t> b = worldBytes(0, srgb(), adobeGamma());
  ASSERT_FALSE(b.empty());
  // The bytes written for the 33^3 nodes, three per node, i outermost.
  std::vector<uint8_t> nodes;
  for (int i = 0; i < 33; ++i)
    for (int j = 0; j < 33; ++j)
      for (int k = 0; k < 33; ++k) {
        const uint8_t *n = node3(b, i, j, k);
        nodes.insert(nodes.end(), n, n + 3);
      }
  // Pinned from this build; any change of arithmetic, order of operations or
  // compiler flags that moves one node byte changes it.
  EXPECT_EQ(fnv1a(nodes), 0xac95aa209fea8f94ull) << std::hex << fnv1a(nodes);

  double src[9], dst[9];
  readColorants(srgb(), src);
  readColorants(adobeGamma(), dst);
  const int picks[][3] = {{16, 8, 4},   {4, 20, 30}, {30, 2, 12},
                          {10, 10, 10}, {25, 31, 3}, {1, 2, 3}};
  for (const auto &p : picks) {
    double expected[3];
    handNode(src, dst, p[0], p[1], p[2], expected);
    const uint8_t *n = node3(b, p[0], p[1], p[2]);
    for (int c = 0; c < 3; ++c) {
      // Only values clear of an integer are compared exactly: a rounding
      // difference of the two inversions must not decide the truncation.
      const double frac = expected[c] - std::floor(expected[c]);
      ASSERT_GT(std::min(frac, 1 - frac), 1e-6) << p[0] << p[1] << p[2];
      EXPECT_EQ(n[c], std::clamp(int(expected[c]), 0, 255))
          << p[0] << " " << p[1] << " " << p[2] << " channel " << c << " "
          << expected[c];
    }
  }
}

// --- Against Little CMS ---

// Evaluates a three-input world in double precision, independently of the
// matching kernels: input shaping, trilinear interpolation over the nodes,
// output tables.
void evaluate(const std::vector<uint8_t> &b, const uint8_t *rgb, uint8_t *out) {
  const ColorWorld *w = header(b);
  const bool curve16 = w->pixelKernel == kMatchPixel3To3Curve16;
  int cell[3];
  double weight[3];
  for (int k = 0; k < 3; ++k) {
    const double u = curve16 ? WorldCurve16(w)->inVal16[k][rgb[k]] / 257.0
                             : w->inTables[k][rgb[k]];
    cell[k] = std::min(int(u / 8), 31);
    const double lo = 8 * cell[k], hi = std::min(8 * cell[k] + 8, 255);
    weight[k] = (u - lo) / (hi - lo);
  }
  for (int c = 0; c < 3; ++c) {
    double v = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const int a = corner >> 2 & 1, bb = corner >> 1 & 1, cc = corner & 1;
      const double f = (a ? weight[0] : 1 - weight[0]) *
                       (bb ? weight[1] : 1 - weight[1]) *
                       (cc ? weight[2] : 1 - weight[2]);
      v += f * node3(b, cell[0] + a, cell[1] + bb, cell[2] + cc)[c];
    }
    out[c] = w->outTables[c][std::clamp(int(v + 0.5), 0, 255)];
  }
}

// The two sides meet in 8-bit Lab and the grid holds 8-bit linear values, so
// saturated colours come out up to about 1.8 Delta E76 from Little CMS (its
// transform is floating point throughout). A transposed matrix or swapped
// channels give tens.
TEST(LittleCms, SrgbToAdobeRgbAgreesWithinDeltaE76OfTwoAndAHalf) {
  const std::vector<uint8_t> b = worldBytes(0, srgb(), adobeGamma());
  ASSERT_FALSE(b.empty());
  cmsHPROFILE in = cmsOpenProfileFromFile(srgb().c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile(adobeGamma().c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  ASSERT_TRUE(in && out && lab);
  cmsHTRANSFORM toAdobe = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8,
                                             INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHTRANSFORM toLab = cmsCreateTransform(out, TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                           INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_TRUE(toAdobe && toLab);
  const uint8_t colours[][3] = {
      {255, 0, 0},    {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
      {0, 255, 255},  {255, 0, 255},   {128, 128, 128}, {200, 150, 100},
      {50, 100, 150}, {240, 200, 210}, {90, 60, 30},    {255, 255, 255},
      {180, 30, 60},  {20, 120, 40}};
  for (const auto &c : colours) {
    uint8_t ours[3], ref[3];
    evaluate(b, c, ours);
    cmsDoTransform(toAdobe, c, ref, 1);
    cmsCIELab labOurs, labRef;
    cmsDoTransform(toLab, ours, &labOurs, 1);
    cmsDoTransform(toLab, ref, &labRef, 1);
    EXPECT_LT(cmsDeltaE(&labOurs, &labRef), 2.5)
        << int(c[0]) << " " << int(c[1]) << " " << int(c[2]) << " -> "
        << int(ours[0]) << " " << int(ours[1]) << " " << int(ours[2]) << " vs "
        << int(ref[0]) << " " << int(ref[1]) << " " << int(ref[2]) << " dE "
        << cmsDeltaE(&labOurs, &labRef);
  }
  cmsDeleteTransform(toAdobe);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  cmsCloseProfile(lab);
}

}  // namespace
