#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tcmatch {

namespace {

std::string folderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a newly created file gets under the current umask.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A few fixed slots that a signal handler may read: a slot is claimed, its
// path written, and only then marked in use; unlink is async-signal-safe.
constexpr int kSlots = 8;
char slotPath[kSlots][PATH_MAX];
std::atomic<bool> slotClaimed[kSlots];
std::atomic<bool> slotUsed[kSlots];

extern "C" void removeTemporaries(int signal) {
  for (int k = 0; k < kSlots; ++k)
    if (slotUsed[k].load()) ::unlink(slotPath[k]);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void RemoveTemporariesOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    std::signal(signal, removeTemporaries);
}

int RememberTemporary(const std::string &path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int k = 0; k < kSlots; ++k) {
    bool expected = false;
    if (!slotClaimed[k].compare_exchange_strong(expected, true)) continue;
    std::memcpy(slotPath[k], path.c_str(), path.size() + 1);
    slotUsed[k].store(true);
    return k;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slotUsed[slot].store(false);
  slotClaimed[slot].store(false);
}

Status WriteAtomically(
    const std::string &target,
    const std::function<Status(const std::string &temp)> &write) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Status::Fail(target + ": is a folder");
  const std::string folder = folderOf(target);
  std::string pattern = folder + "/." + baseOf(target) + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0)
    return Status::Fail(target + ": cannot write in " + folder + ": " +
                        std::strerror(errno));
  ::fchmod(fd, newFileMode());
  ::close(fd);
  const std::string temp(name.data());
  const int slot = RememberTemporary(temp);

  Status status;
  try {
    status = write(temp);
  } catch (...) {
    std::remove(temp.c_str());
    ForgetTemporary(slot);
    throw;
  }
  if (!status.ok()) {
    std::remove(temp.c_str());
    ForgetTemporary(slot);
    return status;
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    std::remove(temp.c_str());
    ForgetTemporary(slot);
    return Status::Fail(target + ": cannot write: " + std::strerror(err));
  }
  ForgetTemporary(slot);
  return Status::Ok();
}

Status WriteBytesAtomically(const std::string &target, const uint8_t *data,
                            size_t size) {
  return WriteAtomically(target, [&](const std::string &temp) {
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
      return Status::Fail(target + ": cannot write: " + std::strerror(errno));
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
      return Status::Fail(target + ": write failed: " + std::strerror(err));
    return Status::Ok();
  });
}

}  // namespace tcmatch
