// The colour worlds of a job: one per printer profile that its pages use,
// made from the job's settings and reused across pages.
#ifndef RASTERTOTARVEL_JOB_WORLD_H
#define RASTERTOTARVEL_JOB_WORLD_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "job_settings.h"

namespace rastertotarvel {

// Creates the world for `settings` from two open profiles: the one place
// that knows which creation export serves which settings. Adds to *ignored
// what of the settings the library cannot honour (the world is then made
// without it).
ColorWorldHandle CreateJobWorld(const JobSettings &settings,
                                ProfileHandle *source, const uint8_t *inCurves,
                                ProfileHandle *printer,
                                const uint8_t *outCurves,
                                std::vector<std::string> *ignored);

class WorldCache {
 public:
  WorldCache(JobSettings settings, std::string sourcePath)
      : settings_(std::move(settings)), sourcePath_(std::move(sourcePath)) {}
  WorldCache(const WorldCache &) = delete;
  WorldCache &operator=(const WorldCache &) = delete;
  ~WorldCache();

  // The world from the source to `printerPath`, made on first use; null with
  // *error set when the profiles cannot be opened or combined.
  ColorWorldHandle Get(const std::string &printerPath, std::string *error);

  // Worlds made so far (a world made again after a disposal counts again).
  int created() const { return created_; }

  // What the worlds made since the last call could not honour, each thing
  // once per job.
  std::vector<std::string> TakeWarnings();

 private:
  void clear();

  JobSettings settings_;
  std::string sourcePath_;
  std::map<std::string, ColorWorldHandle> worlds_;
  int created_ = 0;
  std::set<std::string> warned_;
  std::vector<std::string> warnings_;
  // Set once the source is known to use the library's shared 16-bit tables
  // (an RGB matrix/TRC source): such a world is valid only while it is the
  // only one, so the cache then keeps one world at a time.
  bool oneAtATime_ = false;
};

}  // namespace rastertotarvel

#endif
