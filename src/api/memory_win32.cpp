// Raw blocks from the Windows global memory functions (fixed blocks, whose
// handle is their address); the handle table's lock is a slim reader/writer
// lock, which needs no initialisation.
#include <windows.h>

#include "api/memory_platform.h"

namespace {
SRWLOCK gHandleTableLock = SRWLOCK_INIT;
}  // namespace

void *PlatformAllocate(size_t bytes) { return GlobalAlloc(GMEM_FIXED, bytes); }

void PlatformRelease(void *block) { GlobalFree(block); }

void LockHandleTable() { AcquireSRWLockExclusive(&gHandleTableLock); }

void UnlockHandleTable() { ReleaseSRWLockExclusive(&gHandleTableLock); }
