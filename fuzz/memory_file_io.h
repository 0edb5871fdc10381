// A file layer over bytes in memory, for the fuzz targets and their replay:
// profiles are opened from buffers the program registers under a name, so no
// file is written per input. It stands in for the platform's file layer
// (profile/file_io.h) and is linked only into the fuzz and replay programs,
// never into the shipped library.
#ifndef TCM_FUZZ_MEMORY_FILE_IO_H
#define TCM_FUZZ_MEMORY_FILE_IO_H

#include <cstddef>
#include <cstdint>

// Makes `size` bytes at `data` openable as the file `name` until it is
// forgotten or registered again. The bytes are not copied: they must outlive
// every profile opened from them. At most kMemoryFileSlots names at once;
// false when they are all taken.
constexpr int kMemoryFileSlots = 16;
bool RegisterMemoryFile(const char *name, const uint8_t *data, size_t size);
void ForgetMemoryFile(const char *name);

// Profiles opened from memory and not yet closed.
int OpenMemoryFileCount();

#endif  // TCM_FUZZ_MEMORY_FILE_IO_H
