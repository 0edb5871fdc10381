/*
 * Turns two profiles into a colour world and runs images through it. A request without a source is
 * first completed from the image's embedded profile or the built-in sRGB bytes. World creation
 * then puts a source held in memory into a temporary file, opens both profiles, and, when the
 * library refuses, questions them for a reason. Matching cuts the image into bands of rows that
 * threads claim from a shared counter, all of them using the one world.
 */
#include "world.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "gray_profile.h"
#include "input_file.h"
#include "output_file.h"
#include "profile_bytes.h"
#include "profile_file.h"
#include "progress.h"

namespace tcmatch {

// The file goes first and its slot second, so an interrupt between the two still finds the file
// registered. An object that was never written has an empty path and removes nothing.
TemporaryProfile::~TemporaryProfile() {
  if (!path_.empty()) std::remove(path_.c_str());
  ForgetTemporary(slot_);
}

Status TemporaryProfile::Write(const std::vector<uint8_t> &bytes,
                               const std::string &label) {
  // Path and slot are stored before any byte is written, so the destructor also removes a file
  // whose writing failed. There is room for one path and one slot: call this once per object.
  Status s = MakePrivateTemporary(label, &path_, &slot_);
  if (!s.ok()) return s;
  return WriteBytes(label, path_, bytes.data(), bytes.size());
}

Status UseEmbeddedSource(const std::string &imagePath, const Image &image,
                         WorldRequest *request, bool *assumedSrgb) {
  // A source that was given wins, and the embedded profile is not even checked; this is why -s
  // helps with a damaged one.
  if (!request->source.empty()) return Status::Ok();
  // A problem noted on the image comes before a check of the bytes. An empty text means no damage,
  // which includes having no profile at all.
  const std::string damage =
      image.iccProblem.empty()
          ? (image.iccProfile.empty() ? std::string()
                                      : ProfileDamage(image.iccProfile))
          : image.iccProblem;
  if (!damage.empty())
    return Status::Fail(imagePath + ": the embedded profile is unreadable (" +
                        damage + "); give the source profile with -s");
  if (image.iccProfile.empty()) {
    // sRGB can stand in for RGB or gray values, but it says nothing about four ink channels.
    if (image.space == ColorSpace::CMYK)
      return Status::Fail(imagePath +
                          ": a CMYK image without an embedded profile; give "
                          "the source profile with -s");
    request->source = kBuiltInSrgbName;
    request->sourceBytes.assign(kBuiltInSrgb, kBuiltInSrgb + kBuiltInSrgbBytes);
    if (assumedSrgb) *assumedSrgb = true;
    return Status::Ok();
  }
  // This is a label, not a path: CreateWorld finds sourceBytes filled and does not open the name
  // as a file.
  request->source = imagePath + " (embedded profile)";
  request->sourceBytes = image.iccProfile;
  return Status::Ok();
}

namespace {

// Whether the file `path` starts with a gray profile's header.
bool grayProfileFile(const std::string &path) {
  std::vector<uint8_t> header(kIccHeaderBytes);
  FILE *f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened counts as not gray; Profile::Open gets the same path later and
  // reports the error.
  if (!f) return false;
  const size_t got = std::fread(header.data(), 1, header.size(), f);
  std::fclose(f);
  // A short file is judged by the bytes it has, not by the zeros the buffer started with.
  header.resize(got);
  return IsGrayProfile(header);
}

}  // namespace

Status CreateWorld(const WorldRequest &request, World *world,
                   WorldSpaces *spaces) {
  if (request.intent < 0 || request.intent > 3)
    return Status::Fail("intent " + std::to_string(request.intent) +
                        " is not 0 to 3");
  // A gray source goes to the library as its RGB stand-in.
  std::vector<uint8_t> sourceBytes = request.sourceBytes;
  // Only a gray file is read into memory here; any other leaves sourceBytes empty and is opened at
  // its own path.
  if (sourceBytes.empty() && grayProfileFile(request.source)) {
    Status s = ReadWholeFile(request.source, request.source, &sourceBytes);
    if (!s.ok()) return s;
  }
  // Decided before the conversion replaces the bytes, since the label and the reported colour
  // space still depend on it.
  const bool gray = IsGrayProfile(sourceBytes);
  if (gray) {
    Status s = GrayProfileAsRgb(sourceBytes, request.source, &sourceBytes);
    if (!s.ok()) return s;
  }
  // Declared before the two profiles and so destroyed after them: the file outlasts the profile
  // opened from it, on every return path.
  TemporaryProfile written;
  std::string sourcePath = request.source;
  if (!sourceBytes.empty()) {
    Status s = written.Write(sourceBytes, request.source);
    if (!s.ok()) return s;
    sourcePath = written.path();
  }
  Profile source, destination;
  const std::string sourceLabel =
      gray ? request.source + " (a gray profile, as RGB)" : request.source;
  Status s = Profile::Open(sourcePath, sourceLabel, &source);
  if (!s.ok()) return s;
  if (grayProfileFile(request.destination))
    return Status::Fail(request.destination +
                        ": a gray profile is taken only as a source; images "
                        "are written as RGB or CMYK");
  s = Profile::Open(request.destination, request.destination, &destination);
  if (!s.ok()) return s;
  if (spaces) {
    spaces->source = gray ? kGraySpace : source.header().colorSpace;
    spaces->destination = destination.header().colorSpace;
  }

  std::vector<uint8_t> inCurves, outCurves;
  if (request.inCurves) inCurves = ToneCurveSet(*request.inCurves);
  if (request.outCurves) outCurves = ToneCurveSet(*request.outCurves);
  ColorWorldHandle handle = SDKCMCreateColorWorldEx(
      request.intent, source.handle(),
      inCurves.empty() ? nullptr : inCurves.data(), destination.handle(),
      outCurves.empty() ? nullptr : outCurves.data(), request.flags);
  // The caller's world is assigned only here; a failing return leaves it as it was.
  if (handle) {
    *world = World(handle);
    return Status::Ok();
  }

  // Say why, from what the two profiles hold.
  const bool precise = (request.flags & SDKCM_WORLD_PRECISE) != 0;
  const std::string intent = "intent " + std::to_string(request.intent) + " (" +
                             IntentName(uint32_t(request.intent)) + ")";
  const std::string kind = precise ? "a precise source" : "a source";
  // The flag picks the direction: true judges a profile as source, false as destination. The
  // source is judged first, so it is the one named when both are unusable.
  const SideVerdict a2b = precise ? source.PreciseSide(request.intent, true)
                                  : source.Side(request.intent, true);
  if (!a2b.usable)
    return Status::Fail(sourceLabel + ": cannot be " + kind + " for " + intent +
                        ": " + a2b.reason);
  const SideVerdict b2a = precise
                              ? destination.PreciseSide(request.intent, false)
                              : destination.Side(request.intent, false);
  if (!b2a.usable)
    return Status::Fail(request.destination + ": cannot be " +
                        (precise ? "a precise destination" : "a destination") +
                        " for " + intent + ": " + b2a.reason);
  if (precise)
    return Status::Fail(request.source + " to " + request.destination +
                        ": the library could not build a precise colour world "
                        "for " +
                        intent);
  // Each side is usable alone by now, so what is left to explain is how the two connect.
  const std::string problem =
      ConnectionProblem(a2b, source.SpeaksXYZ(), b2a, destination.SpeaksXYZ());
  if (!problem.empty())
    return Status::Fail(request.source + " to " + request.destination +
                        ": the library refuses this pairing: " + problem);
  return Status::Fail(request.source + " to " + request.destination +
                      ": the library could not build a colour world for " +
                      intent);
}

namespace {

constexpr int kBandRows = 32;

// Its own inverse: 255 - (255 - 40) is 40 again, so the same call serves before and after
// matching.
void complement(uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(255 - p[i]);
}

}  // namespace

Status MatchImage(const World &world, const Image &src, Image *dst, int jobs,
                  Progress *progress) {
  const int in = world.inChannels();
  const int out = world.outChannels();
  if (src.channels != in)
    return Status::Fail("the image has " + std::to_string(src.channels) +
                        " colour channels, the colour world takes " +
                        std::to_string(in));
  if (dst->channels != out || dst->width != src.width ||
      dst->height != src.height || dst->planar != src.planar)
    return Status::Fail("the result image does not fit the colour world");
  const bool inPlace = dst == &src;
  if (inPlace && in < out)
    return Status::Fail("a 3-to-4 world cannot match in place");

  const int width = src.width;
  const int height = src.height;
  // Rounds up: 100 rows give (100 + 31) / 32 = 4 bands, the last with 100 - 96 = 4 rows. No rows
  // give no bands, and the worker returns at once.
  const int bands = (height + kBandRows - 1) / kBandRows;
  const bool srcInk = src.space == ColorSpace::CMYK;
  const bool dstInk = dst->space == ColorSpace::CMYK;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};

