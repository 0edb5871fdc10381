// tcmatch proof: the original, the soft proof and a map of where they differ,
// side by side in one PNG.
//
// The original panel is the source data as an sRGB display shows it; the
// proof panel is the result of the source → destination world, shown through
// a destination → display world, so that a CMYK or printer-RGB result looks
// as it will print. The display worlds use the relative colorimetric intent,
// as soft proofs do: the display reproduces colours, it does not remap them
// (a profile without colorimetric tables is shown through its perceptual
// ones).
//
// The differences are measured between the panels as the sRGB display shows
// them (delta_e.h). For the usual sRGB source the original panel is the
// source data itself, so the map shows what the destination loses, except
// colours that the destination reaches outside sRGB (which the display
// cannot show either).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TarvelColorMatch.h"
#include "chart.h"
#include "commands.h"
#include "delta_e.h"
#include "draw.h"
#include "gray_profile.h"
#include "image.h"
#include "input_file.h"
#include "options.h"
#include "output_file.h"
#include "profile_file.h"
#include "proof_picture.h"
#include "world.h"

namespace tcmatch {

namespace {

// The display the panels are shown on. icc-profiles-free's sRGB first, then
// colord's.
const char *const kDisplayProfiles[] = {"/usr/share/color/icc/sRGB.icc",
                                        "/usr/share/color/icc/colord/sRGB.icc"};

constexpr int kDisplayIntent = 1;  // relative colorimetric
constexpr double kDefaultGamutThreshold = 3.0;

struct ProofOptions {
  WorldOptions world;
  std::string image;
  std::string output;
  std::string display;  // the monitor's profile; empty for sRGB
  bool gamut = false;
  double gamutThreshold = kDefaultGamutThreshold;
  bool compare = false;  // the specified and the precise world, two rows
  int page = 0;          // 0: not given (the first)
  std::string metric = "de76";
};

std::string baseName(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(std::string text, const std::string &suffix) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether a request's source profile is the profile file `path`.
bool sameProfile(const WorldRequest &request, const std::string &path) {
  std::vector<uint8_t> display, source;
  if (!ReadWholeFile(path, path, &display).ok()) return false;
  if (!request.sourceBytes.empty()) return request.sourceBytes == display;
  return ReadWholeFile(request.source, request.source, &source).ok() &&
         source == display;
}

const char *intentName(int intent) {
  static const char *const names[] = {"perceptual", "relative colorimetric",
                                      "saturation", "absolute colorimetric"};
  return intent >= 0 && intent < 4 ? names[intent] : "unknown";
}

int cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

Image blankLike(const Image &geometry, int channels) {
  Image out;
  out.width = geometry.width;
  out.height = geometry.height;
  out.channels = channels;
  out.space = channels == 4 ? ColorSpace::CMYK : ColorSpace::RGB;
  out.rowBytes = size_t(geometry.width) * size_t(channels);
  out.pixels.assign(out.rowBytes * size_t(geometry.height), 0);
  return out;
}

// An interleaved copy of a planar image, without padding, with its alpha and
// embedded profile.
Image interleaved(const Image &planar) {
  Image out = blankLike(planar, planar.channels);
  out.space = planar.space;
  for (int y = 0; y < planar.height; ++y)
    InterleavedRow(planar, y, false, out.row(y));
  out.alpha = planar.alpha;
  out.iccProfile = planar.iccProfile;
  return out;
}

// The interleaved image turned upright by its orientation (1 to 8, as TIFF
// and EXIF number them: where row 0 and column 0 are), with its alpha.
Image upright(const Image &in, int orientation) {
  if (orientation <= 1 || orientation > 8) return in;
  const bool swap = orientation >= 5;
  const int w = in.width, h = in.height;
  Image out = in;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.rowBytes = size_t(out.width) * size_t(in.channels);
  const size_t n = size_t(in.channels);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // The stored pixel that shows at (x, y).
      int sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y, sy = x;
          break;
        case 6:
          sx = y, sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y, sy = h - 1 - x;
          break;
        default:  // 8
          sx = w - 1 - y, sy = x;
          break;
      }
      const size_t to = size_t(y) * size_t(out.width) + size_t(x);
      const size_t from = size_t(sy) * size_t(w) + size_t(sx);
      std::copy(in.pixels.begin() + std::ptrdiff_t(from * n),
                in.pixels.begin() + std::ptrdiff_t((from + 1) * n),
                out.pixels.begin() + std::ptrdiff_t(to * n));
      if (!in.alpha.empty()) out.alpha[to] = in.alpha[from];
    }
  return out;
}

// Matches `in` through a world to or from the display. Relative colorimetric
// where the profile has it; a profile with only perceptual tables (Lab
// profiles often have only A2B0 and B2A0) is shown through those.
// `sourceBytes`, when not empty, is the source profile itself and `source`
// its name; `flags` are SDKCMCreateColorWorldEx's.
Status matchForDisplay(const std::string &source,
                       const std::vector<uint8_t> &sourceBytes,
                       const std::string &destination, uint32_t flags,
                       const Image &in, Image *out) {
  WorldRequest request;
  request.source = source;
  request.sourceBytes = sourceBytes;
  request.destination = destination;
  request.intent = kDisplayIntent;
  request.flags = flags;
  World world;
  Status status = CreateWorld(request, &world);
  if (!status.ok()) {
    request.intent = 0;
    if (!CreateWorld(request, &world).ok()) return status;
  }
  if (world.inChannels() != in.channels)
    return Status::Fail(source + ": a " + std::to_string(world.inChannels()) +
                        "-channel profile cannot take " +
                        std::to_string(in.channels) + "-channel pixels");
  *out = blankLike(in, world.outChannels());
  return MatchImage(world, in, out, cores(), nullptr);
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string statsText(const DeltaEStats &s) {
  return "mean " + number(s.mean) + "    95th percentile " + number(s.p95) +
         "    worst " + number(s.worst);
}

std::string percentOf(size_t part, size_t whole) {
  return number(100.0 * double(part) / double(std::max<size_t>(1, whole)));
}

// What one world (the request with `flags`) makes of the source: its soft
// proof as the sRGB display shows it (and as the monitor does, with
// --display), the differences from `original` and their figures, and for
// --gamut the differences that a colorimetric round trip through the
// destination makes.
struct ProofRow {
  std::string name;  // "specified world", "precise world"; empty alone
  uint32_t flags = 0;
  Image proof;         // on the sRGB display
  Image monitorProof;  // on --display's monitor, when given
  std::vector<float> differences, roundTrip;
  DeltaEStats stats;
  Image gamut;  // the gamut panel
  size_t outOfGamut = 0;
};

Status proofRow(const ProofOptions &o, Metric metric,
                const WorldRequest &request, World &world, const Image &source,
                const Image &original, const std::vector<uint8_t> &alpha,
                const std::string &display, uint32_t displayFlags,
                ProofRow *row) {
  Image result = blankLike(source, world.outChannels());
  Status status = MatchImage(world, source, &result, cores(), nullptr);
  if (!status.ok()) return status;
  world = World();

  // The gamut warning: what a colorimetric trip through the destination
  // moves, seen on the sRGB display.
  if (o.gamut) {
    Image reached;
    if (request.intent == kDisplayIntent) {
      status = matchForDisplay(request.destination, {}, display, displayFlags,
                               result, &reached);
    } else {
      WorldRequest colorimetric = request;
      colorimetric.intent = kDisplayIntent;
      World trip;
      status = CreateWorld(colorimetric, &trip);
      Image device = blankLike(source, result.channels);
      if (status.ok())
        status = MatchImage(trip, source, &device, cores(), nullptr);
      if (status.ok())
        status = matchForDisplay(request.destination, {}, display, displayFlags,
                                 device, &reached);
    }
    if (!status.ok()) return status;
    row->roundTrip = PixelDifferences(original, reached, metric);
  }
  // On another monitor than sRGB the panels are shown through its profile;
  // the figures stay those of the sRGB display.
  if (!o.display.empty()) {
    status = matchForDisplay(request.destination, {}, o.display, displayFlags,
                             result, &row->monitorProof);
    if (!status.ok()) return status;
  }
  // A destination that is the display's own needs no world (and gains no
  // rounding from one); the device result goes once the proof is made.
  WorldRequest destination;
  destination.source = request.destination;
  if (result.channels == 3 && sameProfile(destination, display)) {
    row->proof = std::move(result);
  } else {
    status = matchForDisplay(request.destination, {}, display, displayFlags,
                             result, &row->proof);
    if (!status.ok()) return status;
  }
  row->differences = PixelDifferences(original, row->proof, metric);
  row->stats = Statistics(row->differences, alpha);
  return Status::Ok();
}

std::string curvesText(const Exponents &e) {
  std::string t;
  for (int v : e) t += (t.empty() ? "" : ",") + std::to_string(v);
  return t;
}

Status runProof(const ProofOptions &o) {
  if (!endsWith(o.output, ".png"))
    return Status::Fail(o.output + ": a proof is a PNG file; name it .png");
  const Metric metric = o.metric == "de2000" ? Metric::kDE2000 : Metric::kDE76;
  const std::string de = MetricName(metric);
  std::string display;
  for (const char *candidate : kDisplayProfiles) {
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(candidate, candidate, &bytes).ok()) {
      display = candidate;
      break;
    }
  }
  if (display.empty())
    return Status::Fail(std::string("no sRGB display profile: neither ") +
                        kDisplayProfiles[0] + " nor " + kDisplayProfiles[1] +
                        " exists");
  Status status = CheckOutput(o.output);
  if (!status.ok()) return status;
  if (!o.image.empty()) {
    status = CheckNotInput(o.image, o.output);
    if (!status.ok()) return status;
  }
  if (!o.display.empty()) {
    Profile monitor;
    status = Profile::Open(o.display, o.display, &monitor);
    if (!status.ok()) return status;
    if (monitor.header().colorSpace != host::kRgbSpace)
      return Status::Fail(o.display +
                          ": a display profile is for RGB data; "
                          "this one is for " +
                          SpaceName(monitor.header().colorSpace) + " data");
  }

  // The image first: without -s its embedded profile is the source. It is
  // shown upright, as its orientation says.
  Image source;
  const std::string subject =
      o.image.empty() ? "test chart" : baseName(o.image);
  std::string pageText, orientationText;
  if (!o.image.empty()) {
    ReadOptions read;
    read.page = o.page > 0 ? o.page : 1;
    Image image;
    status = ReadImage(o.image, &image, read);
    if (!status.ok()) return status;
    if (image.width <= 0 || image.height <= 0)
      return Status::Fail(o.image + ": the image is empty");
    for (const std::string &w : image.warnings)
      std::fprintf(stderr, "tcmatch: warning: %s\n", w.c_str());
    if (image.pageCount > 1) {
      pageText = "page " + std::to_string(image.page) + " of " +
                 std::to_string(image.pageCount);
      if (o.page == 0)
        std::fprintf(stderr,
                     "tcmatch: note: %s has %d pages; page 1 is proofed "
                     "(--page N for another)\n",
                     o.image.c_str(), image.pageCount);
    }
    const int orientation = image.metadata.orientation;
    if (orientation > 1)
      orientationText =
          "turned upright (orientation " + std::to_string(orientation) + ")";
    source = upright(image.planar ? interleaved(image) : std::move(image),
                     orientation);
  }
  WorldRequest request = ToRequest(o.world);
  bool assumedSrgb = false;
  status = UseEmbeddedSource(o.image, source, &request, &assumedSrgb);
  if (!status.ok()) return status;
  if (assumedSrgb)
    std::fprintf(stderr,
                 "tcmatch: note: %s: no embedded profile; taken as sRGB (give "
                 "-s otherwise)\n",
                 o.image.c_str());

  // The worlds proofed, one row each: the one asked for, or with --compare
  // the specified world and the precise one. Precise proofs are shown through
  // precise display worlds, so that the display adds as little as it can;
  // with --compare both rows are, and differ only by the world proofed.
  std::vector<ProofRow> rows(o.compare ? 2 : 1);
  if (o.compare) {
    rows[0].name = "specified world";
    rows[0].flags = 0;
    rows[1].name = "precise world";
    rows[1].flags = request.flags | SDKCM_WORLD_PRECISE;
  } else {
    rows[0].flags = request.flags;
  }
  const uint32_t displayFlags =
      (rows.back().flags & SDKCM_WORLD_PRECISE) ? SDKCM_WORLD_PRECISE : 0;
  std::vector<World> worlds(rows.size());
  WorldSpaces spaces;
  for (size_t r = 0; r < rows.size(); ++r) {
    WorldRequest asked = request;
    asked.flags = rows[r].flags;
    status = CreateWorld(asked, &worlds[r], &spaces);
    if (!status.ok()) return status;
  }
  const int sourceChannels = worlds[0].inChannels();

  if (o.image.empty()) {
    Image chart = MakeTestChart();
    if (spaces.source == kGraySpace)
      return Status::Fail(request.source +
                          ": a gray profile, and the test chart is in colour; "
                          "proof a gray image with --image");
    if (sourceChannels == 3 && spaces.source == host::kRgbSpace) {
      source = std::move(chart);
    } else {
      // The chart is drawn in display RGB; a CMYK or Lab source gets the
      // same colours in its own values.
      status = matchForDisplay(display, {}, request.source, displayFlags, chart,
                               &source);
      if (!status.ok()) return status;
    }
  } else {
    if (source.space == ColorSpace::Gray && sourceChannels == 3)
      source = GrayToRGB(source);
    if (source.channels != sourceChannels) {
      const char *found = source.space == ColorSpace::Gray   ? "a gray"
                          : source.space == ColorSpace::CMYK ? "a CMYK"
                                                             : "an RGB";
      return Status::Fail(o.image + ": " + found + " image does not fit " +
                          request.source + ", whose data have " +
                          std::to_string(sourceChannels) + " channels");
    }
  }
  // Alpha is not matched: it goes over the checkerboard at the end, and
  // what it makes transparent is left out of the figures.
  const std::vector<uint8_t> alpha = std::move(source.alpha);
  source.alpha.clear();

  // What the display shows of the source. A profile that is the display's
  // own needs no world (and gains no rounding from one), and no copy: images
  // of tens of megapixels are common.
  const bool sourceIsDisplay = sourceChannels == 3 &&
                               spaces.source == host::kRgbSpace &&
                               sameProfile(request, display);
  Image displayed;
  if (!sourceIsDisplay) {
    status = matchForDisplay(request.source, request.sourceBytes, display,
                             displayFlags, source, &displayed);
    if (!status.ok()) return status;
  }
  const Image &shown = sourceIsDisplay ? source : displayed;
  for (size_t r = 0; r < rows.size(); ++r) {
    WorldRequest asked = request;
    asked.flags = rows[r].flags;
    status = proofRow(o, metric, asked, worlds[r], source, shown, alpha,
                      display, displayFlags, &rows[r]);
    if (!status.ok()) return status;
  }
  // With --compare, where the two worlds' proofs differ from each other.
  std::vector<float> between;
  DeltaEStats betweenStats;
  if (o.compare) {
    between = PixelDifferences(rows[0].proof, rows[1].proof, metric);
    betweenStats = Statistics(between, alpha);
  }
  Image original;
  if (!o.display.empty()) {
    status = matchForDisplay(request.source, request.sourceBytes, o.display,
                             displayFlags, source, &original);
    if (!status.ok()) return status;
  } else {
    original = sourceIsDisplay ? std::move(source) : std::move(displayed);
  }
  source = Image();
  displayed = Image();

  // The panels' images.
  std::vector<Image> proofs, maps;
  for (ProofRow &row : rows) {
    if (o.gamut)
      row.gamut = GamutPanel(original, row.roundTrip, o.gamutThreshold, alpha,
                             &row.outOfGamut);
    maps.push_back(DifferenceMap(original, row.differences, alpha));
    row.differences = std::vector<float>();
    proofs.push_back(OverCheckerboard(
        o.display.empty() ? std::move(row.proof) : std::move(row.monitorProof),
        alpha));
  }
  const Image betweenMap =
      o.compare ? DifferenceMap(original, between, alpha) : Image();
  const Image originalPanel = OverCheckerboard(std::move(original), alpha);

  Picture picture;
  picture.title =
      (o.image.empty() ? "Soft proof of the " : "Soft proof of ") + subject;
  if (!pageText.empty()) picture.title += ", " + pageText;
  picture.subtitle = baseName(request.source) + " \u2192 " +
                     baseName(request.destination) + ", " +
                     intentName(request.intent) + " intent";
  if (o.compare)
    picture.subtitle += "; the specified and the precise world";
  else if (request.flags & SDKCM_WORLD_PRECISE)
    picture.subtitle += "; precise world";
  else
    picture.subtitle += "; specified world";
  if (request.flags & SDKCM_WORLD_BLACK_POINT_COMPENSATION)
    picture.subtitle += o.compare ? ", the precise one with black point "
                                    "compensation"
                                  : " with black point compensation";
  if (request.inCurves)
    picture.subtitle += "; input curves " + curvesText(*request.inCurves);
  if (request.outCurves)
    picture.subtitle += "; output curves " + curvesText(*request.outCurves);
  picture.subtitle +=
      o.display.empty()
          ? "; shown on an sRGB display (" + baseName(display) + ")"
          : "; shown on the display " + baseName(o.display);
  if (!orientationText.empty()) picture.subtitle += "; " + orientationText;
  for (size_t r = 0; r < rows.size(); ++r) {
    const ProofRow &row = rows[r];
    std::vector<Panel> panels(3);
    panels[0].title = "Original";
    panels[0].image = &originalPanel;
    panels[0].caption = "as " + baseName(request.source) + " describes it";
    panels[1].title = row.name.empty() ? std::string("Soft proof")
                                       : "Soft proof, " + row.name;
    panels[1].image = &proofs[r];
    panels[1].caption =
        "as " + baseName(request.destination) + " reproduces it";
    panels[2].title = "Colour difference (" + de + ")";
    panels[2].image = &maps[r];
    panels[2].figures = statsText(row.stats);
    panels[2].scale = true;
    if (o.gamut) {
      Panel gamut;
      gamut.title = "Out of gamut";
      gamut.image = &row.gamut;
      gamut.caption = "what " + baseName(request.destination) + " cannot reach";
      gamut.legend = de + " > " + number(o.gamutThreshold) +
                     " on a colorimetric round trip (" +
                     percentOf(row.outOfGamut, row.stats.pixels) + " %)";
      panels.push_back(gamut);
    }
    picture.rows.push_back(panels);
  }
  if (o.compare) {
    std::vector<Panel> panels(3);
    panels[2].title = "The two proofs' difference (" + de + ")";
    panels[2].image = &betweenMap;
    panels[2].caption = "specified world against precise world";
    panels[2].figures = statsText(betweenStats);
    panels[2].scale = true;
    picture.rows.push_back(panels);
  }

  status = DrawProof(picture, o.output);
  ReleaseCairoCaches();
  if (!status.ok()) return status;
  const std::string page = pageText.empty() ? "" : " (" + pageText + ")";
  std::printf("%s: %s%s through %s, %d\u00d7%d pixels\n", o.output.c_str(),
              subject.c_str(), page.c_str(),
              baseName(request.destination).c_str(), originalPanel.width,
              originalPanel.height);
  for (const ProofRow &row : rows) {
    const std::string which = row.name.empty() ? "" : ", " + row.name;
    std::printf(
        "%s original to proof%s: mean %s, 95th percentile %s, "
        "worst %s\n",
        de.c_str(), which.c_str(), number(row.stats.mean).c_str(),
        number(row.stats.p95).c_str(), number(row.stats.worst).c_str());
  }
  if (o.compare)
    std::printf(
        "%s specified world to precise world: mean %s, 95th "
        "percentile %s, worst %s\n",
        de.c_str(), number(betweenStats.mean).c_str(),
        number(betweenStats.p95).c_str(), number(betweenStats.worst).c_str());
  if (!alpha.empty())
    std::printf("over the %zu of %zu pixels that are not transparent\n",
                rows[0].stats.pixels, alpha.size());
  if (o.gamut)
    for (const ProofRow &row : rows) {
      const std::string which = row.name.empty() ? "" : ", " + row.name;
      std::printf("out of gamut%s: %zu pixels (%s %%) beyond %s %s\n",
                  which.c_str(), row.outOfGamut,
                  percentOf(row.outOfGamut, row.stats.pixels).c_str(),
                  de.c_str(), number(o.gamutThreshold).c_str());
    }
  return Status::Ok();
}

}  // namespace

