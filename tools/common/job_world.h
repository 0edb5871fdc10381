// The colour worlds of a job: one per source and printer profile that its
// pages use, made from the job's settings and reused across pages.
#ifndef TCM_PRINT_JOB_WORLD_H
#define TCM_PRINT_JOB_WORLD_H

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TarvelColorMatch.h"
#include "job_settings.h"

namespace tcmprint {

// The creation flags of SDKCMCreateColorWorldEx that serve `settings`: the
// one place that maps the job's options onto the kinds of world. Adds to
// *ignored what of the settings the library cannot honour (the world is then
// made without it): black point compensation without a precise world, or
// for absolute colorimetric.
uint32_t JobWorldFlags(const JobSettings &settings,
                       std::vector<std::string> *ignored);

// Creates the world for `intent` and `flags` (from JobWorldFlags) from two
// open profiles.
ColorWorldHandle CreateJobWorld(int intent, uint32_t flags,
                                ProfileHandle *source, const uint8_t *inCurves,
                                ProfileHandle *printer,
                                const uint8_t *outCurves);

// "specified world", "precise world" or "precise world with black point
// compensation", for the job's log.
std::string WorldKindName(uint32_t flags);

class WorldCache {
 public:
  explicit WorldCache(JobSettings settings) : settings_(std::move(settings)) {}
  WorldCache(const WorldCache &) = delete;
  WorldCache &operator=(const WorldCache &) = delete;
  ~WorldCache();

  // The world from the RGB profile `sourcePath` to `printerPath` of the kind
  // the settings ask for (JobWorldFlags), made on first use; null with
  // *error set when the profiles cannot be opened or combined.
  ColorWorldHandle Get(const std::string &sourcePath,
                       const std::string &printerPath, std::string *error);

  // The creation flags of the job's worlds (JobWorldFlags).
  uint32_t flags() const;

  // Worlds made so far; each stays until the cache is destroyed.
  int created() const { return created_; }

  // What the worlds made since the last call could not honour, each thing
  // once per job.
  std::vector<std::string> TakeWarnings();

 private:
  // A page setup: the source and printer profiles and the world's creation
  // flags.
  using WorldKey = std::tuple<std::string, std::string, uint32_t>;

  JobSettings settings_;
  std::map<WorldKey, ColorWorldHandle> worlds_;
  int created_ = 0;
  std::set<std::string> warned_;
  std::vector<std::string> warnings_;
};

}  // namespace tcmprint

#endif
