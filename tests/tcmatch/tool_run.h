// Running the built tcmatch binary as a user would, and reading its files back
// with tools that are not tcmatch (ImageMagick, libtiff's tiffcp).
#ifndef TCMATCH_TESTS_TOOL_RUN_H
#define TCMATCH_TESTS_TOOL_RUN_H

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tcmatch_test {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string Quote(const std::string &arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A fresh folder under the build's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tcmatch-test-XXXXXX")
            .string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path_ = ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string operator/(const std::string &name) const {
    return path_ + "/" + name;
  }
  const std::string &path() const { return path_; }
  // Names of the files the folder holds, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Runs a shell command line; standard output and error go to files in `dir`.
inline RunResult Shell(const std::string &command, const TempDir &dir) {
  const std::string out = dir / ".run-stdout";
  const std::string err = dir / ".run-stderr";
  const std::string line =
      command + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
  const int status = std::system(line.c_str());
  RunResult run;
  run.exitCode =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadText(out);
  run.err = ReadText(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

// Runs tcmatch with the given arguments.
inline RunResult Tool(const std::vector<std::string> &args,
                      const TempDir &dir) {
  std::string line = Quote(TCMATCH_BINARY);
  for (const auto &a : args) line += " " + Quote(a);
  return Shell(line, dir);
}

// The decoded 8-bit samples of an image file as ImageMagick reads them, in
// `map` order ("rgb", "rgba", "cmyk", "gray"), and its width and height.
struct Raw {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> samples;
};

inline Raw MagickRaw(const std::string &path, const std::string &map,
                     const TempDir &dir) {
  Raw raw;
  const std::string dump = dir / ".raw";
  RunResult size = Shell(std::string(TCM_MAGICK_CONVERT) + " " + Quote(path) +
                             " -format '%w %h' info:",
                         dir);
  if (size.exitCode != 0 ||
      std::sscanf(size.out.c_str(), "%d %d", &raw.width, &raw.height) != 2)
    return Raw{};
  RunResult run = Shell(std::string(TCM_MAGICK_CONVERT) + " " + Quote(path) +
                            " -depth 8 " + map + ":" + Quote(dump),
                        dir);
  if (run.exitCode != 0) return Raw{};
  raw.samples = ReadBytes(dump);
  std::remove(dump.c_str());
  return raw;
}

// The ICC profile embedded in an image, as ImageMagick extracts it.
inline std::vector<uint8_t> EmbeddedProfile(const std::string &path,
                                            const TempDir &dir) {
  const std::string icc = dir / ".embedded.icc";
  RunResult run = Shell(
      std::string(TCM_MAGICK_CONVERT) + " " + Quote(path) + " " + Quote(icc),
      dir);
  std::vector<uint8_t> bytes =
      run.exitCode == 0 ? ReadBytes(icc) : std::vector<uint8_t>{};
  std::remove(icc.c_str());
  return bytes;
}

// Runs ImageMagick's convert with the given argument text (already quoted).
inline bool Magick(const std::string &args, const TempDir &dir) {
  RunResult run = Shell(std::string(TCM_MAGICK_CONVERT) + " " + args, dir);
  return run.exitCode == 0;
}

// Mean absolute difference of two sample buffers of the same size.
inline double MeanAbsDiff(const std::vector<uint8_t> &a,
                          const std::vector<uint8_t> &b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

inline std::string Icc(const std::string &name) {
  return std::string(TCM_SYSTEM_ICC_DIR) + "/" + name;
}
inline std::string Photo(const std::string &name) {
  return std::string(TCM_PHOTO_DIR) + "/" + name;
}
inline const std::string kCmykPrinter = TCM_FOGRA_PROFILE;
// The same printer with tables in the XYZ connection space.
inline const std::string kXyzPrinter = TCM_XYZ_PROFILE;

}  // namespace tcmatch_test

#endif
