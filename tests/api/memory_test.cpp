// The memory layer: fixed blocks are addresses, moveable handles are checked
// on every use, and the test hooks count and fail allocations.
#include "api/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Memory, FixedHandleIsTheBlockAddress) {
  MemHandle h = AllocFixed(64);
  ASSERT_NE(h, nullptr);
  std::memset(h, 0xA5, 64);  // writable through the handle itself
  EXPECT_EQ(static_cast<uint8_t *>(h)[63], 0xA5);
  EXPECT_EQ(LockBlock(h), nullptr) << "a fixed block is not a moveable handle";
  FreeBlock(h);
}

TEST(Memory, MoveableHandleLocksAndCountsLocks) {
  MemHandle h = AllocMoveable(128);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MemLockCount(h), 0);
  void *a = LockBlock(h);
  void *b = LockBlock(h);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, h) << "the handle is not the address";
  EXPECT_EQ(MemLockCount(h), 2);
  UnlockBlock(h);
  UnlockBlock(h);
  UnlockBlock(h);  // one too many: the count stays at 0
  EXPECT_EQ(MemLockCount(h), 0);
  FreeBlock(h);
}

TEST(Memory, FreedAndForeignHandlesCannotBeLocked) {
  MemHandle h = AllocMoveable(16);
  ASSERT_NE(h, nullptr);
  FreeBlock(h);
  EXPECT_EQ(LockBlock(h), nullptr);
  EXPECT_EQ(MemLockCount(h), -1);
  FreeBlock(h);  // a second free is ignored

  // A new block may reuse the slot; the old handle still does not lock it.
  MemHandle again = AllocMoveable(16);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, h);
  EXPECT_EQ(LockBlock(h), nullptr);
  FreeBlock(again);

  int local = 0;
  const MemHandle foreign[] = {reinterpret_cast<MemHandle>(uintptr_t{1}),
                               reinterpret_cast<MemHandle>(uintptr_t{0x7FFF1}),
                               &local, nullptr};
  for (MemHandle f : foreign) {
    EXPECT_EQ(LockBlock(f), nullptr);
    UnlockBlock(f);
  }
  FreeBlock(nullptr);
}

TEST(Memory, NthAllocationFailsOnceAndEverythingIsCounted) {
  const long live = MemLiveBlockCount();
  MemFailNthAllocation(2);
  MemHandle first = AllocFixed(8);
  MemHandle second = AllocMoveable(8);
  void *third = AllocScratch(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(MemAllocationCount(), 3);
  EXPECT_EQ(MemLiveBlockCount(), live + 2);
  FreeBlock(first);
  FreeScratch(third);
  MemFailNthAllocation(0);
  EXPECT_EQ(MemLiveBlockCount(), live);
}

// Takes moveable blocks until the handle table has no free slot left; at
// least one, so that a table that was never used has slots.
std::vector<MemHandle> fillHandleTable() {
  std::vector<MemHandle> held = {AllocMoveable(4)};
  EXPECT_NE(held[0], nullptr);
  while (MemFreeHandleSlots() > 0) {
    MemHandle h = AllocMoveable(4);
    EXPECT_NE(h, nullptr);
    if (!h) break;
    held.push_back(h);
  }
  return held;
}

TEST(Memory, HandleTableGrowthThatFindsNoMemoryGivesNull) {
  std::vector<MemHandle> held = fillHandleTable();
  ASSERT_EQ(MemFreeHandleSlots(), 0);
  const long live = MemLiveBlockCount();
  // The block itself, then the table's growth.
  MemFailNthAllocation(2);
  EXPECT_EQ(AllocMoveable(4), nullptr);
  EXPECT_EQ(MemAllocationCount(), 2);
  EXPECT_EQ(MemLiveBlockCount(), live) << "the block taken first is released";
  EXPECT_EQ(MemFreeHandleSlots(), 0);
  MemFailNthAllocation(0);

  // With memory the table grows, and every handle taken before still locks
  // its own block.
  for (size_t i = 0; i < held.size(); ++i)
    *static_cast<uint32_t *>(LockBlock(held[i])) = uint32_t(i);
  MemHandle more = AllocMoveable(4);
  ASSERT_NE(more, nullptr);
  EXPECT_GT(MemFreeHandleSlots(), 0);
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(*static_cast<uint32_t *>(LockBlock(held[i])), uint32_t(i));
    EXPECT_EQ(MemLockCount(held[i]), 2);
    UnlockBlock(held[i]);
    UnlockBlock(held[i]);
  }
  FreeBlock(more);
  for (MemHandle h : held) FreeBlock(h);
  EXPECT_EQ(MemLiveBlockCount(), live - long(held.size()));
}

TEST(Memory, FreedSlotsAreReusedBeforeTheTableGrows) {
  std::vector<MemHandle> held = fillHandleTable();
  ASSERT_FALSE(held.empty());
  FreeBlock(held.back());
  held.pop_back();
  EXPECT_EQ(MemFreeHandleSlots(), 1);
  // The one free slot is taken: no growth, so a failing second allocation
  // is never reached.
  MemFailNthAllocation(2);
  MemHandle h = AllocMoveable(4);
  MemFailNthAllocation(0);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(MemFreeHandleSlots(), 0);
  held.push_back(h);
  for (MemHandle k : held) FreeBlock(k);
}

}  // namespace
