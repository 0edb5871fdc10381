// Profile access: opening and refusing profiles, the converted header, the tag
// table, tag lookup and partial tag reads, on profiles built for each case.
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "profile/byte_order.h"
#include "support/icc_writer.h"

namespace {

// The base file for the table, lookup and partial read tests. The order counts: rXYZ comes first,
// so its entry sits at kFirstTagEntry, and tests that patch or read that entry depend on this.
Bytes threeTagProfile() {
  return BuildProfile(IccHeaderFields{},
                      {{IccSig("rXYZ"), XyzTag(1.0, 0.5, -1.0)},
                       {IccSig("rTRC"), GammaTag(2.2)},
                       {IccSig("wtpt"), XyzTag(0.9642, 1.0, 0.8249)}});
}

// A 128-byte header and the 4-byte tag count come first. Entries of 12 bytes follow, each holding
// signature, offset and size as big-endian words, so the third entry starts at 132 + 24 = 156.
constexpr size_t kFirstTagEntry = 132;

// Packs four characters with the first in the top byte: "RGB " gives 0x52474220. The string needs
// at least four characters. Going through uint8_t keeps a negative char from spreading its sign
// over the other bytes.
uint32_t sigOf(const char *s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct SpaceCase {
  const char *colorSpace;
  const char *connectionSpace;
  // The return value wanted from SDKCMOpenProfile: 0 for accepted, -1 for refused.
  int32_t expected;
};

class OpenProfileSpaces : public testing::TestWithParam<SpaceCase> {};

TEST_P(OpenProfileSpaces, AcceptsOnlyRgbCmykLabOverXyzOrLab) {
  const SpaceCase &c = GetParam();
  IccHeaderFields header;
  header.colorSpace = sigOf(c.colorSpace);
  header.connectionSpace = sigOf(c.connectionSpace);
  std::string path = WriteTempFile(BuildProfile(header, {}), "space");

  // Counted after the temporary file is written, so a change in the number comes from opening or
  // closing the profile.
  const int before = OpenDescriptorCount();
  ProfileHandle handle = nullptr;
  ASSERT_EQ(SDKCMOpenProfile(path.c_str(), &handle), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    // Closing an open profile gives a non-zero result, the reverse of opening, where 0 means
    // success.
    EXPECT_NE(SDKCMCloseProfile(&handle), 0);
  }
  // A refused profile's file is closed again.
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// The refused rows probe the edges of the match: XYZ is good as a connection space but not as a
// colour space, RGB the other way round, "rgb " shows that case matters, and "CMY " differs from
// "CMYK" in its last byte alone.
INSTANTIATE_TEST_SUITE_P(
    Spaces, OpenProfileSpaces,
    testing::Values(SpaceCase{"RGB ", "XYZ ", 0}, SpaceCase{"RGB ", "Lab ", 0},
                    SpaceCase{"CMYK", "Lab ", 0}, SpaceCase{"CMYK", "XYZ ", 0},
                    SpaceCase{"Lab ", "Lab ", 0}, SpaceCase{"GRAY", "XYZ ", -1},
                    SpaceCase{"XYZ ", "XYZ ", -1},
                    SpaceCase{"RGB ", "RGB ", -1},
                    SpaceCase{"rgb ", "XYZ ", -1},
                    SpaceCase{"CMY ", "Lab ", -1}));

TEST(OpenProfile, MissingFileLeavesTheHandleVariableAlone) {
  // A non-null marker that is never dereferenced. Starting from nullptr would hide a failed open
  // that clears the variable.
  ProfileHandle handle = reinterpret_cast<ProfileHandle>(0x1234);
  EXPECT_EQ(SDKCMOpenProfile("/nonexistent/dir/none.icc", &handle), -1);
  EXPECT_EQ(handle, reinterpret_cast<ProfileHandle>(0x1234));
}

// Only regular files are profiles: a directory or a device opens, is found
// not to be a file, and is closed again.
TEST(OpenProfile, WhatIsNotARegularFileIsRefusedAndClosed) {
  const int descriptors = OpenDescriptorCount();
  for (const char *path : {"/dev/null", "/tmp", "/"}) {
    ProfileHandle handle = reinterpret_cast<ProfileHandle>(0x1234);
    EXPECT_EQ(SDKCMOpenProfile(path, &handle), -1) << path;
    EXPECT_EQ(handle, reinterpret_cast<ProfileHandle>(0x1234)) << path;
  }
  // Checked once after the loop, so a descriptor left open by any of the three paths shows here.
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// The byte-order helpers: big-endian file bytes to host values and back.
TEST(ByteOrder, ReadsAndWritesAgreeOnKnownBytes) {
  const uint8_t bytes[4] = {0x6D, 0x66, 0x74, 0x32};  // "mft2"
  EXPECT_EQ(ReadBE32(bytes), 0x6D667432u);
  EXPECT_EQ(ReadBE16(bytes), 0x6D66u);
  uint8_t written[2];
  // The two bytes differ and both have the top bit set, so swapped bytes or a sign extension would
  // change the result.
  WriteBE16(written, 0xA1B2);
  EXPECT_EQ(written[0], 0xA1);
  EXPECT_EQ(written[1], 0xB2);
  EXPECT_EQ(ReadBE16(written), 0xA1B2);
  // A signature from a runtime string equals the one built at compile time.
  char name[5] = "mft2";
  EXPECT_EQ(Sig(name), 0x6D667432u);
}

// Fills a stretch of stack with "Lab " so that a header buffer left
// uninitialised in the next call would likely hold accepted colour spaces.
__attribute__((noinline)) void paintStack() {
  // volatile keeps the compiler from dropping writes to an array that is never read. noinline
  // gives the array a frame of its own, which is released on return and can be reused by the next
  // call.
  volatile uint8_t area[4096];
  for (size_t i = 0; i < sizeof area; ++i) area[i] = uint8_t("Lab "[i % 4]);
}

TEST(OpenProfile, FileShorterThanTheColourSpacesIsRefused) {
  const Bytes full = threeTagProfile();
  const int before = OpenDescriptorCount();
  // The colour space fills bytes 16 to 19 and the connection space bytes 20 to 23. Length 16
  // therefore stops before both, 17 holds one byte of the first, 20 holds the first alone, and 23
  // lacks just the last byte of the second.
  for (size_t length : {0, 1, 4, 16, 17, 20, 22, 23}) {
    SCOPED_TRACE(length);
    const std::string path = WriteTempFile(
        Bytes(full.begin(), full.begin() + long(length)), "short");
    ProfileHandle handle = nullptr;
    // Runs after the file is written and right before the open, as other calls in between could
    // overwrite the painted stack.
    paintStack();
    EXPECT_EQ(SDKCMOpenProfile(path.c_str(), &handle), -1);
  }
  // 24 bytes are enough for the acceptance test.
  ProfileHandle handle = nullptr;
  const std::string just =
      WriteTempFile(Bytes(full.begin(), full.begin() + 24), "just");
  EXPECT_EQ(SDKCMOpenProfile(just.c_str(), &handle), 0);
  SDKCMCloseProfile(&handle);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(ProfileHeader, ConvertsTheFirst84BytesFieldByField) {
  IccHeaderFields fields;
  fields.colorSpace = IccSig("CMYK");
  fields.connectionSpace = IccSig("Lab ");
  fields.version = 0x04200000;
  fields.creator = IccSig("abcd");
  const Bytes file = BuildProfile(fields, {{IccSig("rTRC"), GammaTag(1.0)}});
  ScopedProfile profile(WriteTempFile(file, "header"));
  ASSERT_TRUE(profile.ok());

  uint8_t header[128];
  // The filler makes a byte that the call does not write differ from the expected values below.
  std::memset(header, 0xEE, sizeof header);
  // The return value is the creator field, the same word that is stored at offset 80 of the
  // converted header.
  const uint32_t creator = SDKCMGetProfileHeader(profile.ref(), header);

  EXPECT_EQ(creator, IccSig("abcd"));
  EXPECT_EQ(HostWord32At(header + 80), creator);
  EXPECT_EQ(HostWord32At(header + 0), uint32_t(file.size()));
  EXPECT_EQ(HostWord32At(header + 4), IccSig("tcmt"));
  EXPECT_EQ(HostWord32At(header + 8), 0x04200000u);
  EXPECT_EQ(HostWord32At(header + 12), IccSig("mntr"));
  EXPECT_EQ(HostWord32At(header + 16), IccSig("CMYK"));
  EXPECT_EQ(HostWord32At(header + 20), IccSig("Lab "));
  // Six 16-bit numbers at offsets 24 to 35. They have to be swapped one by one: converting them as
  // 32-bit words would exchange neighbours such as year and month.
  const uint16_t dateTime[6] = {2026, 12, 22, 12, 30, 45};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(HostWord16At(header + 24 + 2 * k), dateTime[k]) << "field " << k;
  EXPECT_EQ(HostWord32At(header + 36), IccSig("acsp"));
  EXPECT_EQ(HostWord32At(header + 40), IccSig("APPL"));
  EXPECT_EQ(HostWord32At(header + 48), IccSig("tcmm"));
  EXPECT_EQ(HostWord32At(header + 52), 0x12345678u);
  // The attributes halves are converted in place, not exchanged.
  EXPECT_EQ(HostWord32At(header + 56), 0x01020304u);
  EXPECT_EQ(HostWord32At(header + 60), 0x05060708u);
  EXPECT_EQ(HostWord32At(header + 68), ReadBE32At(file, 68));
  EXPECT_EQ(HostWord32At(header + 76), ReadBE32At(file, 76));
  // Conversion ends at byte 84. The other 44 bytes of the 128-byte header are copied just as they
  // are in the file.
  EXPECT_EQ(0, std::memcmp(header + 84, file.data() + 84, 44));
}

TEST(TagTableInfo, CountFirstThenEntriesInHostOrder) {
  const Bytes file = threeTagProfile();
  ScopedProfile profile(WriteTempFile(file, "table"));
  ASSERT_TRUE(profile.ok());

  uint32_t count = 0;
  // A null table asks for the count alone, which lets the caller size the buffer for a second
  // call.
  EXPECT_EQ(SDKCMGetTagTableInfo(profile.ref(), &count, nullptr), 3u);
  EXPECT_EQ(count, 3u);

  // Room for the count word and the entries: 4 + 12 x 3 = 40 bytes.
  std::vector<uint8_t> table(4 + 12 * count);
  // Cleared so that the check below proves the second call sets the count too.
  count = 0;
  EXPECT_EQ(SDKCMGetTagTableInfo(profile.ref(), &count, table.data()), 3u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(HostWord32At(table.data()), 3u);
  for (size_t i = 0; i < 3; ++i)
    for (size_t w = 0; w < 3; ++w)
      EXPECT_EQ(HostWord32At(table.data() + 4 + 12 * i + 4 * w),
                ReadBE32At(file, kFirstTagEntry + 12 * i + 4 * w))
          << "entry " << i << " word " << w;
}

// 12 x 0x15555556 + 4 wraps to 12 in 32 bits. The file holds three entries
// and its tag data; only what it holds is read and converted. The buffer is
// exactly that long, so a write past it shows under the address sanitizer.
TEST(TagTableInfo, HugeCountReadsAndConvertsOnlyWhatTheFileHolds) {
  Bytes file = threeTagProfile();
  const uint32_t hugeCount = 0x15555556;
  WriteBE32At(file, 128, hugeCount);
  ScopedProfile profile(WriteTempFile(file, "hugecount"));
  ASSERT_TRUE(profile.ok());

  // From the count word at offset 128 to the end of the file, which is all that a read of the
  // table can deliver.
  const size_t held = file.size() - 128;
  std::vector<uint8_t> table(held);
  uint32_t count = 0;
  EXPECT_EQ(SDKCMGetTagTableInfo(profile.ref(), &count, table.data()),
            hugeCount);
  EXPECT_EQ(count, hugeCount);
  EXPECT_EQ(HostWord32At(table.data()), hugeCount);
  // A length wrapped to 12 bytes would cover the count and the first two words of entry 0. The
  // offsets of entries 1 and 2 would then still be zero and fail here.
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(HostWord32At(table.data() + 4 + 12 * i + 4),
              ReadBE32At(file, kFirstTagEntry + 12 * i + 4));
}

TEST(TagTableInfo, FileEndingInsideTheTableConvertsWholeEntriesOnly) {
  const Bytes full = threeTagProfile();
  // Two whole entries and 5 bytes of the third.
  const Bytes cut(full.begin(), full.begin() + long(kFirstTagEntry + 29));
  ScopedProfile profile(WriteTempFile(cut, "cuttable"));
  ASSERT_TRUE(profile.ok());
  std::vector<uint8_t> table(4 + 12 * 3, 0xAB);
  uint32_t count = 0;
  // The result is the count that the file claims, not the number of entries that could be read.
  EXPECT_EQ(SDKCMGetTagTableInfo(profile.ref(), &count, table.data()), 3u);
  EXPECT_EQ(HostWord32At(table.data() + 4 + 12), ReadBE32At(full, 144));
  // The partial third entry stays as read (big-endian), the rest as it was.
  EXPECT_EQ(0, std::memcmp(table.data() + 28, full.data() + 156, 5));
  // The partial entry takes table bytes 28 to 32, so byte 33 is the first one the file could not
  // supply and keeps its filler.
  EXPECT_EQ(table[33], 0xAB);
}

TEST(FindTag, FirstOfTwoEntriesWithTheSameSignatureWins) {
  const Bytes file =
      BuildProfile(IccHeaderFields{}, {{IccSig("rXYZ"), XyzTag(0.25, 0, 0)},
                                       {IccSig("rXYZ"), XyzTag(0.75, 0, 0)}});
  ScopedProfile profile(WriteTempFile(file, "dup"));
  ASSERT_TRUE(profile.ok());
  TagRec rec{};
  ASSERT_EQ(FindTag(profile.ref(), IccSig("rXYZ"), &rec), 0);
  EXPECT_EQ(rec.signature, IccSig("rXYZ"));
  EXPECT_EQ(rec.offset, ReadBE32At(file, kFirstTagEntry + 4));
  // An XYZ tag has 8 leading bytes and three 4-byte numbers: 8 + 12 = 20.
  EXPECT_EQ(rec.size, 20u);

  uint8_t x[4];
  uint32_t size = 4;
  ASSERT_EQ(
      SDKCMGetPartialProfileElement(profile.ref(), IccSig("rXYZ"), 8, &size, x),
      0);
  // The numbers are 16.16 fixed point: 0.25 x 65536 = 0x4000. The second entry's 0.75 would give
  // 0xC000, so this shows that the partial read picks the same entry as FindTag.
  EXPECT_EQ(ReadBE32At(Bytes(x, x + 4), 0), 0x4000u);  // 0.25
}

// The count claims a second entry; the file ends after its first 4 bytes,
// which hold the signature sought. A scan that kept comparing stale entries
// would report a tag made of those 4 bytes and the first entry's position.
TEST(FindTag, EntryThatCannotBeReadInFullEndsTheScan) {
  Bytes file =
      BuildProfile(IccHeaderFields{}, {{IccSig("rXYZ"), XyzTag(1, 0, 0)}});
  // Leaves 144 bytes: header, count and one entry, with the tag data gone. The four bytes added
  // below make it 148, a third of a second entry.
  file.resize(kFirstTagEntry + 12);
  WriteBE32At(file, 128, 1000);
  file.insert(file.end(), {'w', 't', 'p', 't'});
  ScopedProfile profile(WriteTempFile(file, "countpastend"));
  ASSERT_TRUE(profile.ok());

  TagRec rec{};
  EXPECT_EQ(FindTag(profile.ref(), IccSig("wtpt"), &rec), -1);
  EXPECT_EQ(FindTag(profile.ref(), IccSig("bXYZ"), &rec), -1);
  // Found although its data was cut off: the lookup reports what the entry says and does not check
  // that position against the file.
  EXPECT_EQ(FindTag(profile.ref(), IccSig("rXYZ"), &rec), 0);
  uint32_t size = 77;
  EXPECT_EQ(SDKCMGetPartialProfileElement(profile.ref(), IccSig("wtpt"), 0,
                                          &size, nullptr),
            -1);
  EXPECT_EQ(size, 77u);
}

TEST(FindTag, FileEndingBeforeTheCountFindsNothing) {
  const Bytes full = threeTagProfile();
  // Byte 130 lies halfway through the count word. The profile still opens, since opening needs
  // just the first 24 bytes.
  ScopedProfile profile(
      WriteTempFile(Bytes(full.begin(), full.begin() + 130), "nocount"));
  ASSERT_TRUE(profile.ok());
  TagRec rec{};
  EXPECT_EQ(FindTag(profile.ref(), IccSig("rXYZ"), &rec), -1);
  uint32_t count = 99;
  EXPECT_EQ(SDKCMGetTagTableInfo(profile.ref(), &count, nullptr), 0u);
  // An unreadable count is reported as zero, and the variable is overwritten rather than left at
  // 99.
  EXPECT_EQ(count, 0u);
}

class PartialElement : public testing::Test {
 protected:
  void SetUp() override {
    file_ = threeTagProfile();
    // Taken from the file's own first entry, so the tests need not assume where the writer places
    // tag data.
    rXYZOffset_ = ReadBE32At(file_, kFirstTagEntry + 4);
  }
  Bytes file_;
  uint32_t rXYZOffset_ = 0;
};

TEST_F(PartialElement, NullBufferGivesTheSizeAndOffset8Size12TheXyzNumbers) {
  ScopedProfile profile(WriteTempFile(file_, "partial"));
  ASSERT_TRUE(profile.ok());
  uint32_t size = 0;
  ASSERT_EQ(SDKCMGetPartialProfileElement(profile.ref(), IccSig("rTRC"), 0,
                                          &size, nullptr),
            0);
  EXPECT_EQ(size, 14u);

  uint8_t xyz[12];
  // The size goes both ways: the buffer's capacity on the way in, the number of bytes read on the
  // way out.
  size = 12;
  ASSERT_EQ(SDKCMGetPartialProfileElement(profile.ref(), IccSig("rXYZ"), 8,
                                          &size, xyz),
            0);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(0, std::memcmp(xyz, file_.data() + rXYZOffset_ + 8, 12));
  // Still big-endian: 1.0, 0.5, -1.0.
  const Bytes got(xyz, xyz + 12);
  // In signed 16.16 form, 1.0 is 0x00010000, 0.5 is 0x00008000, and -1.0 is the two's complement
  // 0xFFFF0000.
  EXPECT_EQ(ReadBE32At(got, 0), 0x00010000u);
  EXPECT_EQ(ReadBE32At(got, 4), 0x00008000u);
  EXPECT_EQ(ReadBE32At(got, 8), 0xFFFF0000u);
}

TEST_F(PartialElement, MissingTagLeavesSizeAndBufferAlone) {
  ScopedProfile profile(WriteTempFile(file_, "missing"));
  ASSERT_TRUE(profile.ok());
  uint8_t buffer[4] = {1, 2, 3, 4};
  uint32_t size = 4;
  EXPECT_EQ(SDKCMGetPartialProfileElement(profile.ref(), IccSig("gXYZ"), 0,
                                          &size, buffer),
            -1);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[3], 4);
}

TEST_F(PartialElement, ReadStopsAtTheEndOfTheFile) {
  ScopedProfile profile(WriteTempFile(file_, "pastend"));
  ASSERT_TRUE(profile.ok());
  std::vector<uint8_t> buffer(file_.size());
  // Asks for more than can follow the start position. The expected size runs to the end of the
  // file, so the tag's own size of 20 does not limit the read.
  uint32_t size = uint32_t(buffer.size());
  ASSERT_EQ(SDKCMGetPartialProfileElement(profile.ref(), IccSig("rXYZ"), 4,
                                          &size, buffer.data()),
            0);
  EXPECT_EQ(size, file_.size() - rXYZOffset_ - 4);
  EXPECT_EQ(0,
            std::memcmp(buffer.data(), file_.data() + rXYZOffset_ + 4, size));
}

// Positions past the end, including sums that pass 4 GiB (which a 32-bit
// position would wrap back into the header), read nothing.
TEST_F(PartialElement, PositionPastTheEndReadsNothing) {
  struct Case {
    uint32_t tagOffset;
    uint32_t readOffset;
  };
  const uint32_t fileSize = uint32_t(file_.size());
  // The first row starts exactly at the end. In 32 bits the third sum would wrap to 0x10 and the
  // fourth to 0, both inside the header, while the last would wrap to 0xFFFFFFFE, still past the
  // end.
  const Case cases[] = {{fileSize, 0},
                        {rXYZOffset_, fileSize},
                        {0xFFFFFFF0u, 0x20u},
                        {0x80000000u, 0x80000000u},
                        {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.tagOffset << " + " << c.readOffset);
    Bytes file = file_;
    WriteBE32At(file, kFirstTagEntry + 4, c.tagOffset);
    ScopedProfile profile(WriteTempFile(file, "wrap"));
    ASSERT_TRUE(profile.ok());
    uint8_t buffer[12] = {};
    uint32_t size = sizeof buffer;
    // The tag's entry exists, so the call succeeds. That nothing was read shows in the size, which
    // drops from 12 to 0.
    EXPECT_EQ(SDKCMGetPartialProfileElement(profile.ref(), IccSig("rXYZ"),
                                            c.readOffset, &size, buffer),
              0);
    EXPECT_EQ(size, 0u);
  }
}

class LoadTagFile : public testing::Test {
 protected:
  void SetUp() override {
    // Any type: LoadTag copies bytes. Distinct ones show a shifted copy.
    tag_ = Bytes(301);
    // The factor 7 is odd, so the byte values repeat only after 256 bytes, and a copy shifted by a
    // few bytes cannot match.
    for (size_t i = 0; i < tag_.size(); ++i) tag_[i] = uint8_t(i * 7 + 3);
    file_ = BuildProfile(
        IccHeaderFields{},
        {{IccSig("A2B0"), tag_}, {IccSig("wtpt"), XyzTag(1, 1, 1)}});
    MemFailNthAllocation(0);
    liveBefore_ = MemLiveBlockCount();
  }
  void TearDown() override {
    // Cancels a failure that the test body may have armed. The body's local profiles are already
    // destroyed when this runs, so blocks they held are not mistaken for leaks.
    MemFailNthAllocation(0);
    EXPECT_EQ(MemLiveBlockCount(), liveBefore_) << "a block was left behind";
  }
  Bytes tag_;
  Bytes file_;
  long liveBefore_ = 0;
};

TEST_F(LoadTagFile, LoadsTheWholeTag) {
  ScopedProfile profile(WriteTempFile(file_, "load"));
  ASSERT_TRUE(profile.ok());
  uint32_t size = 0;
  uint8_t *tag = LoadTag(IccSig("A2B0"), profile.ref(), &size);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(size, tag_.size());
  EXPECT_EQ(Bytes(tag, tag + size), tag_);
  // The loaded block belongs to the caller. Without this release the live block check in TearDown
  // would fail.
  FreeBlock(tag);
}

TEST_F(LoadTagFile, AbsentTagOrFailedAllocationGivesNull) {
  ScopedProfile profile(WriteTempFile(file_, "absent"));
  ASSERT_TRUE(profile.ok());
  uint32_t size = 0;
  EXPECT_EQ(LoadTag(IccSig("B2A0"), profile.ref(), &size), nullptr);
  // Armed after the profile is open, so that the failure hits LoadTag. The tag is the one that
  // loads in the test above.
  MemFailNthAllocation(1);
  EXPECT_EQ(LoadTag(IccSig("A2B0"), profile.ref(), &size), nullptr);
}

// Sizes and positions come from the file: a tag that the file cannot hold is
// refused before anything is allocated.
TEST_F(LoadTagFile, TagThatTheFileCannotHoldIsRefusedWithoutAllocating) {
  const size_t sizeField = 132 + 8;
  const size_t offsetField = 132 + 4;
  const uint32_t fileSize = uint32_t(file_.size());
  // Read before the entry is patched, so rows that use it keep the true position and spoil just
  // the size.
  const uint32_t tagOffset = ReadBE32At(file_, offsetField);
  struct Case {
    uint32_t offset;
    uint32_t size;
  };
  // The third row is the tightest: one byte more than the file holds from the tag's start. In the
  // fifth, 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and seem to fit. The last shows that an
  // empty tag is refused as well.
  const Case cases[] = {{tagOffset, 0xFFFFFFFFu},
                        {tagOffset, fileSize + 1},
                        {tagOffset, fileSize - tagOffset + 1},
                        {fileSize, 4},
                        {0xFFFFFFF0u, 0x20},
                        {tagOffset, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.size);
    Bytes file = file_;
    WriteBE32At(file, offsetField, c.offset);
    WriteBE32At(file, sizeField, c.size);
    ScopedProfile profile(WriteTempFile(file, "toolarge"));
    ASSERT_TRUE(profile.ok());
    MemFailNthAllocation(0);
    uint32_t size = 0;
    EXPECT_EQ(LoadTag(IccSig("A2B0"), profile.ref(), &size), nullptr);
    EXPECT_EQ(MemAllocationCount(), 0);
  }
}

}  // namespace
