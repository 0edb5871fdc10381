// The shared library's export list, the twins behaving as their plain
// functions, null pointers refused by every export, and a library that runs
// none of its own code when it is loaded or unloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "support/icc_writer.h"
#include "support/test_paths.h"

namespace {

const char *const kPlainNames[] = {"SDKCMOpenProfile",
                                   "SDKCMCloseProfile",
                                   "SDKCMCreatLUT",
                                   "SDKCMCreateColorWorld",
                                   "SDKCMDisposeColorWorld",
                                   "SDKCMMatchPixelMap",
                                   "SDKCMMatchPlaneMap",
                                   "SDKCMGetNumsOfInPixComp",
                                   "SDKCMGetNumsOfOutPixComp",
                                   "SDKCMGetPartialProfileElement",
                                   "SDKCMGetProfileHeader",
                                   "SDKCMConvertColorWorldToIPB",
                                   "SDKCMGetTagTableInfo",
                                   "SDKCMCreateColorWorldEx",
                                   "SDKCMMatchPixelMap16",
                                   "SDKCMMatchPlaneMap16"};

std::set<std::string> expectedNames() {
  std::set<std::string> names;
  for (const char *n : kPlainNames) {
    names.insert(n);
    names.insert(std::string(n) + "_");
  }
  return names;
}

TEST(Exports, SharedLibraryExportsExactlyTheThirtyTwoNames) {
  std::string cmd = "nm -D --defined-only " + SharedLibraryPath();
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> functions;
  std::set<std::string> others;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[400];
    if (sscanf(line, "%63s %7s %399s", addr, type, name) != 3) continue;
    std::string n(name);
    if (n.rfind("TARVELCOLORMATCH_", 0) == 0) continue;  // version node
    size_t at = n.find('@');
    if (at != std::string::npos) n.resize(at);
    (std::strcmp(type, "T") == 0 ? functions : others).insert(n);
  }
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(functions, expectedNames());
  EXPECT_TRUE(others.empty()) << "unexpected data symbol " << *others.begin();
}

TEST(Exports, EveryNameResolvesThroughTheLoader) {
  void *lib = dlopen(SharedLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string &n : expectedNames())
    EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
  dlclose(lib);
}

TEST(Exports, CreatLutTwinReadsOnlyTheLowSixteenBits) {
  std::array<uint8_t, 1280> plain{}, twin{};
  ASSERT_EQ(SDKCMCreatLUT(100, 220, 45, 100, 300, plain.data()), 256);
  // Same low halves, garbage in the high halves of every slot.
  ASSERT_EQ(SDKCMCreatLUT_(int32_t(0x7FFF0064), int32_t(0x000100DC),
                           int32_t(0xFFFF002D), int32_t(0x12340064),
                           int32_t(0x0F00012C), twin.data()),
            256);
  EXPECT_EQ(plain, twin);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(plain[size_t(i)], i) << i;
}

// Lines of a command's output; the test fails when it does not run.
std::vector<std::string> commandLines(const std::string &cmd) {
  std::vector<std::string> lines;
  FILE *p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr) << cmd;
  if (!p) return lines;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    lines.push_back(l);
  }
  EXPECT_EQ(pclose(p), 0) << cmd;
  return lines;
}

// Functions the toolchain itself puts in the start and stop lists of every
// shared object: the frame and transactional-memory hooks of crtbegin.
// Sanitizer and coverage builds add their runtimes' start-up code.
bool toolchainHook(const std::string &name) {
  static const std::set<std::string> hooks = {"frame_dummy",
                                              "__do_global_dtors_aux"};
  if (hooks.count(name)) return true;
#ifdef TCM_INSTRUMENTED
  if (name.find("InstrProfiling") != std::string::npos) return true;
  // GCC names the sanitizers' per-file constructors by their priority (99).
  for (const char *prefix : {"_sub_I_00099_", "_sub_D_00099_"})
    if (name.rfind(prefix, 0) == 0) return true;
  for (const char *prefix : {"asan.", "tsan.", "ubsan.", "sancov.", "__asan",
                             "__tsan", "__ubsan", "__sanitizer"})
    if (name.rfind(prefix, 0) == 0) return true;
#endif
  return false;
}

