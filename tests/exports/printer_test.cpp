// The printer lookup-table block (ESC 'Z' '3'): layout, byte positions, value
// encoding and the worlds it refuses; synthetic worlds, then worlds from real
// profiles.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"
#include "support/world_fixture.h"

namespace {

// The whole block is the 6-byte header and three planes of 17 x 17 x 17 = 4913 two-byte values,
// 9826 bytes each.
constexpr size_t kIpb = SDKCM_IPB_BYTES;
// Each plane starts where the one before ends: 6 + 9826 = 9832, and 9832 + 9826 = 19658.
constexpr size_t kPlaneOffset[3] = {6, 9832, 19658};

// A byte per node and channel that tells the nodes apart.
uint8_t nodeByte(int i, int j, int k, int channel) {
  // The sum wraps modulo 256. The factors are odd, so the 33 nodes along one axis still get 33
  // different bytes, and since the factors differ, swapped axes show up: node (2, 0, 0) gives 19
  // in channel 0, node (0, 2, 0) gives 31.
  return static_cast<uint8_t>(i * 7 + j * 13 + k * 29 + channel * 71 + 5);
}

// Holds a synthetic world whose 33 x 33 x 33 grid carries nodeByte's pattern, so a value found in
// the block can be traced to the node and channel it came from.
class IpbTest : public ::testing::Test {
 protected:
  IpbTest() : world_(kWorldShapes[0]) {
    ColorWorld *w = world_.Lock();
    for (int i = 0; i < 33; ++i)
      for (int j = 0; j < 33; ++j)
        for (int k = 0; k < 33; ++k)
          for (int c = 0; c < 3; ++c)
            NodeAt(w, i, j, k)[c] = nodeByte(i, j, k, c);
    world_.Unlock();
  }
  // The 0xAB fill makes a byte the export skips differ from what the tests expect. The check is an
  // EXPECT because an ASSERT needs a function that returns void.
  std::vector<uint8_t> exportBlock() {
    std::vector<uint8_t> block(kIpb, 0xAB);
    EXPECT_EQ(SDKCMConvertColorWorldToIPB(world_.handle(), block.data()),
              int32_t(kIpb));
    return block;
  }
  // Reads a value high byte first, as the block stores it; 0x01 0x30 is 304, which is node byte 19
  // times 16.
  static uint16_t at(const std::vector<uint8_t> &b, size_t offset) {
    return static_cast<uint16_t>((b[offset] << 8) | b[offset + 1]);
  }
  SyntheticWorld world_;
};

TEST_F(IpbTest, HeaderThenThreePlanesOfTheSubsampledGrid) {
  const std::vector<uint8_t> block = exportBlock();
  const uint8_t header[6] = {0x1B, 0x5A, 0x33, 0x03, 0x04, 0x04};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(block[i], header[i]) << i;
  // Entry n = 289c + 17b + a of plane k is node (2a, 2b, 2c), byte k, x 16.
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 4913; ++n) {
      // The first axis runs fastest. Entry 307 = 289 + 17 + 1 gives a = b = c = 1, so node (2, 2,
      // 2); doubling takes every other one of the 33 nodes, 0 to 32.
      const int a = n % 17, b = (n / 17) % 17, c = n / 289;
      // ASSERT stops at the first wrong entry, as one misplaced axis would otherwise print
      // thousands of failures.
      ASSERT_EQ(at(block, kPlaneOffset[k] + 2 * n),
                nodeByte(2 * a, 2 * b, 2 * c, k) * 16)
          << "plane " << k << " entry " << n;
    }
}

