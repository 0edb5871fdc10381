// File layer on the Windows kernel file functions. The handle value is the
// file HANDLE.
#include <windows.h>

#include <cstdint>

#include "profile/file_io.h"

namespace {

HANDLE handleOf(ProfileHandle *ref) { return static_cast<HANDLE>(*ref); }

}  // namespace

int OpenProfileFile(const char *fileName, ProfileHandle *ref) {
  if (!fileName) return -1;
  // Others may read the file while it is open; nobody may write it.
  HANDLE h = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return -1;
  }
  *ref = h;
  return 0;
}

void SeekProfile(ProfileHandle *ref, uint64_t position) {
  // Positions beyond what the file pointer holds are clamped to its maximum,
  // past the end of any real file: the next read returns nothing.
  const uint64_t maxOffset = static_cast<uint64_t>(INT64_MAX);
  LARGE_INTEGER distance;
  distance.QuadPart =
      static_cast<LONGLONG>(position > maxOffset ? maxOffset : position);
  SetFilePointerEx(handleOf(ref), distance, nullptr, FILE_BEGIN);
}

void ReadProfile(ProfileHandle *ref, void *buffer, uint32_t *count) {
  uint8_t *out = static_cast<uint8_t *>(buffer);
  const uint32_t wanted = *count;
  uint32_t done = 0;
  while (done < wanted) {
    DWORD got = 0;
    if (!ReadFile(handleOf(ref), out + done, wanted - done, &got, nullptr) ||
        got == 0)
      break;
    done += got;
  }
  *count = done;
}

uint64_t ProfileFileSize(ProfileHandle *ref) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(ref), &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

int CloseProfileFile(ProfileHandle *ref) {
  return CloseHandle(handleOf(ref)) ? 1 : 0;
}