// Loading the library runs none of its code and unloading frees nothing: no
// C++ static constructor or destructor of ours, no exit-time registration, and
// every entry of .init_array and .fini_array is a toolchain hook.
TEST(Exports, LoadingAndUnloadingRunNoneOfTheLibrarysCode) {
  const std::string lib = SharedLibraryPath();
  std::map<uint64_t, std::string> symbolAt;
  for (const std::string &l : commandLines("nm --defined-only " + lib)) {
    char addr[64], type[8], name[512];
    if (sscanf(l.c_str(), "%63s %7s %511s", addr, type, name) != 3) continue;
    const std::string n(name);
    if (n.find("_GLOBAL__sub_") != std::string::npos) {
      EXPECT_TRUE(toolchainHook(n)) << "static constructor or destructor " << n;
    }
    symbolAt[std::stoull(addr, nullptr, 16)] = n;
  }
  ASSERT_FALSE(symbolAt.empty());
#ifndef TCM_INSTRUMENTED  // the coverage runtime writes its counts at exit
  for (const std::string &l : commandLines("nm -D --undefined-only " + lib))
    for (const char *atExit : {"__cxa_atexit", "atexit", "__cxa_thread_atexit"})
      EXPECT_EQ(l.find(std::string(" ") + atExit + "@"), std::string::npos)
          << l;
#endif

  // Where the two lists lie, then the function each of their relocated
  // slots points at.
  struct Range {
    uint64_t start = 0, size = 0;
  };
  std::map<std::string, Range> lists;
  for (const std::string &l : commandLines("readelf -SW " + lib)) {
    for (const char *section : {".init_array", ".fini_array"}) {
      const size_t at = l.find(std::string(section) + " ");
      if (at == std::string::npos) continue;
      char name[64], type[64];
      unsigned long long address, offset, size;
      if (sscanf(l.c_str() + at, "%63s %63s %llx %llx %llx", name, type,
                 &address, &offset, &size) == 5)
        lists[section] = Range{address, size};
    }
  }
  ASSERT_EQ(lists.count(".init_array"), 1u);
  int entries = 0;
  for (const std::string &l : commandLines("readelf -rW " + lib)) {
    unsigned long long where, info, addend;
    char type[64];
    if (sscanf(l.c_str(), "%llx %llx %63s %llx", &where, &info, type,
               &addend) != 4 ||
        std::string(type).find("RELATIVE") == std::string::npos)
      continue;
    for (const auto &list : lists) {
      if (where < list.second.start ||
          where >= list.second.start + list.second.size)
        continue;
      ++entries;
      const auto sym = symbolAt.find(addend);
      const std::string name =
          sym == symbolAt.end() ? "an unnamed function" : sym->second;
      EXPECT_TRUE(toolchainHook(name)) << list.first << " runs " << name;
    }
  }
  EXPECT_GT(entries, 0) << "no start or stop entries found: the check saw "
                           "nothing";
}

// The library calls nothing that can throw: no operator new, no throw.
TEST(Exports, LibraryCallsNothingThatThrows) {
  for (const std::string &l :
       commandLines("nm -D --undefined-only " + SharedLibraryPath()))
    for (const char *thrower :
         {"_Znwm", "_Znam", "_Znwj", "_Znaj", "__cxa_throw",
          "__cxa_allocate_exception", "_ZSt"})
      EXPECT_EQ(l.find(std::string(" ") + thrower), std::string::npos) << l;
}

// Every export, both names, through the loader, given null where it takes a
// pointer: the failure result, and nothing written to the other arguments.
class NullArguments : public testing::Test {
 public:
  template <typename F>
  F fn(const std::string &name) {
    void *p = dlsym(lib_, name.c_str());
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }

 protected:
  void SetUp() override {
    lib_ = dlopen(SharedLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (lib_) dlclose(lib_);
  }
  void *lib_ = nullptr;
};

using OpenFn = int32_t (*)(const char *, ProfileHandle *);
using CloseFn = int32_t (*)(ProfileHandle *);
using CreatLutFn = int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t,
                               uint8_t *);
using CreateFn = ColorWorldHandle (*)(int32_t, ProfileHandle *, const uint8_t *,
                                      ProfileHandle *, const uint8_t *);
using CreateExFn = ColorWorldHandle (*)(int32_t, ProfileHandle *,
                                        const uint8_t *, ProfileHandle *,
                                        const uint8_t *, uint32_t);
using DisposeFn = void (*)(ColorWorldHandle);
using MatchPixelFn = int32_t (*)(ColorWorldHandle, const PixelMap *,
                                 const PixelMap *);
using MatchPlaneFn = int32_t (*)(ColorWorldHandle, const PlaneMap *,
                                 const PlaneMap *);
using MatchPixel16Fn = int32_t (*)(ColorWorldHandle, const PixelMap16 *,
                                   const PixelMap16 *);
using MatchPlane16Fn = int32_t (*)(ColorWorldHandle, const PlaneMap16 *,
                                   const PlaneMap16 *);
using CountFn = int32_t (*)(ColorWorldHandle);
using PartialFn = int32_t (*)(ProfileHandle *, uint32_t, uint32_t, uint32_t *,
                              void *);
using HeaderFn = uint32_t (*)(ProfileHandle *, void *);
using IpbFn = int32_t (*)(ColorWorldHandle, uint8_t *);
using TagTableFn = uint32_t (*)(ProfileHandle *, uint32_t *, void *);