// Spells out a few offsets by hand, as a check on the index arithmetic of the loop above: entry 1
// lies at 6 + 2 = 8 and entry 17 at 6 + 34 = 40.
TEST_F(IpbTest, NamedPositions) {
  const std::vector<uint8_t> block = exportBlock();
  // Plane 0's second value: node (2, 0, 0); its 18th: node (0, 2, 0).
  EXPECT_EQ(at(block, 8), nodeByte(2, 0, 0, 0) * 16);
  EXPECT_EQ(at(block, 40), nodeByte(0, 2, 0, 0) * 16);
  // The last value of plane 2: node (32, 32, 32), the point (255, 255, 255).
  EXPECT_EQ(at(block, kIpb - 2), nodeByte(32, 32, 32, 2) * 16);
  // Plane 1 starts with node (0, 0, 0).
  EXPECT_EQ(at(block, 9832), nodeByte(0, 0, 0, 1) * 16);
}

TEST_F(IpbTest, ValuesAreTheNodeByteTimesSixteenHighByteFirst) {
  const struct {
    uint8_t node;
    uint8_t high, low;
  } rows[] = {
      {255, 0x0F, 0xF0}, {1, 0x00, 0x10}, {0, 0x00, 0x00}, {0x9C, 0x09, 0xC0}};
  for (const auto &row : rows) {
    ColorWorld *w = world_.Lock();
    // Node (2, 0, 0) is entry 1 of plane 0, so its value lands in bytes 8 and 9. For 0x9C, 156 x
    // 16 = 2496 = 0x09C0.
    NodeAt(w, 2, 0, 0)[0] = row.node;
    world_.Unlock();
    const std::vector<uint8_t> block = exportBlock();
    EXPECT_EQ(block[8], row.high) << int(row.node);
    EXPECT_EQ(block[9], row.low) << int(row.node);
  }
}

TEST_F(IpbTest, NullBufferGivesTheSizeAndTablesAreNotApplied) {
  EXPECT_EQ(SDKCMConvertColorWorldToIPB(world_.handle(), nullptr),
            int32_t(kIpb));
  const std::vector<uint8_t> plain = exportBlock();
  // The block carries the grid alone: other input and output tables give
  // the same bytes.
  ColorWorld *w = world_.Lock();
  for (int c = 0; c < 4; ++c)
    for (int v = 0; v < 256; ++v) {
      // Inverted input and halved output tables would alter nearly every value if the export
      // applied them: 200 becomes 55 in one and 100 in the other.
      w->inTables[c][v] = static_cast<uint8_t>(255 - v);
      w->outTables[c][v] = static_cast<uint8_t>(v / 2);
    }
  world_.Unlock();
  EXPECT_EQ(exportBlock(), plain);
  // The export locks the world's block to read it and has to release it again, on the size query
  // as well as on the full export.
  EXPECT_EQ(MemLockCount(world_.handle()), 0);
}

// A refusal has to come before the first write, so the whole buffer is compared with its fill; a
// header written ahead of the check would show here.
TEST(IpbRefusal, FourChannelWorldsAndOtherGridsGiveZeroAndLeaveTheBuffer) {
  for (const WorldShape &shape : kWorldShapes) {
    if (shape.inChannels == 3 && shape.outChannels == 3) continue;
    SyntheticWorld world(shape);
    std::vector<uint8_t> block(kIpb, 0x5A);
    EXPECT_EQ(SDKCMConvertColorWorldToIPB(world.handle(), nullptr), 0)
        << shape.name;
    EXPECT_EQ(SDKCMConvertColorWorldToIPB(world.handle(), block.data()), 0)
        << shape.name;
    EXPECT_EQ(block, std::vector<uint8_t>(kIpb, 0x5A)) << shape.name;
    EXPECT_EQ(MemLockCount(world.handle()), 0);
  }
  SyntheticWorld world(kWorldShapes[0]);
  // Only the grid count changes, in a world of the shape the fixture exports successfully, so the
  // 0 below can come from nothing else.
  world.Lock()->gridPoints = 17;
  world.Unlock();
  std::vector<uint8_t> block(kIpb, 0x5A);
  EXPECT_EQ(SDKCMConvertColorWorldToIPB(world.handle(), block.data()), 0);
  EXPECT_EQ(block, std::vector<uint8_t>(kIpb, 0x5A));
}

