// Memory layer over the platform's raw blocks. Moveable blocks are kept in a
// slot table; a handle encodes the slot index and a generation number, with
// the low bit set so that it can never equal a block address (those are at
// least 8-byte aligned) and FreeBlock can tell the two kinds apart.
//
// The table is plain data that starts out zero (a null array of no slots), so
// loading the library runs no code of ours and unloading frees nothing. It
// grows with the platform allocator under the table's lock; a growth that
// finds no memory makes AllocMoveable return null. Nothing here can throw.
#include "api/memory.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "api/memory_platform.h"

namespace {

struct MoveableSlot {
  void *address;
  uint32_t generation;
  // Index + 1 of the next free slot while this one is free, 0 at the end.
  uint32_t nextFree;
  int lockCount;
  bool live;
};

// Zero-initialised before any code runs: no slots, no free slots.
MoveableSlot *gSlots;
uint32_t gSlotCount;
uint32_t gSlotCapacity;
uint32_t gFirstFree;  // index + 1 of the first free slot, 0 when none

std::atomic<long> gAllocations{0};
std::atomic<long> gFailAt{0};
std::atomic<long> gLiveBlocks{0};

constexpr uintptr_t kMoveableTag = 1;
constexpr unsigned kGenerationBits = 12;
constexpr uintptr_t kGenerationMask = (uintptr_t{1} << kGenerationBits) - 1;
constexpr unsigned kIndexShift = 1 + kGenerationBits;
// The largest slot index a handle can carry.
constexpr uintptr_t kMaxSlots = UINTPTR_MAX >> kIndexShift;
constexpr uint32_t kFirstCapacity = 16;

thread_local unsigned long tFailedAllocations = 0;

bool allocationAllowed() {
  long n = ++gAllocations;
  long failAt = gFailAt.load();
  return failAt == 0 || n != failAt;
}

void *heapAlloc(size_t bytes) {
  void *p =
      allocationAllowed() ? PlatformAllocate(bytes == 0 ? 1 : bytes) : nullptr;
  if (p)
    ++gLiveBlocks;
  else
    ++tFailedAllocations;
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

// Doubles the table (or makes its first slots). The table's own storage is
// not a block: it is counted as an allocation and can be made to fail by the
// test hook, but it is never released and is not among the live blocks.
// False when no memory is left or handles cannot count further. Caller holds
// the lock.
bool growTable() {
  const uint64_t wanted =
      gSlotCapacity == 0 ? kFirstCapacity : uint64_t{gSlotCapacity} * 2;
  const uint64_t capacity = wanted > kMaxSlots ? kMaxSlots : wanted;
  if (capacity <= gSlotCapacity || capacity > UINT32_MAX ||
      capacity > SIZE_MAX / sizeof(MoveableSlot))
    return false;
  if (!allocationAllowed()) return false;
  MoveableSlot *slots = static_cast<MoveableSlot *>(
      PlatformAllocate(static_cast<size_t>(capacity) * sizeof(MoveableSlot)));
  if (!slots) return false;
  if (gSlotCount) std::memcpy(slots, gSlots, gSlotCount * sizeof(MoveableSlot));
  MoveableSlot *old = gSlots;
  gSlots = slots;
  gSlotCapacity = static_cast<uint32_t>(capacity);
  if (old) PlatformRelease(old);
  return true;
}

// Index + 1 of a slot for AllocMoveable to fill, or 0 when the table cannot
// grow. Caller holds the lock.
uint32_t takeSlot() {
  if (gFirstFree) {
    const uint32_t index = gFirstFree;
    gFirstFree = gSlots[index - 1].nextFree;
    return index;
  }
  if (gSlotCount == gSlotCapacity && !growTable()) return 0;
  // A new slot's generation starts at 0; the caller fills the rest.
  gSlots[gSlotCount].generation = 0;
  return ++gSlotCount;
}

// The live slot behind a moveable handle, or null. Caller holds the lock.
MoveableSlot *findSlot(MemHandle handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (!(value & kMoveableTag)) return nullptr;
  uintptr_t generation = (value >> 1) & kGenerationMask;
  uintptr_t index = value >> kIndexShift;
  if (index == 0 || index > gSlotCount) return nullptr;
  MoveableSlot &slot = gSlots[index - 1];
  if (!slot.live || slot.generation != generation) return nullptr;
  return &slot;
}

}  // namespace

MemHandle AllocFixed(size_t bytes) { return heapAlloc(bytes); }

MemHandle AllocMoveable(size_t bytes) {
  void *address = heapAlloc(bytes);
  if (!address) return nullptr;
  {
    TableGuard guard;
    if (const uint32_t index = takeSlot()) {
      MoveableSlot &slot = gSlots[index - 1];
      slot.address = address;
      slot.generation = (slot.generation + 1) & kGenerationMask;
      slot.nextFree = 0;
      slot.lockCount = 0;
      slot.live = true;
      uintptr_t value = (uintptr_t{index} << kIndexShift) |
                        (uintptr_t{slot.generation} << 1) | kMoveableTag;
      return reinterpret_cast<MemHandle>(value);
    }
  }
  heapFree(address);
  ++tFailedAllocations;
  return nullptr;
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

namespace {

// Takes a live moveable block out of the table and returns its address, or
// null when the handle is not a live one.
void *releaseSlot(MemHandle handle) {
  TableGuard guard;
  MoveableSlot *slot = findSlot(handle);
  if (!slot) return nullptr;
  void *address = slot->address;
  slot->address = nullptr;
  slot->live = false;
  slot->lockCount = 0;
  slot->nextFree = gFirstFree;
  gFirstFree = static_cast<uint32_t>(slot - gSlots) + 1;
  return address;
}

}  // namespace

void FreeBlock(MemHandle handle) {
  if (!handle) return;
  heapFree(isMoveable(handle) ? releaseSlot(handle) : handle);
}

void *AllocScratch(size_t bytes) { return heapAlloc(bytes); }

void FreeScratch(void *block) { heapFree(block); }

int MemLockCount(MemHandle handle) {
  TableGuard guard;
  MoveableSlot *slot = findSlot(handle);
  return slot ? slot->lockCount : -1;
}

unsigned long MemThreadFailedAllocations() { return tFailedAllocations; }

long MemAllocationCount() { return gAllocations.load(); }

long MemLiveBlockCount() { return gLiveBlocks.load(); }

void MemFailNthAllocation(long n) {
  gAllocations = 0;
  gFailAt = n;
}

long MemFreeHandleSlots() {
  TableGuard guard;
  long n = static_cast<long>(gSlotCapacity - gSlotCount);
  for (uint32_t i = gFirstFree; i; i = gSlots[i - 1].nextFree) ++n;
  return n;
}
