// Memory layer over the platform's raw blocks. Moveable blocks are kept in a
// slot table; a handle encodes the slot index and a generation number, with
// the low bit set so that it can never equal a block address (those are at
// least 8-byte aligned) and FreeBlock can tell the two kinds apart.
#include "api/memory.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "api/memory_platform.h"

namespace {

struct MoveableSlot {
  void *address = nullptr;
  uint32_t generation = 0;
  int lockCount = 0;
  bool live = false;
};

std::vector<MoveableSlot> gSlots;
std::vector<uint32_t> gFreeSlots;

std::atomic<long> gAllocations{0};
std::atomic<long> gFailAt{0};
std::atomic<long> gLiveBlocks{0};

constexpr uintptr_t kMoveableTag = 1;
constexpr unsigned kGenerationBits = 12;
constexpr uintptr_t kGenerationMask = (uintptr_t{1} << kGenerationBits) - 1;

bool allocationAllowed() {
  long n = ++gAllocations;
  long failAt = gFailAt.load();
  return failAt == 0 || n != failAt;
}

void *heapAlloc(size_t bytes) {
  if (!allocationAllowed()) return nullptr;
  void *p = PlatformAllocate(bytes == 0 ? 1 : bytes);
  if (p) ++gLiveBlocks;
  return p;
}

void heapFree(void *p) {
  if (!p) return;
  PlatformRelease(p);
  --gLiveBlocks;
}

bool isMoveable(MemHandle handle) {
  return (reinterpret_cast<uintptr_t>(handle) & kMoveableTag) != 0;
}

// Holds the handle table's lock for one scope.
class TableGuard {
 public:
  TableGuard() { LockHandleTable(); }
  ~TableGuard() { UnlockHandleTable(); }
  TableGuard(const TableGuard &) = delete;
  TableGuard &operator=(const TableGuard &) = delete;
};

// The live slot behind a moveable handle, or null. Caller holds the lock.
MoveableSlot *findSlot(MemHandle handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (!(value & kMoveableTag)) return nullptr;
  uintptr_t generation = (value >> 1) & kGenerationMask;
  uintptr_t index = value >> (1 + kGenerationBits);
  if (index == 0 || index > gSlots.size()) return nullptr;
  MoveableSlot &slot = gSlots[index - 1];
  if (!slot.live || slot.generation != generation) return nullptr;
  return &slot;
}

}  // namespace

MemHandle AllocFixed(size_t bytes) { return heapAlloc(bytes); }

MemHandle AllocMoveable(size_t bytes) {
  void *address = heapAlloc(bytes);
  if (!address) return nullptr;
  TableGuard guard;
  uint32_t index;
  if (!gFreeSlots.empty()) {
    index = gFreeSlots.back();
    gFreeSlots.pop_back();
  } else {
    gSlots.emplace_back();
    index = static_cast<uint32_t>(gSlots.size());
  }
  MoveableSlot &slot = gSlots[index - 1];
  slot.address = address;
  slot.generation = (slot.generation + 1) & kGenerationMask;
  slot.lockCount = 0;
  slot.live = true;
  uintptr_t value = (uintptr_t{index} << (1 + kGenerationBits)) |
                    (uintptr_t{slot.generation} << 1) | kMoveableTag;
  return reinterpret_cast<MemHandle>(value);
}

void *LockBlock(MemHandle handle) {
  TableGuard guard;
  MoveableSlot *slot = findSlot(handle);
  if (!slot) return nullptr;
  ++slot->lockCount;
  return slot->address;
}

void UnlockBlock(MemHandle handle) {
  TableGuard guard;
  MoveableSlot *slot = findSlot(handle);
  if (slot && slot->lockCount > 0) --slot->lockCount;
}

void FreeBlock(MemHandle handle) {
  if (!handle) return;
  if (!isMoveable(handle)) {
    heapFree(handle);
    return;
  }
  void *address = nullptr;
  {
    TableGuard guard;
    MoveableSlot *slot = findSlot(handle);
    if (!slot) return;
    address = slot->address;
    slot->address = nullptr;
    slot->live = false;
    slot->lockCount = 0;
    gFreeSlots.push_back(static_cast<uint32_t>(slot - gSlots.data()) + 1);
  }
  heapFree(address);
}

void *AllocScratch(size_t bytes) { return heapAlloc(bytes); }

void FreeScratch(void *block) { heapFree(block); }

int MemLockCount(MemHandle handle) {
  TableGuard guard;
  MoveableSlot *slot = findSlot(handle);
  return slot ? slot->lockCount : -1;
}

long MemAllocationCount() { return gAllocations.load(); }

long MemLiveBlockCount() { return gLiveBlocks.load(); }

void MemFailNthAllocation(long n) {
  gAllocations = 0;
  gFailAt = n;
}
