// Raw blocks from the C heap; the handle table's lock is a pthread mutex.
#include <pthread.h>

#include <cstdlib>

#include "api/memory_platform.h"

namespace {
pthread_mutex_t gHandleTableMutex = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

void *PlatformAllocate(size_t bytes) { return std::malloc(bytes); }

void PlatformRelease(void *block) { std::free(block); }

void LockHandleTable() { pthread_mutex_lock(&gHandleTableMutex); }

void UnlockHandleTable() { pthread_mutex_unlock(&gHandleTableMutex); }