  auto worker = [&] {
    std::vector<uint8_t> scratch;
    for (;;) {
      // Each band number is handed out once, so no two threads write the same rows. After a
      // failure no new band is started, but those under way are finished.
      const int band = next.fetch_add(1);
      if (band >= bands || failed.load()) return;
      const int y0 = band * kBandRows;
      const int rows = std::min(kBandRows, height - y0);
      int32_t status;
      if (!src.planar) {
        const uint8_t *from = src.row(y0);
        const size_t bytes = size_t(rows) * src.rowBytes;
        // The source must stay unchanged, so its complement is made in a copy that belongs to this
        // thread.
        if (srcInk && !inPlace) {
          // Four-channel pixels are complements of ink amounts.
          scratch.assign(from, from + bytes);
          complement(scratch.data(), bytes);
          from = scratch.data();
        }
        PixelMap s{width, rows, in, int32_t(src.rowBytes),
                   const_cast<uint8_t *>(from)};
        uint8_t *to = dst->row(y0);
        if (inPlace) {
          // The map `s` points at these same rows, so it sees the complemented values.
          if (srcInk) complement(to, bytes);
          status = SDKCMMatchPixelMap(world.get(), &s, nullptr);
        } else {
          PixelMap d{width, rows, out, int32_t(dst->rowBytes), to};
          status = SDKCMMatchPixelMap(world.get(), &s, &d);
        }
        // Row by row, so that only the pixels' bytes are turned back and not any padding after
        // them.
        if (dstInk)
          for (int r = 0; r < rows; ++r)
            complement(dst->row(y0 + r), size_t(width) * size_t(out));
      } else {
        PlaneMap s{width, rows, in, int32_t(src.rowBytes), {}};
        const size_t bytes = size_t(rows) * src.rowBytes;
        // Sized once for all planes, which lie one after another: with 32000 bytes a plane, plane
        // 2 starts at 64000. Growing it inside the loop could move the buffer and leave the
        // addresses already in `s` dangling.
        if (srcInk && !inPlace) scratch.resize(bytes * size_t(in));
        for (int c = 0; c < in; ++c) {
          const uint8_t *from = src.plane(c) + size_t(y0) * src.rowBytes;
          if (srcInk && !inPlace) {
            uint8_t *copy = scratch.data() + size_t(c) * bytes;
            std::memcpy(copy, from, bytes);
            complement(copy, bytes);
            from = copy;
          } else if (srcInk) {
            complement(dst->plane(c) + size_t(y0) * dst->rowBytes, bytes);
          }
          s.planeAddr[c] = const_cast<uint8_t *>(from);
        }
        PlaneMap d{width, rows, out, int32_t(dst->rowBytes), {}};
        for (int c = 0; c < out; ++c)
          d.planeAddr[c] = dst->plane(c) + size_t(y0) * dst->rowBytes;
        status = SDKCMMatchPlaneMap(world.get(), &s, inPlace ? nullptr : &d);
        if (dstInk)
          for (int c = 0; c < out; ++c)
            for (int r = 0; r < rows; ++r)
              complement(dst->plane(c) + size_t(y0 + r) * dst->rowBytes,
                         size_t(width));
      }
      // A refused band still counts as progress; the failure is reported once, after the threads
      // are joined.
      if (status != 0) failed.store(true);
      if (progress) progress->Advance(rows);
    }
  };

  // The calling thread works too, so one fewer is started: 8 jobs for 3 bands become 3, two of
  // them new threads.
  jobs = std::max(1, std::min(jobs, bands));
  std::vector<std::thread> threads;
  for (int t = 1; t < jobs; ++t) threads.emplace_back(worker);
  worker();
  // The workers hold references to this function's locals, so they must end before it returns.
  for (auto &t : threads) t.join();
  if (failed.load())
    return Status::Fail("the library refused to match the image");
  return Status::Ok();
}

}  // namespace tcmatch
