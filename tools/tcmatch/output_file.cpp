#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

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

bool startsWith(const std::string &text, const char *prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The permissions a newly created file gets under the current umask.
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// How an output is put in place.
enum class Placement {
  Replace,       // a regular file, new or existing: renamed over
  WriteThrough,  // a device, FIFO or process file: opened and written
  Descriptor,    // "-", /dev/stdout, /dev/fd/N: an open descriptor
};

struct Resolved {
  Placement placement = Placement::Replace;
  std::string path;  // the file itself, symbolic links followed
  int descriptor = -1;
  bool exists = false;
  struct stat st {};
};

// The descriptor that "-", "/dev/stdout", "/dev/fd/N" or "/proc/self/fd/N"
// names, or -1.
int namedDescriptor(const std::string &path) {
  if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!startsWith(path, prefix)) continue;
    const std::string digits = path.substr(std::strlen(prefix));
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return -1;
    return std::atoi(digits.c_str());
  }
  return -1;
}

Status resolve(const std::string &target, Resolved *r) {
  r->descriptor = namedDescriptor(target);
  if (r->descriptor >= 0) {
    r->placement = Placement::Descriptor;
    r->path = target;
    return Status::Ok();
  }
  // Follow a chain of symbolic links by hand, so that a link to a file not
  // yet there names where the file is to be made.
  std::string path = target;
  for (int hops = 0;; ++hops) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0) {
      if (errno != ENOENT)
        return Status::Fail(target + ": " + std::strerror(errno));
      r->path = path;
      r->placement = Placement::Replace;
      return Status::Ok();
    }
    if (!S_ISLNK(link.st_mode)) break;
    // Links into /proc are the kernel's, not paths to follow.
    if (startsWith(path, "/proc/")) break;
    if (hops == 40)
      return Status::Fail(target + ": too many levels of symbolic links");
    char text[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), text, sizeof text - 1);
    if (n < 0) return Status::Fail(target + ": " + std::strerror(errno));
    text[n] = '\0';
    path = text[0] == '/' ? std::string(text)
                          : folderOf(path) + "/" + std::string(text);
    if (startsWith(path, "/proc/")) break;
  }
  r->path = path;
  if (::stat(path.c_str(), &r->st) != 0)
    return Status::Fail(target + ": " + std::strerror(errno));
  r->exists = true;
  if (S_ISDIR(r->st.st_mode)) return Status::Fail(target + ": is a folder");
  r->placement = S_ISREG(r->st.st_mode) && !startsWith(path, "/proc/")
                     ? Placement::Replace
                     : Placement::WriteThrough;
  return Status::Ok();
}

// A few fixed slots that a signal handler may read: a slot is claimed, its
// path written, and only then marked in use; unlink is async-signal-safe.
constexpr int kSlots = 64;
char slotPath[kSlots][PATH_MAX];
std::atomic<bool> slotClaimed[kSlots];
std::atomic<bool> slotUsed[kSlots];

extern "C" void removeTemporaries(int signal) {
  for (int k = 0; k < kSlots; ++k)
    if (slotUsed[k].load()) ::unlink(slotPath[k]);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Copies the whole of file `from` to descriptor `to`.
bool copyInto(const std::string &from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  if (in < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  const int err = errno;
  ::close(in);
  errno = err;
  return ok;
}

}  // namespace

void RemoveTemporariesOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    std::signal(signal, removeTemporaries);
}

namespace {

// Registers `path` in a free slot: claimed, written, and only then marked in
// use. -1 when every slot is taken.
int rememberTemporary(const std::string &path) {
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

// Letters of a temporary name's suffix: 62^12 names, so that a name made
// for this process is never another's.
constexpr char kNameLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kSuffixLetters = 12;
constexpr int kNameAttempts = 100;

}  // namespace

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slotUsed[slot].store(false);
  slotClaimed[slot].store(false);
}

