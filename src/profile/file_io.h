// File layer: the only code that touches profile files. Every operation takes
// the profile reference (the address of the host's ProfileHandle variable) and
// works on the handle stored there. The file position is the only state.
#ifndef TCM_PROFILE_FILE_IO_H
#define TCM_PROFILE_FILE_IO_H

#include <cstdint>

#include "TarvelColorMatch.h"

// Opens an existing file for reading, letting others read it as well. On
// success stores the handle in *ref and returns 0; otherwise returns -1 and
// leaves *ref untouched.
int OpenProfileFile(const char *fileName, ProfileHandle *ref);

// Moves the file position to `position` bytes from the start of the file. A
// position past the end is allowed; reads there return nothing.
void SeekProfile(ProfileHandle *ref, uint64_t position);

// *count is in-out: the bytes wanted, then the bytes actually read (0 on a
// failed read or at the end of the file). The position advances by that much.
void ReadProfile(ProfileHandle *ref, void *buffer, uint32_t *count);

// Length of the file in bytes, 0 when it cannot be told.
uint64_t ProfileFileSize(ProfileHandle *ref);

// Returns nonzero when the handle was closed, 0 when it was not.
int CloseProfileFile(ProfileHandle *ref);

#endif  // TCM_PROFILE_FILE_IO_H
