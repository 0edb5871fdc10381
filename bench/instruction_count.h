// Instructions a pixel for the speed tables: counted by the processor's own
// counter where the machine gives one (perf_event_open), otherwise by
// callgrind. For callgrind the benchmark runs itself once more under
// valgrind with --count-pass (Counts::run): that run matches each row's
// image once with collection on for the matching call alone and dumps the
// count under the row's key, and the first run reads the dumps back. Linux
// only (the 64-bit benchmarks).
#ifndef TCM_BENCH_INSTRUCTION_COUNT_H
#define TCM_BENCH_INSTRUCTION_COUNT_H

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TCM_BENCH_HAVE_CALLGRIND 1
#endif

namespace bench {

// The processor's count of instructions retired in user space by this
// thread, where the kernel lets us open it.
class HardwareCounter {
 public:
  HardwareCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd_ >= 0 && count([] {}) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~HardwareCounter() {
    if (fd_ >= 0) close(fd_);
  }
  HardwareCounter(const HardwareCounter &) = delete;
  HardwareCounter &operator=(const HardwareCounter &) = delete;
  bool ok() const { return fd_ >= 0; }
  // Instructions f() took; negative when they cannot be read.
  template <typename F>
  double count(F f) const {
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    f();
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    uint64_t n = 0;
    if (read(fd_, &n, sizeof n) != sizeof n) return -1;
    return double(n);
  }

 private:
  int fd_ = -1;
};

// Whether this process runs under valgrind (the count pass).
inline bool UnderCallgrind() {
#if defined(TCM_BENCH_HAVE_CALLGRIND)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// Instructions a pixel of each row, by key: how they were counted
// (`source`), and the counts.
class Counts {
 public:
  // Counts with the hardware counter where there is one; otherwise runs
  // `argv0 --count-pass extra...` under callgrind and reads its dumps.
  // Without either, every count is unknown (negative).
  Counts(const char *argv0, const std::vector<std::string> &extra) {
    if (hardware_.ok()) {
      source_ = "hardware counter";
      return;
    }
    if (run(argv0, extra)) source_ = "callgrind";
  }

  const char *source() const { return source_; }
  bool hardware() const { return hardware_.ok(); }

  // The count for `key` a pixel: measured now with the hardware counter
  // (f() matches `pixels` pixels), or as the callgrind pass found it.
  template <typename F>
  double perPixel(const std::string &key, int64_t pixels, F f) const {
    if (hardware_.ok()) return hardware_.count(f) / double(pixels);
    const auto it = counted_.find(key);
    return it == counted_.end() ? -1 : it->second;
  }

  // In the count pass: f() (matching `pixels` pixels) with callgrind's
  // collection on, its count dumped under `key`.
  template <typename F>
  static void CountPass(const std::string &key, int64_t pixels, F f) {
#if defined(TCM_BENCH_HAVE_CALLGRIND)
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    f();
    CALLGRIND_TOGGLE_COLLECT;
    const std::string label = key + "#" + std::to_string(pixels);
    CALLGRIND_DUMP_STATS_AT(label.c_str());
#else
    (void)key, (void)pixels, (void)f;
#endif
  }

 private:
  bool run(const char *argv0, const std::vector<std::string> &extra) {
#if defined(TCM_BENCH_HAVE_CALLGRIND)
    char dirTemplate[] = "/tmp/tcm_bench_callgrind_XXXXXX";
    const char *dir = mkdtemp(dirTemplate);
    if (!dir) return false;
    const std::string out = std::string("--callgrind-out-file=") + dir + "/cg";
    std::vector<std::string> args = {"valgrind",
                                     "--tool=callgrind",
                                     "--collect-atstart=no",
                                     "--dump-instr=no",
                                     "--compress-strings=no",
                                     out,
                                     "-q",
                                     argv0,
                                     "--count-pass"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::fprintf(stderr, "counting instructions under callgrind...\n");
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("valgrind", argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    bool any = false;
    if (DIR *d = opendir(dir)) {
      while (dirent *e = readdir(d)) {
        const std::string path = std::string(dir) + "/" + e->d_name;
        if (e->d_name[0] != '.') any = readDump(path) || any;
        unlink(path.c_str());
      }
      closedir(d);
    }
    rmdir(dir);
    return any && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    (void)argv0, (void)extra;
    return false;
#endif
  }

  // A dump's "desc: Trigger: Client Request: KEY#PIXELS" and its
  // "summary:" (or "totals:") instruction count.
  bool readDump(const std::string &path) {
    std::ifstream in(path);
    std::string line, label;
    double total = -1;
    const std::string trigger = "desc: Trigger: Client Request: ";
    while (std::getline(in, line)) {
      if (line.compare(0, trigger.size(), trigger) == 0)
        label = line.substr(trigger.size());
      else if (line.compare(0, 9, "summary: ") == 0)
        total = std::atof(line.c_str() + 9);
      else if (total < 0 && line.compare(0, 8, "totals: ") == 0)
        total = std::atof(line.c_str() + 8);
    }
    const size_t hash = label.rfind('#');
    if (hash == std::string::npos || total < 0) return false;
    const double pixels = std::atof(label.c_str() + hash + 1);
    if (pixels <= 0) return false;
    counted_[label.substr(0, hash)] = total / pixels;
    return true;
  }

  HardwareCounter hardware_;
  const char *source_ = "not counted (no hardware counter, no valgrind)";
  std::map<std::string, double> counted_;
};

}  // namespace bench

#endif  // TCM_BENCH_INSTRUCTION_COUNT_H
