/*
 * Turns a job's settings into the colour worlds its pages are matched through, and keeps each
 * finished world for reuse. JobWorldFlags decides the creation flags; WorldCache::Get looks a
 * world up by both profile paths and those flags, and on a miss opens and checks the profiles
 * before building through CreateJobWorld. Settings that cannot be honoured become warnings, queued
 * in the cache until TakeWarnings collects them.
 */
#include "job_world.h"

#include <cstring>

#include "printer_profiles.h"

namespace tcmprint {

namespace {

using host::kCmykSpace;
using host::kRgbSpace;
using host::OpenProfile;

constexpr int kAbsoluteIntent = 3;

}  // namespace

uint32_t JobWorldFlags(const JobSettings &settings,
                       std::vector<std::string> *ignored) {
  if (!settings.precise) {
    // The library compensates black points in precise worlds only.
    if (settings.blackPointCompensation)
      ignored->push_back(
          "black point compensation needs a precise colour world "
          "(TarvelPrecise=True); printing without it");
    // Zero selects the specified world: a request for compensation is dropped rather than
    // switching precision on.
    return 0;
  }
  uint32_t flags = SDKCM_WORLD_PRECISE;
  if (settings.blackPointCompensation) {
    if (settings.intent == kAbsoluteIntent)
      ignored->push_back(
          "black point compensation does not apply to absolute colorimetric; "
          "printing without it");
    else
      flags |= SDKCM_WORLD_BLACK_POINT_COMPENSATION;
  }
  return flags;
}

ColorWorldHandle CreateJobWorld(int intent, uint32_t flags,
                                ProfileHandle *source, const uint8_t *inCurves,
                                ProfileHandle *printer,
                                const uint8_t *outCurves) {
  // Flags 0 is the specified world, the same bytes as SDKCMCreateColorWorld.
  return SDKCMCreateColorWorldEx(intent, source, inCurves, printer, outCurves,
                                 flags);
}

std::string WorldKindName(uint32_t flags) {
  // Precision is tested first, so a compensation bit without it still reads as the specified
  // world.
  if ((flags & SDKCM_WORLD_PRECISE) == 0) return "specified world";
  if (flags & SDKCM_WORLD_BLACK_POINT_COMPENSATION)
    return "precise world with black point compensation";
  return "precise world";
}

uint32_t WorldCache::flags() const {
  std::vector<std::string> ignored;  // said by Get
  return JobWorldFlags(settings_, &ignored);
}

std::vector<std::string> WorldCache::TakeWarnings() {
  std::vector<std::string> out;
  // The swap empties the queue but leaves warned_ alone, so a warning already taken is not queued
  // again by later pages.
  out.swap(warnings_);
  return out;
}

WorldCache::~WorldCache() {
  // The cache owns its handles: a world returned by Get must not be used after this.
  for (auto &entry : worlds_) SDKCMDisposeColorWorld(entry.second);
}

ColorWorldHandle WorldCache::Get(const std::string &sourcePath,
                                 const std::string &printerPath,
                                 std::string *error) {
  std::vector<std::string> ignored;
  const uint32_t flags = JobWorldFlags(settings_, &ignored);
  // Runs before the lookup, so a warning is queued even if the build below fails. insert copies w,
  // which leaves it whole for the move.
  for (std::string &w : ignored)
    if (warned_.insert(w).second) warnings_.push_back(std::move(w));
  // Intent and tone curves need no place in the key: they come from settings_, which no method
  // changes after construction.
  const WorldKey key{sourcePath, printerPath, flags};
  const auto found = worlds_.find(key);
  if (found != worlds_.end()) return found->second;

  OpenProfile source(sourcePath);
  if (!source.open()) {
    *error = FileName(sourcePath) + ": cannot be opened as an ICC profile";
    return nullptr;
  }
  OpenProfile printer(printerPath);
  if (!printer.open()) {
    *error = FileName(printerPath) + ": cannot be opened as an ICC profile";
    return nullptr;
  }
  if (source.colorSpace() != kRgbSpace) {
    *error = FileName(sourcePath) + ": not an RGB profile";
    return nullptr;
  }
  const uint32_t printerSpace = printer.colorSpace();
  if (printerSpace != kRgbSpace && printerSpace != kCmykSpace) {
    *error =
        FileName(printerPath) + ": neither an RGB nor a CMYK printer profile";
    return nullptr;
  }
  std::vector<uint8_t> inCurves, outCurves;
  // Curves that are not used stay empty and reach the library as a null pointer.
  if (settings_.inCurvesUsed())
    inCurves = host::ToneCurveSet(settings_.inCurves);
  if (settings_.outCurvesUsed())
    outCurves = host::ToneCurveSet(settings_.OutCurves());
  ColorWorldHandle world = CreateJobWorld(
      settings_.intent, flags, source.handle(),
      inCurves.empty() ? nullptr : inCurves.data(), printer.handle(),
      outCurves.empty() ? nullptr : outCurves.data());
  // A world that does not take three input components is disposed of here, because it never enters
  // the map and the destructor would miss it.
  if (!world || SDKCMGetNumsOfInPixComp(world) != 3) {
    if (world) SDKCMDisposeColorWorld(world);
    *error = "the library cannot build a colour world from " +
             FileName(sourcePath) + " to " + FileName(printerPath) +
             " for intent " + std::to_string(settings_.intent);
    return nullptr;
  }
  // Counted on success only, so PagePlanner::Plan can tell a new world from a reused one. A failed
  // pair is not remembered and is tried again on the next call.
  ++created_;
  worlds_[key] = world;
  return world;
}

}  // namespace tcmprint