TEST_F(NullArguments, EveryExportRefusesANullPointerAndWritesNothing) {
  const std::string srgbPath = SystemProfile("sRGB.icc");
  ScopedProfile srgb(srgbPath);
  ASSERT_TRUE(srgb.ok());
  constexpr uint8_t kUntouched = 0x5A;
  std::vector<uint8_t> buffer(SDKCM_IPB_BYTES, kUntouched);
  const std::vector<uint8_t> pristine = buffer;
  uint32_t word = 0x5A5A5A5A;
  const uint32_t kWord = word;

  struct Row {
    const char *name;
    std::function<int64_t(NullArguments &, const std::string &)> call;
    int64_t failure;
  };
  // `name` is the plain name; each row runs under it and its twin.
  const Row rows[] = {
      {"SDKCMOpenProfile",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<OpenFn>(n)(srgbPath.c_str(), nullptr));
       },
       -1},
      {"SDKCMOpenProfile",
       [&](NullArguments &t, const std::string &n) {
         ProfileHandle h = &buffer;
         const int32_t r = t.fn<OpenFn>(n)(nullptr, &h);
         EXPECT_EQ(h, static_cast<void *>(&buffer)) << n;
         return int64_t(r);
       },
       -1},
      {"SDKCMCloseProfile",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<CloseFn>(n)(nullptr));
       },
       0},
      {"SDKCMCreatLUT",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<CreatLutFn>(n)(100, 100, 100, 100, 100, nullptr));
       },
       0},
      {"SDKCMCreateColorWorld",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<CreateFn>(n)(0, nullptr, nullptr, srgb.ref(),
                                          nullptr) != nullptr);
       },
       0},
      {"SDKCMCreateColorWorld",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<CreateFn>(n)(0, srgb.ref(), buffer.data(), nullptr,
                                          buffer.data()) != nullptr);
       },
       0},
      {"SDKCMCreateColorWorldEx",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<CreateExFn>(n)(0, nullptr, nullptr, srgb.ref(),
                                            nullptr, 0) != nullptr);
       },
       0},
      {"SDKCMCreateColorWorldEx",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<CreateExFn>(n)(1, srgb.ref(), buffer.data(),
                                            nullptr, buffer.data(),
                                            SDKCM_WORLD_PRECISE) != nullptr);
       },
       0},
      {"SDKCMDisposeColorWorld",
       [&](NullArguments &t, const std::string &n) {
         t.fn<DisposeFn>(n)(nullptr);
         return int64_t(0);
       },
       0},
      {"SDKCMMatchPixelMap",
       [&](NullArguments &t, const std::string &n) {
         PixelMap dst = {1, 1, 3, 3, buffer.data()};
         return int64_t(t.fn<MatchPixelFn>(n)(nullptr, nullptr, &dst));
       },
       -1},
      {"SDKCMMatchPlaneMap",
       [&](NullArguments &t, const std::string &n) {
         PlaneMap dst = {
             1,
             1,
             3,
             1,
             {buffer.data(), buffer.data() + 1, buffer.data() + 2, nullptr}};
         return int64_t(t.fn<MatchPlaneFn>(n)(nullptr, nullptr, &dst));
       },
       -1},
      {"SDKCMMatchPixelMap16",
       [&](NullArguments &t, const std::string &n) {
         PixelMap16 dst = {1, 1, 3, 6,
                           reinterpret_cast<uint16_t *>(buffer.data())};
         return int64_t(t.fn<MatchPixel16Fn>(n)(nullptr, nullptr, &dst));
       },
       -1},
      {"SDKCMMatchPlaneMap16",
       [&](NullArguments &t, const std::string &n) {
         uint16_t *b = reinterpret_cast<uint16_t *>(buffer.data());
         PlaneMap16 dst = {1, 1, 3, 2, {b, b + 1, b + 2, nullptr}};
         return int64_t(t.fn<MatchPlane16Fn>(n)(nullptr, nullptr, &dst));
       },
       -1},
      {"SDKCMGetNumsOfInPixComp",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<CountFn>(n)(nullptr));
       },
       0},
      {"SDKCMGetNumsOfOutPixComp",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<CountFn>(n)(nullptr));
       },
       0},
      {"SDKCMGetPartialProfileElement",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<PartialFn>(n)(nullptr, IccSig("rXYZ"), 0, &word,
                                           buffer.data()));
       },
       -1},
      {"SDKCMGetPartialProfileElement",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<PartialFn>(n)(srgb.ref(), IccSig("rXYZ"), 0,
                                           nullptr, buffer.data()));
       },
       -1},
      {"SDKCMGetPartialProfileElement",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<PartialFn>(n)(srgb.ref(), IccSig("rXYZ"), 0,
                                           nullptr, nullptr));
       },
       -1},
      {"SDKCMGetProfileHeader",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<HeaderFn>(n)(nullptr, buffer.data()));
       },
       0},
      {"SDKCMGetProfileHeader",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<HeaderFn>(n)(srgb.ref(), nullptr));
       },
       0},
      {"SDKCMConvertColorWorldToIPB",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<IpbFn>(n)(nullptr, buffer.data()));
       },
       0},
      {"SDKCMGetTagTableInfo",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(t.fn<TagTableFn>(n)(nullptr, &word, buffer.data()));
       },
       0},
      {"SDKCMGetTagTableInfo",
       [&](NullArguments &t, const std::string &n) {
         return int64_t(
             t.fn<TagTableFn>(n)(srgb.ref(), nullptr, buffer.data()));
       },
       0},
  };
  std::set<std::string> covered;
  const int descriptors = OpenDescriptorCount();
  for (const Row &r : rows) {
    for (const std::string &name :
         {std::string(r.name), r.name + std::string("_")}) {
      EXPECT_EQ(r.call(*this, name), r.failure) << name;
      EXPECT_TRUE(buffer == pristine) << name << " wrote to its buffer";
      EXPECT_EQ(word, kWord) << name << " wrote to its count";
      covered.insert(name);
    }
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors)
      << "a refused open left a file open";
  EXPECT_EQ(covered, expectedNames());

  // The profile is still usable: nothing above disturbed it.
  uint32_t count = 0;
  EXPECT_GT(SDKCMGetTagTableInfo(srgb.ref(), &count, nullptr), 0u);
}

}  // namespace