int MakeTemporary(const std::string &prefix, std::string *path, int *slot) {
  thread_local std::mt19937_64 rng{(uint64_t{std::random_device{}()} << 32) ^
                                   uint64_t(::getpid())};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < kSuffixLetters; ++i)
      name += kNameLetters[rng() % (sizeof kNameLetters - 1)];
    const int k = rememberTemporary(name);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      *path = name;
      *slot = k;
      return fd;
    }
    const int err = errno;
    ForgetTemporary(k);
    errno = err;
    if (err != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

Status MakePrivateTemporary(const std::string &label, std::string *path,
                            int *slot) {
  const char *dir = std::getenv("TMPDIR");
  const std::string prefix =
      std::string(dir && *dir ? dir : "/tmp") + "/tcmatch-";
  const int fd = MakeTemporary(prefix, path, slot);
  if (fd < 0)
    return Status::Fail(
        label + ": cannot make a temporary file: " + std::strerror(errno));
  ::close(fd);
  return Status::Ok();
}

Status CheckOutput(const std::string &target) {
  Resolved r;
  Status s = resolve(target, &r);
  if (!s.ok()) return s;
  // Every output is binary (images, blocks, profiles): none goes to a
  // terminal.
  const std::string name = target == "-" ? "standard output" : target;
  const std::string terminal =
      name +
      ": is a terminal, and the output is binary; send it to a file or a "
      "pipe (> FILE)";
  switch (r.placement) {
    case Placement::Descriptor:
      if (::fcntl(r.descriptor, F_GETFL) < 0)
        return Status::Fail(target + ": no such open file");
      if (::isatty(r.descriptor)) return Status::Fail(terminal);
      return Status::Ok();
    case Placement::WriteThrough: {
      if (::access(r.path.c_str(), W_OK) != 0)
        return Status::Fail(target + ": cannot write: " + std::strerror(errno));
      if (S_ISCHR(r.st.st_mode)) {
        const int fd = ::open(r.path.c_str(),
                              O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const bool tty = fd >= 0 && ::isatty(fd);
        if (fd >= 0) ::close(fd);
        if (tty) return Status::Fail(terminal);
      }
      return Status::Ok();
    }
    case Placement::Replace:
      break;
  }
  // A file that is there is replaced only where it could be written to, as
  // cp and the shell's > would.
  if (r.exists && ::access(r.path.c_str(), W_OK) != 0)
    return Status::Fail(target + ": cannot write: " + std::strerror(errno));
  const std::string folder = folderOf(r.path);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(folder.c_str(), W_OK | X_OK) != 0)
    return Status::Fail(target + ": cannot write in " + folder + ": " +
                        std::strerror(errno == 0 ? ENOTDIR : errno));
  return Status::Ok();
}

Status CheckNotInput(const std::string &input, const std::string &output) {
  if (input == "-" || output == "-") return Status::Ok();
  struct stat in, out;
  if (::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0)
    return Status::Ok();
  // Terminals and devices may well be both; only a file is overwritten.
  if (S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    return Status::Fail(output + ": is the input " + input +
                        "; write the result to another file");
  return Status::Ok();
}

struct OutputSet::Staged {
  std::string target;
  Resolved where;
  std::string temp;
  int slot = -1;
  mode_t mode = 0;       // what the output's permissions are to be
  bool renamed = false;  // the temporary is the output now
  bool committed = false;
};

OutputSet::~OutputSet() {
  for (Staged *s : staged_) {
    if (!s->temp.empty() && !s->renamed) std::remove(s->temp.c_str());
    ForgetTemporary(s->slot);
    delete s;
  }
}

Status OutputSet::Stage(
    const std::string &target,
    const std::function<Status(const std::string &temp)> &write) {
  auto *staged = new Staged;
  staged_.push_back(staged);
  staged->target = target;
  Status s = resolve(target, &staged->where);
  if (!s.ok()) return s;
  const Resolved &r = staged->where;
  if (r.placement == Placement::Replace) {
    const std::string folder = folderOf(r.path);
    const int fd = MakeTemporary(folder + "/." + baseOf(r.path) + ".tmp-",
                                 &staged->temp, &staged->slot);
    if (fd < 0)
      return Status::Fail(target + ": cannot write in " + folder + ": " +
                          std::strerror(errno));
    // A file that is replaced keeps its owner where allowed, and its
    // permissions, which Commit gives the temporary file once it is written
    // (a read-only mode now would keep the writer out of it).
    if (r.exists && ::fchown(fd, r.st.st_uid, r.st.st_gid) != 0) {
      // Only root may give a file away; the mode is kept all the same.
    }
    staged->mode = r.exists ? mode_t(r.st.st_mode & 07777) : newFileMode();
    ::close(fd);
  } else {
    s = MakePrivateTemporary(target, &staged->temp, &staged->slot);
    if (!s.ok()) return s;
  }
  return write(staged->temp);
}

Status OutputSet::Commit() {
  for (Staged *s : staged_) {
    if (s->committed) continue;
    const Resolved &r = s->where;
    if (r.placement == Placement::Replace) {
      if (::chmod(s->temp.c_str(), s->mode) != 0 ||
          std::rename(s->temp.c_str(), r.path.c_str()) != 0)
        return Status::Fail(s->target +
                            ": cannot write: " + std::strerror(errno));
      s->renamed = s->committed = true;
      continue;
    }
    int fd = r.descriptor;
    if (r.placement == Placement::WriteThrough) {
      // A regular file reached through /proc is truncated, as a file is.
      fd = ::open(r.path.c_str(),
                  O_WRONLY | O_NOCTTY | (S_ISREG(r.st.st_mode) ? O_TRUNC : 0));
      if (fd < 0)
        return Status::Fail(s->target +
                            ": cannot write: " + std::strerror(errno));
    }
    bool ok = copyInto(s->temp, fd);
    int err = errno;
    if (r.placement == Placement::WriteThrough && ::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok)
      return Status::Fail(s->target + ": write failed: " + std::strerror(err));
    s->committed = true;
  }
  return Status::Ok();
}

Status WriteAtomically(
    const std::string &target,
    const std::function<Status(const std::string &temp)> &write) {
  OutputSet set;
  Status s = set.Stage(target, write);
  if (!s.ok()) return s;
  return set.Commit();
}

Status WriteBytes(const std::string &target, const std::string &temp,
                  const uint8_t *data, size_t size) {
  FILE *f = std::fopen(temp.c_str(), "wb");
  if (!f)
    return Status::Fail(target + ": cannot write: " + std::strerror(errno));
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed)
    return Status::Fail(target + ": write failed: " + std::strerror(err));
  return Status::Ok();
}

Status WriteBytesAtomically(const std::string &target, const uint8_t *data,
                            size_t size) {
  return WriteAtomically(target, [&](const std::string &temp) {
    return WriteBytes(target, temp, data, size);
  });
}

}  // namespace tcmatch
