// Allocation failures, one at a time, over the whole road of a host: open two
// profiles, create a colour world, close the profiles, match both layouts,
// export the printer block, dispose. Each failure gives the failing call's
// own failure result, later calls on a missing world are refused, no block
// or lock is left behind and the process keeps running; a road on which
// nothing failed gives the same bytes as one that never saw the hook.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "support/test_paths.h"

namespace {

struct Road {
  bool opened = false;
  bool created = false;
  int32_t pixelResult = 0, planeResult = 0, ipbResult = 0;
  std::vector<uint8_t> pixels, planes, ipb;
  bool locksLeft = false;
};

Road runRoad(const std::string &src, const std::string &dst) {
  Road road;
  ProfileHandle s = nullptr, d = nullptr;
  const bool sOpen = SDKCMOpenProfile(src.c_str(), &s) == 0;
  const bool dOpen = SDKCMOpenProfile(dst.c_str(), &d) == 0;
  road.opened = sOpen && dOpen;
  ColorWorldHandle world =
      road.opened ? SDKCMCreateColorWorld(0, &s, nullptr, &d, nullptr)
                  : nullptr;
  if (sOpen) SDKCMCloseProfile(&s);
  if (dOpen) SDKCMCloseProfile(&d);
  road.created = world != nullptr;
  const int in = world ? SDKCMGetNumsOfInPixComp(world) : 3;
  const int out = world ? SDKCMGetNumsOfOutPixComp(world) : 3;

  constexpr int kWidth = 9, kHeight = 4;
  std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 29 + 3);
  road.pixels.assign(size_t(kWidth) * kHeight * 4, 0);
  PixelMap sm = {kWidth, kHeight, in, kWidth * in, source.data()};
  PixelMap dm = {kWidth, kHeight, out, kWidth * out, road.pixels.data()};
  road.pixelResult = SDKCMMatchPixelMap(world, &sm, &dm);
  road.locksLeft |= world && MemLockCount(world) != 0;

  road.planes.assign(size_t(kWidth) * kHeight * 4, 0);
  PlaneMap sp = {kWidth, kHeight, in, kWidth, {}};
  PlaneMap dp = {kWidth, kHeight, out, kWidth, {}};
  for (int k = 0; k < 4; ++k) {
    sp.planeAddr[k] = source.data() + size_t(k) * kWidth * kHeight;
    dp.planeAddr[k] = road.planes.data() + size_t(k) * kWidth * kHeight;
  }
  road.planeResult = SDKCMMatchPlaneMap(world, &sp, &dp);
  road.locksLeft |= world && MemLockCount(world) != 0;

  road.ipb.assign(SDKCM_IPB_BYTES, 0);
  road.ipbResult = SDKCMConvertColorWorldToIPB(world, road.ipb.data());
  road.locksLeft |= world && MemLockCount(world) != 0;
  SDKCMDisposeColorWorld(world);
  return road;
}

TEST(FaultInjection, EveryAllocationOfTheRoadFailsCleanly) {
  struct Pair {
    std::string src, dst;
  };
  const Pair pairs[] = {
      {SystemProfile("sRGB.icc"),
       SystemProfile("compatibleWithAdobeRGB1998.icc")},
      {SystemProfile("sRGB.icc"), FograProfile()},
      {FograProfile(), SystemProfile("sRGB.icc")},
      {FograProfile(), FograProfile()},
      {SystemProfile("ITULab.icc"), SystemProfile("colord/AdobeRGB1998.icc")},
  };
  for (const Pair &p : pairs) {
    SCOPED_TRACE(p.src + " -> " + p.dst);
    runRoad(p.src, p.dst);  // the handle table has room from here on
    MemFailNthAllocation(0);
    const long live = MemLiveBlockCount();
    const Road clean = runRoad(p.src, p.dst);
    const long allocations = MemAllocationCount();
    ASSERT_TRUE(clean.created);
    ASSERT_EQ(clean.pixelResult, 0);
    ASSERT_EQ(clean.planeResult, 0);
    ASSERT_GT(allocations, 0);
    EXPECT_EQ(MemLiveBlockCount(), live);
    for (long n = 1; n <= allocations + 1; ++n) {
      MemFailNthAllocation(n);
      const Road r = runRoad(p.src, p.dst);
      const bool failed = MemAllocationCount() >= n;
      MemFailNthAllocation(0);
      SCOPED_TRACE("allocation " + std::to_string(n));
      EXPECT_EQ(MemLiveBlockCount(), live);
      EXPECT_FALSE(r.locksLeft);
      // Opening, matching and the export take no memory: only creation can
      // fail, and then every later call is refused.
      EXPECT_TRUE(r.opened);
      EXPECT_EQ(r.created, !failed);
      if (r.created) {
        EXPECT_EQ(r.pixels, clean.pixels);
        EXPECT_EQ(r.planes, clean.planes);
        EXPECT_EQ(r.ipbResult, clean.ipbResult);
        EXPECT_EQ(r.ipb, clean.ipb);
      } else {
        EXPECT_EQ(r.pixelResult, -1);
        EXPECT_EQ(r.planeResult, -1);
        EXPECT_EQ(r.ipbResult, 0);
      }
    }
  }
}

// The growth of the handle table is one of the allocations a creation can
// meet: with the table full, a creation takes one allocation more, and each
// of them, the growth included, gives null and leaves nothing behind.
TEST(FaultInjection, CreationWithAFullHandleTable) {
  const std::string srgb = SystemProfile("sRGB.icc");
  ProfileHandle s = nullptr, d = nullptr;
  ASSERT_EQ(SDKCMOpenProfile(srgb.c_str(), &s), 0);
  ASSERT_EQ(SDKCMOpenProfile(FograProfile().c_str(), &d), 0);
  std::vector<MemHandle> held;
  auto fillTable = [&] {
    while (MemFreeHandleSlots() > 0) held.push_back(AllocMoveable(1));
  };
  auto createCounted = [&](long *allocations) {
    MemFailNthAllocation(0);
    ColorWorldHandle h = SDKCMCreateColorWorld(0, &s, nullptr, &d, nullptr);
    *allocations = MemAllocationCount();
    EXPECT_NE(h, nullptr);
    SDKCMDisposeColorWorld(h);
  };
  long withRoom = 0, whenFull = 0;
  fillTable();
  held.push_back(AllocMoveable(1));  // grows the table: room from here on
  createCounted(&withRoom);
  fillTable();
  createCounted(&whenFull);
  EXPECT_EQ(whenFull, withRoom + 1) << "the table's growth is counted";

  for (long n = 1; n <= whenFull; ++n) {
    fillTable();
    const long live = MemLiveBlockCount();
    MemFailNthAllocation(n);
    ColorWorldHandle h = SDKCMCreateColorWorld(0, &s, nullptr, &d, nullptr);
    MemFailNthAllocation(0);
    EXPECT_EQ(h, nullptr) << "allocation " << n;
    EXPECT_EQ(MemLiveBlockCount(), live) << "allocation " << n;
    EXPECT_EQ(MemFreeHandleSlots(), 0) << "allocation " << n;
    SDKCMDisposeColorWorld(h);
  }
  SDKCMCloseProfile(&s);
  SDKCMCloseProfile(&d);
  for (MemHandle h : held) FreeBlock(h);
}

}  // namespace
