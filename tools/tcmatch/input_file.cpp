/*
 * Reads a file into memory in 64 KiB pieces until its end, an error or the size limit, handing
 * back either all its bytes or none.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tcmatch {

Status ReadWholeFile(const std::string &path, const std::string &label,
                     std::vector<uint8_t> *bytes, size_t maxBytes) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Fail(label + ": " + std::strerror(errno));
  struct stat st;
  // A folder can be opened read-only without an error, so it is told apart here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::Fail(label + ": is a folder, not a file");
  }
  uint8_t buffer[1 << 16];
  Status s;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      s = Status::Fail(label + ": " + std::strerror(errno));
      break;
    }
    // Tested before the piece is added, so bytes never exceeds maxBytes; a file of exactly that
    // size passes.
    if (bytes->size() + size_t(n) > maxBytes) {
      s = Status::Fail(label + ": more than " + std::to_string(maxBytes >> 20) +
                       " MiB");
      break;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  ::close(fd);
  if (!s.ok()) bytes->clear();
  return s;
}

}  // namespace tcmatch
