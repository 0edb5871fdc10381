// What the memory layer needs of the operating system: raw blocks and one
// lock for its table of moveable handles. One implementation per platform.
#ifndef TCM_API_MEMORY_PLATFORM_H
#define TCM_API_MEMORY_PLATFORM_H

#include <cstddef>

// Null when no memory is left. Blocks are at least 8-byte aligned.
void *PlatformAllocate(size_t bytes);
void PlatformRelease(void *block);

// Guards the table of moveable handles. Needs no initialisation.
void LockHandleTable();
void UnlockHandleTable();

#endif  // TCM_API_MEMORY_PLATFORM_H
