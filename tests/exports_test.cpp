// The shared library's export list, and the twins behaving as their plain
// functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "TarvelColorMatch.h"
#include "support/test_paths.h"

namespace {

// The plain names only; expectedNames adds each twin by appending an underscore, so 13 names make
// 26. A function added to or dropped from the exports has to change here too.
const char *const kPlainNames[] = {
    "SDKCMOpenProfile",         "SDKCMCloseProfile",
    "SDKCMCreatLUT",            "SDKCMCreateColorWorld",
    "SDKCMDisposeColorWorld",   "SDKCMMatchPixelMap",
    "SDKCMMatchPlaneMap",       "SDKCMGetNumsOfInPixComp",
    "SDKCMGetNumsOfOutPixComp", "SDKCMGetPartialProfileElement",
    "SDKCMGetProfileHeader",    "SDKCMConvertColorWorldToIPB",
    "SDKCMGetTagTableInfo"};

std::set<std::string> expectedNames() {
  std::set<std::string> names;
  for (const char *n : kPlainNames) {
    names.insert(n);
    names.insert(std::string(n) + "_");
  }
  return names;
}

TEST(Exports, SharedLibraryExportsExactlyTheTwentySixNames) {
  std::string cmd = "nm -D --defined-only " + SharedLibraryPath();
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> functions;
  std::set<std::string> others;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[400];
    // The widths are one less than the buffers, to leave room for the terminator. Lines without
    // address, type and name are skipped.
    if (sscanf(line, "%63s %7s %399s", addr, type, name) != 3) continue;
    std::string n(name);
    if (n.rfind("TARVELCOLORMATCH_", 0) == 0) continue;  // version node
    // nm prints a versioned symbol as name@@version, so the name is cut at the first '@' before it
    // is compared.
    size_t at = n.find('@');
    if (at != std::string::npos) n.resize(at);
    (std::strcmp(type, "T") == 0 ? functions : others).insert(n);
  }
  // pclose returns the command's status, so a failing nm is reported as such and not as a list of
  // missing names.
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(functions, expectedNames());
  // The message is evaluated only on failure, so begin() is never dereferenced on an empty set.
  EXPECT_TRUE(others.empty()) << "unexpected data symbol " << *others.begin();
}

TEST(Exports, EveryNameResolvesThroughTheLoader) {
  // RTLD_NOW binds every function reference at load time, so an unresolved one fails here and not
  // at a later call.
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
  // Exponent 100 gives the identity. Both arrays start as zeros and would be equal even if nothing
  // were written, which this loop rules out.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(plain[size_t(i)], i) << i;
}

}  // namespace