void AddProofCommand(CLI::App &root, Status &result) {
  auto o = std::make_shared<ProofOptions>();
  CLI::App *cmd = root.add_subcommand(
      "proof",
      "Draw a soft proof: the original, the result shown through the "
      "destination profile, and a map of their colour difference (\u0394E76 "
      "or \u0394E2000)");
  AddWorldOptions(cmd, &o->world,
                  "the profile embedded in the image; required for the test "
                  "chart");
  cmd->add_option("--image", o->image,
                  "Image to proof (PNG, TIFF or JPEG) instead of the test "
                  "chart; shown upright by its orientation")
      ->type_name("IN");
  cmd->add_option("--page", o->page,
                  "The page of a multi-page TIFF to proof (default 1)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--display", o->display,
                  "The monitor's profile, that the panels are shown through "
                  "(default: sRGB); the figures are those of an sRGB display")
      ->type_name("PROFILE");
  cmd->add_option("--metric", o->metric,
                  "The colour difference: de76 (CIE76, the distance in "
                  "CIELAB) or de2000 (CIEDE2000)")
      ->check(CLI::IsMember({"de76", "de2000"}, CLI::ignore_case))
      ->capture_default_str();
  cmd->add_flag("--gamut", o->gamut,
                "Add a panel that marks the pixels the destination cannot "
                "reach: those a relative colorimetric round trip through it "
                "moves by more than --gamut-threshold");
  cmd->add_option("--gamut-threshold", o->gamutThreshold,
                  "The difference (in --metric's) beyond which --gamut marks "
                  "a pixel")
      ->check(CLI::Range(0.0, 100.0))
      ->capture_default_str();
  cmd->add_flag("--compare", o->compare,
                "Proof the specified world and the precise one (with --bpc, "
                "with black point compensation) one above the other, each "
                "with its difference map and figures, and below them where "
                "the two proofs differ; all are shown through precise "
                "display worlds");
  cmd->add_option("OUT", o->output, "The proof picture (PNG)")
      ->required()
      ->type_name("OUT.png");
  cmd->callback([o, &result] {
    // Only an image can bring its own source profile.
    if (o->image.empty() && o->world.source.empty())
      throw CLI::ValidationError(
          "the test chart has no profile: give its source profile with -s or "
          "-i, or an image with --image");
    CheckWorldOptions(o->world, false);
    if (o->compare && o->world.specified)
      throw CLI::ValidationError(
          "--compare proofs both the specified and the precise world; leave "
          "out --specified");
    if (o->page > 0 && o->image.empty())
      throw CLI::ValidationError("--page is for --image's pages");
    std::transform(o->metric.begin(), o->metric.end(), o->metric.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    result = runProof(*o);
  });
}

}  // namespace tcmatch
