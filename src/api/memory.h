// Global memory layer: the two kinds of block the library takes from the
// operating system, plus the scratch heap used while a colour world is built.
//
// A fixed block's handle is its address. A moveable block's handle is an
// opaque non-null value that yields an address only while locked; every use
// checks it, so a freed or foreign handle cannot be locked. Neither kind is
// zero-filled.
#ifndef TCM_API_MEMORY_H
#define TCM_API_MEMORY_H

#include <cstddef>

typedef void *MemHandle;

// Null when no memory is left.
MemHandle AllocFixed(size_t bytes);
MemHandle AllocMoveable(size_t bytes);

// The block's address, valid until the matching UnlockBlock; null when
// `handle` is not a live moveable block.
void *LockBlock(MemHandle handle);
void UnlockBlock(MemHandle handle);

// Releases a block of either kind. Null and unknown moveable handles are
// ignored.
void FreeBlock(MemHandle handle);

// Temporary heap tables of a creation. Null when no memory is left.
void *AllocScratch(size_t bytes);
void FreeScratch(void *block);

// Allocations of any kind that have failed on the calling thread. A creation
// whose readers take some failures for an absent or damaged tag (and go on
// without it) compares the count before and after, so that running out of
// memory fails the creation rather than changing what it builds.
unsigned long MemThreadFailedAllocations();

// Test hooks. They are process-wide and not meant for concurrent use.
//
// Lock count of a moveable block, -1 when the handle is not a live one.
int MemLockCount(MemHandle handle);
// Allocations (fixed, moveable and scratch) made since the last reset.
long MemAllocationCount();
// Blocks of any kind currently allocated.
long MemLiveBlockCount();
// Makes the n-th allocation after this call fail (1 = the next one);
// 0 disables the hook. Also resets MemAllocationCount. The growth of the
// table of moveable handles counts as an allocation too.
void MemFailNthAllocation(long n);
// Moveable blocks that can still be allocated before the handle table has to
// grow.
long MemFreeHandleSlots();

#endif  // TCM_API_MEMORY_H