TEST(IpbRefusal, HandlesThatCannotBeLockedGiveZero) {
  MemHandle freed;
  {
    SyntheticWorld world(kWorldShapes[0]);
    // The copy outlives the world, which is destroyed at the end of this scope.
    freed = world.handle();
  }
  int notABlock = 0;
  std::vector<uint8_t> block(kIpb, 0x5A);
  // Null, a handle whose world is gone, and the address of a plain int. The casts give the list a
  // single element type, which the range-for needs to deduce it.
  for (ColorWorldHandle h : {static_cast<ColorWorldHandle>(nullptr), freed,
                             static_cast<ColorWorldHandle>(&notABlock)}) {
    EXPECT_EQ(SDKCMConvertColorWorldToIPB(h, block.data()), 0);
    EXPECT_EQ(SDKCMConvertColorWorldToIPB(h, nullptr), 0);
  }
  EXPECT_EQ(block, std::vector<uint8_t>(kIpb, 0x5A));
}

// Returns null when either profile does not open. The caller owns the world and ends it with
// SDKCMDisposeColorWorld; the profile wrappers are gone by then, as they end with this function.
// Null tones mean no curve set on that side.
ColorWorldHandle worldFrom(const std::string &source,
                           const std::string &destination,
                           const uint8_t *inTones, const uint8_t *outTones) {
  ScopedProfile src(source), dst(destination);
  if (!src.ok() || !dst.ok()) return nullptr;
  return SDKCMCreateColorWorld(0, src.ref(), inTones, dst.ref(), outTones);
}

TEST(IpbFromProfiles, ToneCurvesDoNotChangeTheBlock) {
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::string adobe = SystemProfile("compatibleWithAdobeRGB1998.icc");
  uint8_t tones[SDKCM_TONE_CURVE_SET_BYTES];
  SDKCMCreatLUT(180, 90, 100, 120, 100, tones);

  std::vector<std::vector<uint8_t>> blocks;
  // No curves first, as the reference, then the same set on the input side alone and on the output
  // side alone.
  const uint8_t *sets[][2] = {
      {nullptr, nullptr}, {tones, nullptr}, {nullptr, tones}};
  for (const auto &set : sets) {
    ColorWorldHandle world = worldFrom(srgb, adobe, set[0], set[1]);
    ASSERT_NE(world, nullptr);
    std::vector<uint8_t> block(kIpb, 0);
    EXPECT_EQ(SDKCMConvertColorWorldToIPB(world, nullptr), int32_t(kIpb));
    EXPECT_EQ(SDKCMConvertColorWorldToIPB(world, block.data()), int32_t(kIpb));
    blocks.push_back(block);
    SDKCMDisposeColorWorld(world);
  }
  EXPECT_EQ(blocks[0], blocks[1]);
  EXPECT_EQ(blocks[0], blocks[2]);
  // Every value is a byte shifted left by four, and white (the last point)
  // stays near white between two RGB display profiles.
  for (size_t i = 6; i < kIpb; i += 2)
    ASSERT_EQ(blocks[0][i + 1] & 0x0F, 0) << i;
  for (size_t plane : kPlaneOffset) {
    // Entry 4912 is the last of a plane, at byte 9830 in plane 0. Exact white would be 255 x 16 =
    // 4080; the bound of 4000 leaves five byte steps for rounding and conversion.
    const size_t last = plane + 2 * 4912;
    EXPECT_GE((blocks[0][last] << 8) | blocks[0][last + 1], 250 * 16);
  }
}

TEST(IpbFromProfiles, PrinterWorldsAreNotExported) {
  ColorWorldHandle world =
      worldFrom(SystemProfile("sRGB.icc"), FograProfile(), nullptr, nullptr);
  // A null handle also exports as 0, so the world has to exist for the 0 below to mean a refusal.
  ASSERT_NE(world, nullptr);
  std::vector<uint8_t> block(kIpb, 0x77);
  EXPECT_EQ(SDKCMConvertColorWorldToIPB(world, block.data()), 0);
  EXPECT_EQ(block, std::vector<uint8_t>(kIpb, 0x77));
  SDKCMDisposeColorWorld(world);
}

}  // namespace
