// File layer on POSIX descriptors. The handle value is the descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "profile/file_io.h"

// Tag offsets are 32-bit unsigned, so positions up to 4 GiB must reach the
// file: a 32-bit off_t would make open refuse such files and lseek fail past
// 2 GiB. The build defines _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) == 8, "64-bit file positions required");

namespace {

int descriptorOf(ProfileHandle *ref) {
  return static_cast<int>(reinterpret_cast<intptr_t>(*ref));
}

}  // namespace

int OpenProfileFile(const char *fileName, ProfileHandle *ref) {
  if (!fileName) return -1;
  int fd;
  do {
    fd = open(fileName, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  *ref = reinterpret_cast<ProfileHandle>(static_cast<intptr_t>(fd));
  return 0;
}

void SeekProfile(ProfileHandle *ref, uint64_t position) {
  // Positions beyond what off_t holds are clamped to its maximum, which lies
  // past the end of any real file: the next read returns nothing.
  const uint64_t maxOffset = static_cast<uint64_t>(INT64_MAX);
  off_t offset =
      static_cast<off_t>(position > maxOffset ? maxOffset : position);
  lseek(descriptorOf(ref), offset, SEEK_SET);
}

void ReadProfile(ProfileHandle *ref, void *buffer, uint32_t *count) {
  int fd = descriptorOf(ref);
  uint8_t *out = static_cast<uint8_t *>(buffer);
  uint32_t wanted = *count;
  uint32_t done = 0;
  while (done < wanted) {
    ssize_t n = read(fd, out + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  *count = done;
}

uint64_t ProfileFileSize(ProfileHandle *ref) {
  struct stat st;
  if (fstat(descriptorOf(ref), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int CloseProfileFile(ProfileHandle *ref) {
  return close(descriptorOf(ref)) == 0 ? 1 : 0;
}
