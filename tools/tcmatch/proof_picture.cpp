/*
 * Turns per-pixel colour differences into panel images and lays panels out as one captioned PNG.
 * DifferenceMap and GamutPanel each build a new RGB image of their input's size, and they share
 * the checkerboard with OverCheckerboard. The stop table kScale serves both the map's pixels and
 * the scale bar under a panel, so a colour reads the same in each. DrawProof works in two passes:
 * it measures every text to fix the column width and row tops, then creates the canvas, draws on
 * it and writes it out last.
 */
#include "proof_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "draw.h"

namespace tcmatch {

// The header's extern declaration gives this const array external linkage. The marks in GamutPanel
// and the legend swatch in DrawProof both read it, so they cannot drift apart.
const uint8_t kGamutWarning[3] = {255, 0, 255};

namespace {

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

// Squares are counted in image pixels from the image's own top left corner: (7, 0) is light, (8,
// 0) dark and (8, 8) light again.
uint8_t checkerAt(int x, int y) {
  return (x / kCheckerSize + y / kCheckerSize) % 2 ? kCheckerDark
                                                   : kCheckerLight;
}

// The false-colour scale: green where the proof matches, through yellow to a
// dark red for 20 and above. The ticks sit at equal distances on the bar, so
// the small differences that matter most get as much room as the large ones.
struct Stop {
  double deltaE;
  uint8_t r, g, b;
};
// Must start at 0 and rise strictly: scalePosition takes the first stop above a value and divides
// by the distance between neighbours.
constexpr Stop kScale[] = {{0, 26, 152, 80},
                           {2, 166, 217, 106},
                           {5, 254, 224, 139},
                           {10, 244, 109, 67},
                           {20, 165, 0, 38}};
constexpr int kStops = int(std::size(kScale));

// Position on the bar (0 to 1) of a colour difference.
double scalePosition(double d) {
  // Finds the segment holding d, then interpolates inside it. For 3.5 that is the segment from 2
  // to 5, so (1 + 1.5 / 3) / 4 = 0.375. Values of 20 and above match no stop and end at 1.
  for (int i = 1; i < kStops; ++i)
    if (d < kScale[i].deltaE)
      return (i - 1 +
              (d - kScale[i - 1].deltaE) /
                  (kScale[i].deltaE - kScale[i - 1].deltaE)) /
             (kStops - 1);
  return 1.0;
}

// Undoes the even spacing of scalePosition: 0.375 gives s = 1.5, halfway between the stops for 2
// and 5, which rounds to (210, 221, 123).
void scaleColour(double position, uint8_t *rgb) {
  const double s = std::clamp(position, 0.0, 1.0) * (kStops - 1);
  // At position 1, s is 4; the cap keeps i at 3 so that i + 1 stays inside the table, and t = 1
  // then yields the last stop exactly.
  const int i = std::min(int(s), kStops - 2);
  const double t = s - i;
  const Stop &a = kScale[i], &b = kScale[i + 1];
  rgb[0] = uint8_t(std::lround(a.r + (b.r - a.r) * t));
  rgb[1] = uint8_t(std::lround(a.g + (b.g - a.g) * t));
  rgb[2] = uint8_t(std::lround(a.b + (b.b - a.b) * t));
}

Image blankRgb(const Image &geometry) {
  Image out;
  out.width = geometry.width;
  out.height = geometry.height;
  out.channels = 3;
  out.rowBytes = size_t(geometry.width) * 3;
  out.pixels.assign(out.rowBytes * size_t(geometry.height), 0);
  return out;
}

// The half-pixel offset puts the one-pixel line just outside the area when x and y are whole, so
// it covers none of the image's edge pixels.
void drawFrame(cairo_t *cr, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, x - 0.5, y - 0.5, w + 1, h + 1);
  cairo_stroke(cr);
}

void drawScaleBar(cairo_t *cr, double x, double y, double width) {
  constexpr double height = 14;
  // Stops are placed at i / (kStops - 1), the same even spacing scalePosition uses; changing one
  // without the other would make the bar misreport the map.
  cairo_pattern_t *gradient = cairo_pattern_create_linear(x, 0, x + width, 0);
  for (int i = 0; i < kStops; ++i)
    cairo_pattern_add_color_stop_rgb(gradient, double(i) / (kStops - 1),
                                     kScale[i].r / 255.0, kScale[i].g / 255.0,
                                     kScale[i].b / 255.0);
  cairo_set_source(cr, gradient);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  // The context keeps its own reference to the pattern while it is the source, so only this
  // function's reference is dropped here.
  cairo_pattern_destroy(gradient);
  drawFrame(cr, x, y, width, height);
  for (int i = 0; i < kStops; ++i) {
    // Rounding and adding a half centres the tick on a pixel column, which keeps it sharp. Its
    // line width is the one drawFrame has just set.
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

constexpr Colour kCaptionGrey = {0.35, 0.35, 0.35};

}  // namespace

// Alpha holds one byte per pixel, rows packed without padding, unlike the image, whose rows are
// reached through row().
Image OverCheckerboard(Image rgb, const std::vector<uint8_t> &alpha) {
  if (alpha.empty()) return rgb;
  for (int y = 0; y < rgb.height; ++y) {
    uint8_t *p = rgb.row(y);
    const uint8_t *a = alpha.data() + size_t(y) * size_t(rgb.width);
    for (int x = 0; x < rgb.width; ++x, p += 3) {
      const int check = checkerAt(x, y);
      // Adding 127 makes the integer division round to nearest. For value 100 at alpha 128 over a
      // light square: (12800 + 32385 + 127) / 255 = 177.
      for (int c = 0; c < 3; ++c)
        p[c] = uint8_t((p[c] * a[x] + check * (255 - a[x]) + 127) / 255);
    }
  }
  return rgb;
}

Image DifferenceMap(const Image &geometry, const std::vector<float> &values,
                    const std::vector<uint8_t> &alpha) {
  Image out = blankRgb(geometry);
  for (int y = 0; y < geometry.height; ++y) {
    uint8_t *p = out.row(y);
    const size_t row = size_t(y) * size_t(geometry.width);
    for (int x = 0; x < geometry.width; ++x, p += 3) {
      if (!alpha.empty() && alpha[row + size_t(x)] == 0) {
        p[0] = p[1] = p[2] = checkerAt(x, y);
        continue;
      }
      scaleColour(scalePosition(values[row + size_t(x)]), p);
    }
  }
  return out;
}

Image GamutPanel(const Image &shown, const std::vector<float> &roundTrip,
                 double threshold, const std::vector<uint8_t> &alpha,
                 size_t *marked) {
  Image out = blankRgb(shown);
  for (int y = 0; y < shown.height; ++y) {
    const uint8_t *from = shown.row(y);
    uint8_t *to = out.row(y);
    for (int x = 0; x < shown.width; ++x, from += 3, to += 3) {
      // Light greys, so that the marks stand out; Rec. 601 luma.
      const double luma = 0.299 * from[0] + 0.587 * from[1] + 0.114 * from[2];
      // Maps black to 112 and white to 252, so the result always fits a byte.
      to[0] = to[1] = to[2] = uint8_t(std::lround(112 + luma * 0.55));
    }
  }
  // The blend comes before the marks; the other way round, marks on partly transparent pixels
  // would fade into the checkerboard.
  out = OverCheckerboard(std::move(out), alpha);
  *marked = 0;
  for (int y = 0; y < out.height; ++y) {
    uint8_t *p = out.row(y);
    const size_t row = size_t(y) * size_t(out.width);
    for (int x = 0; x < out.width; ++x, p += 3) {
      const size_t k = row + size_t(x);
      // A difference equal to the threshold is not marked, and fully transparent pixels are
      // neither marked nor counted.
      if (roundTrip[k] <= threshold || (!alpha.empty() && alpha[k] == 0))
        continue;
      std::memcpy(p, kGamutWarning, 3);
      ++*marked;
    }
  }
  return out;
}

Status DrawProof(const Picture &p, const std::string &path) {
  // The first image found sets the panel size for the whole picture; the others are painted at
  // that same size.
  const Image *first = nullptr;
  size_t columns = 0;
  for (const auto &row : p.rows) {
    columns = std::max(columns, row.size());
    for (const Panel &panel : row)
      if (!first && panel.image) first = panel.image;
  }
  if (!first) return Status::Fail(path + ": nothing to draw");
  const int w = first->width, h = first->height;
  // A 1200 by 900 image gets min(1, 0.5, 0.667) = 0.5, so its panel is 600 by 450.
  double scale =
      std::min({1.0, double(kMaxPanelWidth) / w, double(kMaxPanelHeight) / h});
  const bool enlarged = std::max(w, h) < kMinPanelSide;
  // A 40 by 30 image gets ceil(96 / 40) = 3, so its panel is 120 by 90.
  if (enlarged) scale = std::ceil(double(kMinPanelSide) / std::max(w, h));
  // A very thin image could round to nothing: 5000 by 2 shrinks by 0.12 to a height of 0.24, which
  // is raised to 1.
  const int panelW = std::max(1, int(std::lround(w * scale)));
  const int panelH = std::max(1, int(std::lround(h * scale)));
  constexpr int margin = 28, gap = 28;
  constexpr int panelTop = 112;
  // Below each row's panels: a caption, figures and the scale bar, and a
  // legend; then the next row's panel titles.
  constexpr int rowFoot = 96, legendHeight = 20, rowGap = 44;
  constexpr double lineStep = 18;

  // Columns wide enough for the panel and for the texts under it, and the
  // picture for its subtitle.
  double needed = std::max(panelW, kMinColumnWidth);
  std::vector<bool> legends(p.rows.size(), false);
  {
    // Text can only be measured through a context, and the real canvas cannot exist until the
    // widths are known, hence this one-pixel surface.
    Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    Context measure(cairo_create(scratch.get()));
    cairo_t *m = measure.get();
    for (size_t r = 0; r < p.rows.size(); ++r)
      for (const Panel &panel : p.rows[r]) {
        legends[r] = legends[r] || !panel.legend.empty();
        needed = std::max({needed, TextWidth(m, panel.caption, 12) + 12,
                           TextWidth(m, panel.title, 15, true) + 12,
                           TextWidth(m, panel.legend, 12) + 40,
                           TextWidth(m, panel.figures, 13, true) + 12});
      }
    const double subtitle = TextWidth(m, p.subtitle, 13);
    const double n = double(columns);
    // The subtitle may run across all columns and the gaps between them. At 1000 wide over two
    // columns, each needs (1000 - 28) / 2 = 486.
    needed = std::max(needed, (subtitle - (n - 1) * gap) / n);
  }
  const int column = int(std::ceil(needed));
  const int width = 2 * margin + int(columns) * column + int(columns - 1) * gap;
  // Starts one rowGap short because the loop adds it before each row, which puts the first row's
  // top at panelTop, 112.
  int height = panelTop - rowGap;
  std::vector<int> tops;
  for (size_t r = 0; r < p.rows.size(); ++r) {
    tops.push_back(height + rowGap);
    height += rowGap + panelH + rowFoot + (legends[r] ? legendHeight : 0);
  }

  Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  // Cairo reports a failed creation through the surface's status, not a null pointer, so this must
  // be checked before drawing.
  if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS)
    return Status::Fail(path + ": cannot make a " + std::to_string(width) +
                        "\u00d7" + std::to_string(height) + " picture");
  Context ctx(cairo_create(canvas.get()));
  cairo_t *cr = ctx.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  DrawText(cr, p.title, margin, 40, 20, Align::Left, true);
  DrawText(cr, p.subtitle, margin, 64, 13, Align::Left, false, kCaptionGrey);

  for (size_t r = 0; r < p.rows.size(); ++r) {
    const int top = tops[r];
    for (size_t i = 0; i < p.rows[r].size(); ++i) {
      const Panel &panel = p.rows[r][i];
      // The index i still advances, so later panels keep their columns and this place stays blank,
      // texts included.
      if (!panel.image) continue;
      const int columnX = margin + int(i) * (column + gap);
      const double centre = columnX + column / 2.0;
      const int x = columnX + (column - panelW) / 2;
      DrawText(cr, panel.title, centre, top - 14, 15, Align::Centre, true);
      Surface image = SurfaceFromRgb(*panel.image);
      if (!image) return Status::Fail(path + ": out of memory for the panels");
      PaintScaled(cr, image.get(), x, top, panelW, panelH, enlarged);
      drawFrame(cr, x, top, panelW, panelH);
      // Running baseline: an absent text takes no room and the rest move up. With caption, figures
      // and scale, the bar starts 54 below the panel and its labels sit at 86, inside the 96 of
      // rowFoot; a legend adds 18, covered by legendHeight.
      double line = top + panelH + 22;
      if (!panel.caption.empty()) {
        DrawText(cr, panel.caption, centre, line, 12, Align::Centre, false,
                 kCaptionGrey);
        line += lineStep;
      }
      if (!panel.legend.empty()) {
        const double legendWidth = TextWidth(cr, panel.legend, 12);
        cairo_set_source_rgb(cr, kGamutWarning[0] / 255.0,
                             kGamutWarning[1] / 255.0,
                             kGamutWarning[2] / 255.0);
        // The swatch starts 16 left of the centred text; the 40 added when measuring leaves room
        // for that on both sides.
        cairo_rectangle(cr, centre - legendWidth / 2 - 16, line - 9, 10, 10);
        cairo_fill(cr);
        DrawText(cr, panel.legend, centre, line, 12, Align::Centre, false,
                 kCaptionGrey);
        line += lineStep;
      }
      if (!panel.figures.empty()) {
        DrawText(cr, panel.figures, centre, line, 13, Align::Centre, true);
        line += 14;
      }
      if (panel.scale) {
        const double barWidth = std::min(column, 420);
        drawScaleBar(cr, columnX + (column - barWidth) / 2, line, barWidth);
      }
    }
  }

  // Completes pending drawing so that the surface's pixels are up to date before they are written.
  cairo_surface_flush(canvas.get());
  return WritePng(canvas.get(), path);
}

}  // namespace tcmatch
