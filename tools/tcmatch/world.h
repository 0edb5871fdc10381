// Opening profiles and building colour worlds, shared by the subcommands.
#ifndef TCMATCH_WORLD_H
#define TCMATCH_WORLD_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TarvelColorMatch.h"
#include "host_common.h"
#include "image.h"
#include "status.h"

namespace tcmatch {

class Progress;

using host::Exponents;
using host::ToneCurveSet;
using host::World;

struct WorldRequest {
  std::string source;  // profile path, or the name of sourceBytes
  // When not empty, the source profile itself (a profile embedded in an
  // image); `source` then names it in messages.
  std::vector<uint8_t> sourceBytes;
  std::string destination;  // profile path
  int intent = 0;
  std::optional<Exponents> inCurves;
  std::optional<Exponents> outCurves;
  // SDKCMCreateColorWorldEx's flags: 0 for the specified world,
  // SDKCM_WORLD_PRECISE, with or without black point compensation.
  uint32_t flags = 0;
};

// The data colour spaces of the two profiles a world was made from.
struct WorldSpaces {
  uint32_t source = 0;  // header signature, e.g. 'RGB ', 'CMYK'
  uint32_t destination = 0;
};

// The sRGB profile the tool carries (made into builtin_srgb.cpp at build
// time), and the name it goes by in messages.
extern const uint8_t kBuiltInSrgb[];
extern const size_t kBuiltInSrgbBytes;
constexpr char kBuiltInSrgbName[] = "sRGB (built in)";

// With no source profile given, the source is the profile embedded in the
// image read from `imagePath`; an RGB or gray image without one is taken as
// sRGB, as tificc and jpgicc take it, and `assumedSrgb` (when given) is set.
// An embedded profile that could not be read, or that is damaged
// (ProfileDamage), is no source: the job stops and asks for -s.
Status UseEmbeddedSource(const std::string &imagePath, const Image &image,
                         WorldRequest *request, bool *assumedSrgb = nullptr);

// Opens both profiles and creates the world (through SDKCMCreateColorWorldEx
// with the request's flags); a failure names the profile that could not be
// opened, or the pairing that the library refused and why. A gray source
// profile is made into its RGB stand-in (gray_profile.h), and `spaces` then
// says 'GRAY' for the source: the world takes R = G = B.
Status CreateWorld(const WorldRequest &request, World *world,
                   WorldSpaces *spaces = nullptr);

// Writes `bytes` to a new private temporary file, for the library opens
// profiles only by file name. The file is removed when this goes.
class TemporaryProfile {
 public:
  TemporaryProfile() = default;
  TemporaryProfile(const TemporaryProfile &) = delete;
  TemporaryProfile &operator=(const TemporaryProfile &) = delete;
  ~TemporaryProfile();
  Status Write(const std::vector<uint8_t> &bytes, const std::string &label);
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;  // for removal on an interrupt
};

// Matches `src` into `dst` (same geometry; `dst` may be `src` for in place)
// in row bands on `jobs` threads through the one world. Interleaved images go
// through SDKCMMatchPixelMap, planar ones through SDKCMMatchPlaneMap. The
// library's four-channel pixels are complements: CMYK ink amounts are turned
// into them before matching and back afterwards.
// Each band's rows are reported to `progress`, when given.
Status MatchImage(const World &world, const Image &src, Image *dst, int jobs,
                  Progress *progress);

}  // namespace tcmatch

#endif
