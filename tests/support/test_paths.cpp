/*
 * Joins file names to directories that the build supplies as string macros; nothing here checks
 * that a file exists.
 */
#include "support/test_paths.h"

std::string SystemProfile(const std::string &name) {
  return std::string(TCM_SYSTEM_ICC_DIR) + "/" + name;
}

std::string ArgyllProfile(const std::string &name) {
  return std::string(TCM_ARGYLL_REF_DIR) + "/" + name;
}

std::string FograProfile() { return TCM_FOGRA_PROFILE; }

std::string DemoProfile(const std::string &name) {
  return std::string(TCM_DEMO_PROFILE_DIR) + "/" + name;
}

std::string SharedLibraryPath() { return TCM_SHARED_LIBRARY; }
