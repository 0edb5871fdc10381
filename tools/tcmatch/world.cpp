#include "world.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "gray_profile.h"
#include "input_file.h"
#include "output_file.h"
#include "profile_bytes.h"
#include "profile_file.h"
#include "progress.h"

namespace tcmatch {

TemporaryProfile::~TemporaryProfile() {
  if (!path_.empty()) std::remove(path_.c_str());
  ForgetTemporary(slot_);
}

Status TemporaryProfile::Write(const std::vector<uint8_t> &bytes,
                               const std::string &label) {
  Status s = MakePrivateTemporary(label, &path_, &slot_);
  if (!s.ok()) return s;
  return WriteBytes(label, path_, bytes.data(), bytes.size());
}

Status UseEmbeddedSource(const std::string &imagePath, const Image &image,
                         WorldRequest *request, bool *assumedSrgb) {
  if (!request->source.empty()) return Status::Ok();
  const std::string damage =
      image.iccProblem.empty()
          ? (image.iccProfile.empty() ? std::string()
                                      : ProfileDamage(image.iccProfile))
          : image.iccProblem;
  if (!damage.empty())
    return Status::Fail(imagePath + ": the embedded profile is unreadable (" +
                        damage + "); give the source profile with -s");
  if (image.iccProfile.empty()) {
    if (image.space == ColorSpace::CMYK)
      return Status::Fail(imagePath +
                          ": a CMYK image without an embedded profile; give "
                          "the source profile with -s");
    request->source = kBuiltInSrgbName;
    request->sourceBytes.assign(kBuiltInSrgb, kBuiltInSrgb + kBuiltInSrgbBytes);
    if (assumedSrgb) *assumedSrgb = true;
    return Status::Ok();
  }
  request->source = imagePath + " (embedded profile)";
  request->sourceBytes = image.iccProfile;
  return Status::Ok();
}

namespace {

// Whether the file `path` starts with a gray profile's header.
bool grayProfileFile(const std::string &path) {
  std::vector<uint8_t> header(kIccHeaderBytes);
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const size_t got = std::fread(header.data(), 1, header.size(), f);
  std::fclose(f);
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
  if (sourceBytes.empty() && grayProfileFile(request.source)) {
    Status s = ReadWholeFile(request.source, request.source, &sourceBytes);
    if (!s.ok()) return s;
  }
  const bool gray = IsGrayProfile(sourceBytes);
  if (gray) {
    Status s = GrayProfileAsRgb(sourceBytes, request.source, &sourceBytes);
    if (!s.ok()) return s;
  }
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
  if (handle) {
    *world = World(handle);
    return Status::Ok();
  }

  // Say why, from what the two profiles hold.
  const bool precise = (request.flags & SDKCM_WORLD_PRECISE) != 0;
  const std::string intent = "intent " + std::to_string(request.intent) + " (" +
                             IntentName(uint32_t(request.intent)) + ")";
  const std::string kind = precise ? "a precise source" : "a source";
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

}  // namespace

Status MatchRows(const World &world, bool sixteen, const Image &src, int srcY,
                 Image *dst, int dstY, int rows, MatchScratch *scratch) {
  const int in = world.inChannels();
  const int out = world.outChannels();
  const bool gray = src.channels == 1 && in == 3;
  if (src.channels != in && !gray)
    return Status::Fail("the image has " + std::to_string(src.channels) +
                        " colour channels, the colour world takes " +
                        std::to_string(in));
  if (dst->channels != out || dst->width != src.width ||
      dst->planar != src.planar)
    return Status::Fail("the result image does not fit the colour world");
  const int depth = sixteen ? 16 : 8;
  const size_t sample = sixteen ? 2 : 1;
  const size_t w = size_t(src.width);
  const bool planar = src.planar;
  const bool srcInk = src.space == ColorSpace::CMYK;
  const bool dstInk = dst->space == ColorSpace::CMYK;

  // The source at the matching depth, in the world's channels and values:
  // the image's own rows where they are that already.
  const uint8_t *from[4] = {};
  size_t fromRowBytes = src.rowBytes;
  if (!gray && !srcInk && src.depth == depth) {
    for (int c = 0; c < (planar ? in : 1); ++c)
      from[c] = (planar ? src.plane(c) : src.pixels.data()) +
                size_t(srcY) * src.rowBytes;
  } else {
    const size_t perRow = planar ? 1 : size_t(in);
    fromRowBytes = w * perRow * sample;
    const size_t planeBytes = size_t(rows) * fromRowBytes;
    scratch->in.resize(planeBytes * (planar ? size_t(in) : 1));
    for (int c = 0; c < (planar ? in : 1); ++c)
      from[c] = scratch->in.data() + size_t(c) * planeBytes;
    for (int r = 0; r < rows; ++r) {
      if (planar) {
        for (int c = 0; c < in; ++c)
          ConvertSamples(
              src.plane(gray ? 0 : c) + size_t(srcY + r) * src.rowBytes,
              src.depth,
              scratch->in.data() + size_t(c) * planeBytes +
                  size_t(r) * fromRowBytes,
              depth, w, srcInk);
      } else if (gray) {
        uint8_t *to = scratch->in.data() + size_t(r) * fromRowBytes;
        ConvertSamples(src.row(srcY + r), src.depth, to, depth, w);
        // Each gray sample spread over its pixel's three, from the end.
        for (size_t x = w; x-- > 0;)
          for (size_t c = 0; c < 3; ++c)
            std::memmove(to + (3 * x + c) * sample, to + x * sample, sample);
      } else {
        ConvertSamples(src.row(srcY + r), src.depth,
                       scratch->in.data() + size_t(r) * fromRowBytes, depth,
                       w * size_t(in), srcInk);
      }
    }
  }

  // The results at the matching depth: in the image's own rows where they
  // are kept at that depth.
  const bool direct = dst->depth == depth;
  uint8_t *to[4] = {};
  size_t toRowBytes = dst->rowBytes;
  size_t toPlaneBytes = 0;
  if (direct) {
    for (int c = 0; c < (planar ? out : 1); ++c)
      to[c] = (planar ? dst->plane(c) : dst->pixels.data()) +
              size_t(dstY) * dst->rowBytes;
  } else {
    toRowBytes = w * (planar ? 1 : size_t(out)) * sample;
    toPlaneBytes = size_t(rows) * toRowBytes;
    scratch->out.resize(toPlaneBytes * (planar ? size_t(out) : 1));
    for (int c = 0; c < (planar ? out : 1); ++c)
      to[c] = scratch->out.data() + size_t(c) * toPlaneBytes;
  }

  int32_t status;
  const int32_t width = int32_t(w);
  if (!planar && !sixteen) {
    PixelMap s{width, rows, in, int32_t(fromRowBytes),
               const_cast<uint8_t *>(from[0])};
    PixelMap d{width, rows, out, int32_t(toRowBytes), to[0]};
    status = SDKCMMatchPixelMap(world.get(), &s, &d);
  } else if (!planar) {
    PixelMap16 s{width, rows, in, int32_t(fromRowBytes),
                 reinterpret_cast<uint16_t *>(const_cast<uint8_t *>(from[0]))};
    PixelMap16 d{width, rows, out, int32_t(toRowBytes),
                 reinterpret_cast<uint16_t *>(to[0])};
    status = SDKCMMatchPixelMap16(world.get(), &s, &d);
  } else if (!sixteen) {
    PlaneMap s{width, rows, in, int32_t(fromRowBytes), {}};
    PlaneMap d{width, rows, out, int32_t(toRowBytes), {}};
    for (int c = 0; c < in; ++c)
      s.planeAddr[c] = const_cast<uint8_t *>(from[c]);
    for (int c = 0; c < out; ++c) d.planeAddr[c] = to[c];
    status = SDKCMMatchPlaneMap(world.get(), &s, &d);
  } else {
    PlaneMap16 s{width, rows, in, int32_t(fromRowBytes), {}};
    PlaneMap16 d{width, rows, out, int32_t(toRowBytes), {}};
    for (int c = 0; c < in; ++c)
      s.planeAddr[c] =
          reinterpret_cast<uint16_t *>(const_cast<uint8_t *>(from[c]));
    for (int c = 0; c < out; ++c)
      d.planeAddr[c] = reinterpret_cast<uint16_t *>(to[c]);
    status = SDKCMMatchPlaneMap16(world.get(), &s, &d);
  }
  if (status != 0)
    return Status::Fail("the library refused to match the image");

  // Into the image's depth, and from complements back to ink amounts.
  if (!direct || dstInk) {
    const size_t count = w * (planar ? 1 : size_t(out));
    for (int c = 0; c < (planar ? out : 1); ++c)
      for (int r = 0; r < rows; ++r) {
        uint8_t *row = (planar ? dst->plane(c) : dst->pixels.data()) +
                       size_t(dstY + r) * dst->rowBytes;
        const uint8_t *result = direct ? row : to[c] + size_t(r) * toRowBytes;
        ConvertSamples(result, depth, row, dst->depth, count, dstInk);
      }
  }
  return Status::Ok();
}

Status MatchImage(const World &world, const Image &src, Image *dst, int jobs,
                  Progress *progress, bool sixteen) {
  if (dst == &src)
    return Status::Fail("an image cannot be matched into itself");
  if (dst->height != src.height)
    return Status::Fail("the result image does not fit the colour world");
  const int height = src.height;
  const int bands = (height + kBandRows - 1) / kBandRows;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  Status failure;

  auto worker = [&] {
    MatchScratch scratch;
    for (;;) {
      const int band = next.fetch_add(1);
      if (band >= bands || failed.load()) return;
      const int y0 = band * kBandRows;
      const int rows = std::min(kBandRows, height - y0);
      Status s = MatchRows(world, sixteen, src, y0, dst, y0, rows, &scratch);
      if (!s.ok()) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed.exchange(true)) failure = s;
        return;
      }
      if (progress) progress->Advance(rows);
    }
  };

  jobs = std::max(1, std::min(jobs, bands));
  std::vector<std::thread> threads;
  for (int t = 1; t < jobs; ++t) threads.emplace_back(worker);
  worker();
  for (auto &t : threads) t.join();
  return failed.load() ? failure : Status::Ok();
}

}  // namespace tcmatch
