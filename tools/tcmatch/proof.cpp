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
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TarvelColorMatch.h"
#include "chart.h"
#include "commands.h"
#include "draw.h"
#include "image.h"
#include "options.h"
#include "output_file.h"
#include "profile_file.h"
#include "world.h"

namespace tcmatch {

namespace {

// The display the panels are shown on. icc-profiles-free's sRGB first, then
// colord's.
const char *const kDisplayProfiles[] = {"/usr/share/color/icc/sRGB.icc",
                                        "/usr/share/color/icc/colord/sRGB.icc"};

constexpr int kDisplayIntent = 1;  // relative colorimetric

// Panels are at most this size; larger images are shrunk to fit.
constexpr int kMaxPanelWidth = 600;
constexpr int kMaxPanelHeight = 600;
// Narrow images still get columns wide enough for their captions.
constexpr int kMinColumnWidth = 320;
// Images whose longer side is below this are enlarged by the smallest whole
// factor that reaches it, each pixel a block, so that a swatch is seen.
constexpr int kMinPanelSide = 96;
// Transparent areas are shown over a checkerboard of this square size.
constexpr int kCheckerSize = 8;
constexpr uint8_t kCheckerLight = 255, kCheckerDark = 204;
// The gamut warning's colour, and the round trip's default threshold.
constexpr uint8_t kGamutWarning[3] = {255, 0, 255};
constexpr double kDefaultGamutThreshold = 3.0;

struct ProofOptions {
  WorldOptions world;
  std::string image;
  std::string output;
  std::string display;  // the monitor's profile; empty for sRGB
  bool gamut = false;
  double gamutThreshold = kDefaultGamutThreshold;
  bool compare = false;  // the specified and the precise world, two rows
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

std::optional<std::vector<char>> fileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Whether a request's source profile is the profile file `path`.
bool sameProfile(const WorldRequest &request, const std::string &path) {
  const auto display = fileBytes(path);
  if (!display) return false;
  if (!request.sourceBytes.empty())
    return request.sourceBytes.size() == display->size() &&
           std::equal(display->begin(), display->end(),
                      request.sourceBytes.begin(),
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
  const auto source = fileBytes(request.source);
  return source && *source == *display;
}

constexpr uint32_t kRgbSpace = 0x52474220;  // 'RGB '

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

// ---------------------------------------------------------------------------
// Colour difference.
//
// ΔE76 is measured between the two panels as the display shows them: the
// displayed sRGB values of the original and of the proof are turned into
// CIELAB with the standard sRGB formulas, in double precision. For the usual
// sRGB source the original panel is the source data itself, so the map shows
// what the destination loses, except colours that the destination reaches
// outside sRGB (which the display cannot show either). Doing it in floating
// point rather than through a colour world into a Lab profile avoids the
// 8-bit Lab encoding, whose steps (0.39 in L*, 1 in a* and b*) would blur
// small differences.
//
// sRGB (IEC 61966-2-1): the piecewise curve, then the Rec. 709 primaries
// with the D65 white adapted to the ICC D50 connection white by the Bradford
// transform, which is how ICC sRGB profiles and Little CMS's built-in sRGB
// describe it. L*a*b* is taken relative to the white that this matrix gives
// for RGB 255, (0.96422, 1, 0.82521), the D50 white that the ICC rounds to
// (0.9642, 1, 0.8249), so that white is L* = 100, a* = b* = 0 exactly.

struct Lab {
  double L, a, b;
};

constexpr double kSrgbToXyzD50[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                        {0.2225045, 0.7168786, 0.0606169},
                                        {0.0139322, 0.0971045, 0.7141733}};

class SrgbToLab {
 public:
  SrgbToLab() {
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      linear_[size_t(v)] =
          c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    for (int i = 0; i < 3; ++i)
      white_[size_t(i)] =
          kSrgbToXyzD50[i][0] + kSrgbToXyzD50[i][1] + kSrgbToXyzD50[i][2];
  }

  Lab operator()(const uint8_t *rgb) const {
    const double r = linear_[rgb[0]], g = linear_[rgb[1]], b = linear_[rgb[2]];
    double f[3];
    for (int i = 0; i < 3; ++i) {
      const double t = (kSrgbToXyzD50[i][0] * r + kSrgbToXyzD50[i][1] * g +
                        kSrgbToXyzD50[i][2] * b) /
                       white_[size_t(i)];
      constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
      f[i] = t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
    }
    return {116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
  }

 private:
  std::array<double, 256> linear_{};
  std::array<double, 3> white_{};
};

struct DeltaEStats {
  double mean = 0, p95 = 0, worst = 0;
  size_t pixels = 0;
};

// Per-pixel ΔE76 between two RGB images of the same geometry.
// Rows are shared out among the cores; each pixel's value depends on that
// pixel alone.
std::vector<float> deltaE(const Image &a, const Image &b) {
  const SrgbToLab lab;
  std::vector<float> out(size_t(a.width) * size_t(a.height));
  std::atomic<int> nextRow{0};
  auto work = [&] {
    for (int y = nextRow++; y < a.height; y = nextRow++) {
      const uint8_t *p = a.row(y), *q = b.row(y);
      float *d = out.data() + size_t(y) * size_t(a.width);
      for (int x = 0; x < a.width; ++x, p += 3, q += 3) {
        const Lab u = lab(p), v = lab(q);
        d[x] = float(std::sqrt((u.L - v.L) * (u.L - v.L) +
                               (u.a - v.a) * (u.a - v.a) +
                               (u.b - v.b) * (u.b - v.b)));
      }
    }
  };
  std::vector<std::thread> threads(std::min(size_t(cores()), size_t(a.height)) -
                                   1);
  for (std::thread &t : threads) t = std::thread(work);
  work();
  for (std::thread &t : threads) t.join();
  return out;
}

// Mean, 95th percentile (nearest rank: the smallest value that at least 95 %
// of the pixels do not exceed) and maximum, of the pixels that `alpha` (when
// not empty) does not make fully transparent.
// Reorders `values`.
DeltaEStats statistics(std::vector<float> values,
                       const std::vector<uint8_t> &alpha) {
  if (!alpha.empty()) {
    size_t kept = 0;
    for (size_t k = 0; k < values.size(); ++k)
      if (alpha[k] != 0) values[kept++] = values[k];
    values.resize(kept);
  }
  DeltaEStats s;
  s.pixels = values.size();
  if (values.empty()) return s;
  double sum = 0;
  for (float v : values) sum += v;
  s.mean = sum / double(values.size());
  s.worst = *std::max_element(values.begin(), values.end());
  const size_t rank =
      size_t(std::ceil(0.95 * double(values.size()))) - 1;  // 0-based
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(rank),
                   values.end());
  s.p95 = values[rank];
  return s;
}

// The false-colour scale: green where the proof matches, through yellow to a
// dark red for 20 and above. The ticks sit at equal distances on the bar, so
// the small differences that matter most get as much room as the large ones.
struct Stop {
  double deltaE;
  uint8_t r, g, b;
};
constexpr Stop kScale[] = {{0, 26, 152, 80},
                           {2, 166, 217, 106},
                           {5, 254, 224, 139},
                           {10, 244, 109, 67},
                           {20, 165, 0, 38}};
constexpr int kStops = int(std::size(kScale));

// Position on the bar (0 to 1) of a colour difference.
double scalePosition(double d) {
  for (int i = 1; i < kStops; ++i)
    if (d < kScale[i].deltaE)
      return (i - 1 +
              (d - kScale[i - 1].deltaE) /
                  (kScale[i].deltaE - kScale[i - 1].deltaE)) /
             (kStops - 1);
  return 1.0;
}

void scaleColour(double position, uint8_t *rgb) {
  const double s = std::clamp(position, 0.0, 1.0) * (kStops - 1);
  const int i = std::min(int(s), kStops - 2);
  const double t = s - i;
  const Stop &a = kScale[i], &b = kScale[i + 1];
  rgb[0] = uint8_t(std::lround(a.r + (b.r - a.r) * t));
  rgb[1] = uint8_t(std::lround(a.g + (b.g - a.g) * t));
  rgb[2] = uint8_t(std::lround(a.b + (b.b - a.b) * t));
}

// `rgb` over a light checkerboard by its alpha (none: unchanged).
Image overCheckerboard(Image rgb, const std::vector<uint8_t> &alpha) {
  if (alpha.empty()) return rgb;
  for (int y = 0; y < rgb.height; ++y) {
    uint8_t *p = rgb.row(y);
    const uint8_t *a = alpha.data() + size_t(y) * size_t(rgb.width);
    for (int x = 0; x < rgb.width; ++x, p += 3) {
      const int check = (x / kCheckerSize + y / kCheckerSize) % 2
                            ? kCheckerDark
                            : kCheckerLight;
      for (int c = 0; c < 3; ++c)
        p[c] = uint8_t((p[c] * a[x] + check * (255 - a[x]) + 127) / 255);
    }
  }
  return rgb;
}

// Paints the pixels whose round-trip difference is above `threshold` in the
// warning colour; returns how many.
size_t markGamut(Image *proof, const std::vector<float> &roundTrip,
                 double threshold, const std::vector<uint8_t> &alpha) {
  size_t marked = 0;
  for (int y = 0; y < proof->height; ++y) {
    uint8_t *p = proof->row(y);
    const size_t row = size_t(y) * size_t(proof->width);
    for (int x = 0; x < proof->width; ++x, p += 3) {
      const size_t k = row + size_t(x);
      if (roundTrip[k] <= threshold || (!alpha.empty() && alpha[k] == 0))
        continue;
      std::memcpy(p, kGamutWarning, 3);
      ++marked;
    }
  }
  return marked;
}

Image deltaEMap(const Image &geometry, const std::vector<float> &values) {
  Image out = blankLike(geometry, 3);
  for (int y = 0; y < geometry.height; ++y) {
    uint8_t *p = out.row(y);
    const float *d = values.data() + size_t(y) * size_t(geometry.width);
    for (int x = 0; x < geometry.width; ++x, p += 3)
      scaleColour(scalePosition(d[x]), p);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The picture.

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// One world's soft proof and colour difference: a row of the picture.
struct PictureRow {
  std::string proofTitle, proofCaption;
  std::string gamutLegend;  // empty without --gamut
  const Image *proof, *map;
  DeltaEStats stats;
};

struct Picture {
  std::string title, subtitle;
  std::string originalCaption;
  const Image *original;
  std::vector<PictureRow> rows;  // one, or two with --compare
};

void drawFrame(cairo_t *cr, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, x - 0.5, y - 0.5, w + 1, h + 1);
  cairo_stroke(cr);
}

void drawScaleBar(cairo_t *cr, double x, double y, double width) {
  constexpr double height = 14;
  cairo_pattern_t *gradient = cairo_pattern_create_linear(x, 0, x + width, 0);
  for (int i = 0; i < kStops; ++i)
    cairo_pattern_add_color_stop_rgb(gradient, double(i) / (kStops - 1),
                                     kScale[i].r / 255.0, kScale[i].g / 255.0,
                                     kScale[i].b / 255.0);
  cairo_set_source(cr, gradient);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
  drawFrame(cr, x, y, width, height);
  for (int i = 0; i < kStops; ++i) {
    const double tx = std::round(x + width * i / (kStops - 1)) + 0.5;
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, tx, y + height);
    cairo_line_to(cr, tx, y + height + 5);
    cairo_stroke(cr);
    std::string label = std::to_string(int(kScale[i].deltaE));
    if (i == kStops - 1) label += "+";
    DrawText(cr, label, tx, y + height + 18, 12, Align::Centre);
  }
}

std::string statsText(const DeltaEStats &s) {
  return "mean " + number(s.mean) + "    95th percentile " + number(s.p95) +
         "    worst " + number(s.worst);
}

Status drawProof(const Picture &p, const std::string &path) {
  const int w = p.original->width, h = p.original->height;
  double scale =
      std::min({1.0, double(kMaxPanelWidth) / w, double(kMaxPanelHeight) / h});
  const bool enlarged = std::max(w, h) < kMinPanelSide;
  if (enlarged) scale = std::ceil(double(kMinPanelSide) / std::max(w, h));
  const int panelW = std::max(1, int(std::lround(w * scale)));
  const int panelH = std::max(1, int(std::lround(h * scale)));
  constexpr int margin = 28, gap = 28;
  constexpr int panelTop = 112;
  // Below each row's panels: captions, figures and the scale bar, and the
  // gamut legend; then the next row's panel titles.
  constexpr int rowFoot = 96, legendHeight = 20, rowGap = 44;

  // Columns wide enough for the panel and for the texts under it, and the
  // picture for its subtitle.
  double needed = std::max(panelW, kMinColumnWidth);
  bool legends = false;
  {
    Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    Context measure(cairo_create(scratch.get()));
    cairo_t *m = measure.get();
    needed = std::max(needed, TextWidth(m, p.originalCaption, 12) + 12);
    for (const PictureRow &row : p.rows) {
      legends = legends || !row.gamutLegend.empty();
      needed = std::max({needed, TextWidth(m, row.proofCaption, 12) + 12,
                         TextWidth(m, row.proofTitle, 15, true) + 12,
                         TextWidth(m, row.gamutLegend, 12) + 40,
                         TextWidth(m, statsText(row.stats), 13, true) + 12});
    }
    const double subtitle = TextWidth(m, p.subtitle, 13);
    needed = std::max(needed, (subtitle - 2 * gap) / 3);
  }
  const int column = int(std::ceil(needed));
  const int width = 2 * margin + 3 * column + 2 * gap;
  const int rowHeight = panelH + rowFoot + (legends ? legendHeight : 0);
  const int rows = int(p.rows.size());
  const int height = panelTop + rows * rowHeight + (rows - 1) * rowGap;

  Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS)
    return Status::Fail(path + ": cannot make a " + std::to_string(width) +
                        "×" + std::to_string(height) + " picture");
  Context ctx(cairo_create(canvas.get()));
  cairo_t *cr = ctx.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  DrawText(cr, p.title, margin, 40, 20, Align::Left, true);
  DrawText(cr, p.subtitle, margin, 64, 13, Align::Left, false,
           {0.35, 0.35, 0.35});

  Surface original = SurfaceFromRgb(*p.original);
  if (!original) return Status::Fail(path + ": out of memory for the panels");
  for (int r = 0; r < rows; ++r) {
    const PictureRow &row = p.rows[size_t(r)];
    const int top = panelTop + r * (rowHeight + rowGap);
    const Image *images[3] = {p.original, row.proof, row.map};
    const std::string titles[3] = {"Original", row.proofTitle,
                                   "Colour difference (\u0394E76)"};
    for (int i = 0; i < 3; ++i) {
      const int columnX = margin + i * (column + gap);
      const int x = columnX + (column - panelW) / 2;
      DrawText(cr, titles[i], columnX + column / 2.0, top - 14, 15,
               Align::Centre, true);
      Surface image = i == 0 ? Surface() : SurfaceFromRgb(*images[i]);
      if (i != 0 && !image)
        return Status::Fail(path + ": out of memory for the panels");
      PaintScaled(cr, i == 0 ? original.get() : image.get(), x, top, panelW,
                  panelH, enlarged);
      drawFrame(cr, x, top, panelW, panelH);
    }
    const double captionY = top + panelH + 22;
    DrawText(cr, p.originalCaption, margin + column / 2.0, captionY, 12,
             Align::Centre, false, {0.35, 0.35, 0.35});
    DrawText(cr, row.proofCaption, margin + column + gap + column / 2.0,
             captionY, 12, Align::Centre, false, {0.35, 0.35, 0.35});
    if (!row.gamutLegend.empty()) {
      const double legendX = margin + column + gap + column / 2.0;
      const double legendWidth = TextWidth(cr, row.gamutLegend, 12);
      cairo_set_source_rgb(cr, kGamutWarning[0] / 255.0,
                           kGamutWarning[1] / 255.0, kGamutWarning[2] / 255.0);
      cairo_rectangle(cr, legendX - legendWidth / 2 - 16, captionY + 9, 10, 10);
      cairo_fill(cr);
      DrawText(cr, row.gamutLegend, legendX, captionY + 18, 12, Align::Centre,
               false, {0.35, 0.35, 0.35});
    }
    const int mapX = margin + 2 * (column + gap);
    DrawText(cr, statsText(row.stats), mapX + column / 2.0, captionY, 13,
             Align::Centre, true);
    const double barWidth = std::min(column, 420);
    drawScaleBar(cr, mapX + (column - barWidth) / 2, captionY + 14, barWidth);
  }

  cairo_surface_flush(canvas.get());
  return WritePng(canvas.get(), path);
}

// ---------------------------------------------------------------------------

// What one world (the request with `flags`) makes of the source: its soft
// proof as the display shows it, the ΔE76 map against `original` and the
// figures, with the gamut warning when asked for.
struct ProofRow {
  std::string name;  // "specified world", "precise world"; empty alone
  uint32_t flags = 0;
  Image proof, map;
  DeltaEStats stats;
  size_t outOfGamut = 0;
};

Status proofRow(const ProofOptions &o, const WorldRequest &request,
                World &world, const Image &source, const Image &original,
                const std::vector<uint8_t> &alpha, const std::string &display,
                uint32_t displayFlags, ProofRow *row) {
  Image result = blankLike(source, world.outChannels());
  Status status = MatchImage(world, source, &result, cores(), nullptr);
  if (!status.ok()) return status;
  world = World();

  // The gamut warning: what a colorimetric trip through the destination
  // moves, seen on the sRGB display.
  std::vector<float> roundTrip;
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
    roundTrip = deltaE(original, reached);
  }
  // On another monitor than sRGB the panels are shown through its profile;
  // the figures stay those of the sRGB display.
  Image monitorProof;
  if (!o.display.empty()) {
    status = matchForDisplay(request.destination, {}, o.display, displayFlags,
                             result, &monitorProof);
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
  result = Image();

  std::vector<float> differences = deltaE(original, row->proof);
  row->map = overCheckerboard(deltaEMap(original, differences), alpha);
  if (!o.display.empty()) row->proof = std::move(monitorProof);
  if (o.gamut)
    row->outOfGamut =
        markGamut(&row->proof, roundTrip, o.gamutThreshold, alpha);
  row->proof = overCheckerboard(std::move(row->proof), alpha);
  row->stats = statistics(std::move(differences), alpha);
  return Status::Ok();
}

std::string percentOf(size_t part, size_t whole) {
  return number(100.0 * double(part) / double(std::max<size_t>(1, whole)));
}

Status runProof(const ProofOptions &o) {
  if (!endsWith(o.output, ".png"))
    return Status::Fail(o.output + ": a proof is a PNG file; name it .png");
  std::string display;
  for (const char *candidate : kDisplayProfiles)
    if (fileBytes(candidate)) {
      display = candidate;
      break;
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
    if (monitor.header().colorSpace != kRgbSpace)
      return Status::Fail(o.display +
                          ": a display profile is for RGB data; "
                          "this one is for " +
                          SpaceName(monitor.header().colorSpace) + " data");
  }

  // The image first: without -s its embedded profile is the source.
  Image source;
  const std::string subject =
      o.image.empty() ? "test chart" : baseName(o.image);
  if (!o.image.empty()) {
    Image read;
    status = ReadImage(o.image, &read);
    if (!status.ok()) return status;
    if (read.width <= 0 || read.height <= 0)
      return Status::Fail(o.image + ": the image is empty");
    source = read.planar ? interleaved(read) : std::move(read);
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
    if (sourceChannels == 3 && spaces.source == kRgbSpace) {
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
  const bool sourceIsDisplay =
      sourceChannels == 3 && sameProfile(request, display);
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
    status = proofRow(o, asked, worlds[r], source, shown, alpha, display,
                      displayFlags, &rows[r]);
    if (!status.ok()) return status;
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
  original = overCheckerboard(std::move(original), alpha);

  Picture picture;
  picture.title =
      (o.image.empty() ? "Soft proof of the " : "Soft proof of ") + subject;
  picture.subtitle = baseName(request.source) + " \u2192 " +
                     baseName(request.destination) + ", " +
                     intentName(request.intent) + " intent";
  if (o.compare)
    picture.subtitle += "; the specified and the precise world";
  else if (request.flags & SDKCM_WORLD_PRECISE)
    picture.subtitle += "; precise world";
  if (request.flags & SDKCM_WORLD_BLACK_POINT_COMPENSATION)
    picture.subtitle += o.compare ? ", the precise one with black point "
                                    "compensation"
                                  : " with black point compensation";
  auto curvesText = [](const Exponents &e) {
    std::string t;
    for (int v : e) t += (t.empty() ? "" : ",") + std::to_string(v);
    return t;
  };
  if (request.inCurves)
    picture.subtitle += "; input curves " + curvesText(*request.inCurves);
  if (request.outCurves)
    picture.subtitle += "; output curves " + curvesText(*request.outCurves);
  picture.subtitle +=
      o.display.empty()
          ? "; shown on an sRGB display (" + baseName(display) + ")"
          : "; shown on the display " + baseName(o.display);
  picture.originalCaption = "as " + baseName(request.source) + " describes it";
  picture.original = &original;
  for (const ProofRow &row : rows) {
    PictureRow drawn;
    drawn.proofTitle = row.name.empty() ? std::string("Soft proof")
                                        : "Soft proof, " + row.name;
    drawn.proofCaption =
        "as " + baseName(request.destination) + " reproduces it";
    drawn.proof = &row.proof;
    drawn.map = &row.map;
    drawn.stats = row.stats;
    if (o.gamut)
      drawn.gamutLegend = "out of gamut: \u0394E76 > " +
                          number(o.gamutThreshold) +
                          " on a colorimetric round trip (" +
                          percentOf(row.outOfGamut, row.stats.pixels) + " %)";
    picture.rows.push_back(drawn);
  }

  status = drawProof(picture, o.output);
  ReleaseCairoCaches();
  if (!status.ok()) return status;
  std::printf("%s: %s through %s, %d\u00d7%d pixels\n", o.output.c_str(),
              subject.c_str(), baseName(request.destination).c_str(),
              original.width, original.height);
  for (const ProofRow &row : rows) {
    const std::string which = row.name.empty() ? "" : ", " + row.name;
    std::printf(
        "\u0394E76 original to proof%s: mean %s, 95th percentile %s, "
        "worst %s\n",
        which.c_str(), number(row.stats.mean).c_str(),
        number(row.stats.p95).c_str(), number(row.stats.worst).c_str());
  }
  if (!alpha.empty())
    std::printf("over the %zu of %zu pixels that are not transparent\n",
                rows[0].stats.pixels, alpha.size());
  if (o.gamut)
    for (const ProofRow &row : rows) {
      const std::string which = row.name.empty() ? "" : ", " + row.name;
      std::printf("out of gamut%s: %zu pixels (%s %%) beyond \u0394E76 %s\n",
                  which.c_str(), row.outOfGamut,
                  percentOf(row.outOfGamut, row.stats.pixels).c_str(),
                  number(o.gamutThreshold).c_str());
    }
  return Status::Ok();
}

}  // namespace

void AddProofCommand(CLI::App &root, Status &result) {
  auto o = std::make_shared<ProofOptions>();
  CLI::App *cmd = root.add_subcommand(
      "proof",
      "Draw a soft proof: the original, the result shown through the "
      "destination profile, and a map of their colour difference (ΔE76)");
  AddWorldOptions(cmd, &o->world,
                  "the profile embedded in the image; required for the test "
                  "chart");
  cmd->add_option("--image", o->image,
                  "Image to proof (PNG, TIFF or JPEG) instead of the test "
                  "chart")
      ->type_name("IN");
  cmd->add_option("--display", o->display,
                  "The monitor's profile, that the panels are shown through "
                  "(default: sRGB); the figures are those of an sRGB display")
      ->type_name("PROFILE");
  cmd->add_flag("--gamut", o->gamut,
                "Mark in the proof the pixels the destination cannot reach: "
                "those a relative colorimetric round trip through it moves "
                "by more than --gamut-threshold");
  cmd->add_option("--gamut-threshold", o->gamutThreshold,
                  "The \u0394E76 beyond which --gamut marks a pixel")
      ->check(CLI::Range(0.0, 100.0))
      ->capture_default_str();
  cmd->add_flag("--compare", o->compare,
                "Proof the specified world and the precise one (with --bpc, "
                "with black point compensation) one above the other, each "
                "with its \u0394E76 map and figures; both are shown through "
                "precise display worlds");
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
    result = runProof(*o);
  });
}

}  // namespace tcmatch
