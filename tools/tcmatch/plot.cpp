// The curves plot: an 880 × 620 PNG with the five curves of a tone-curve set
// on one pair of axes (input level across, output level up, both 0 to 255),
// and a legend that names each curve and its exponent.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "draw.h"

namespace tcmatch {

namespace {

// The plot ends at 84 + 480 = 564 across and 64 + 480 = 544 down. The legend fills the width from
// 604 to 852, and the tick labels and axis title the height below, so these sizes and the margins
// must change together.
constexpr int kWidth = 880;
constexpr int kHeight = 620;
// The plot area: 0 to 255 on both axes.
constexpr double kLeft = 84, kTop = 64, kSide = 480;

// Indexed by curve number; the curves and the legend both read it, so their colours agree.
constexpr Colour kCurveColours[5] = {{0.10, 0.10, 0.10},
                                     {0.84, 0.15, 0.16},
                                     {0.17, 0.63, 0.17},
                                     {0.12, 0.47, 0.71},
                                     {0.93, 0.50, 0.05}};

// Level 0 falls at 84 and 255 at 564. In py the scale is turned over, because cairo's y grows
// downwards: output 0 is at 544, 255 at 64.
double px(double input) { return kLeft + kSide * input / 255.0; }
double py(double output) { return kTop + kSide * (1.0 - output / 255.0); }

// The sign is written apart from the digits, since integer division would lose it: -50 gives 0 and
// 50, hence "-0.50", and 220 gives "2.20".
std::string exponentText(int hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d.%02d", hundredths < 0 ? "-" : "",
                std::abs(hundredths) / 100, std::abs(hundredths) % 100);
  return text;
}

void drawAxes(cairo_t *cr) {
  // Light grid every 32 levels, labelled ticks every 64 and at 255.
  cairo_set_line_width(cr, 1);
  // Rounding and adding a half centres a line one unit wide on a pixel, which keeps it sharp:
  // level 32 is at 144.24, drawn at 144.5.
  for (int v = 32; v < 255; v += 32) {
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_move_to(cr, std::round(px(v)) + 0.5, kTop);
    cairo_line_to(cr, std::round(px(v)) + 0.5, kTop + kSide);
    cairo_move_to(cr, kLeft, std::round(py(v)) + 0.5);
    cairo_line_to(cr, kLeft + kSide, std::round(py(v)) + 0.5);
    cairo_stroke(cr);
  }
  // The identity, for reference.
  cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  const double dash[] = {4, 4};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_move_to(cr, px(0), py(0));
  cairo_line_to(cr, px(255), py(255));
  cairo_stroke(cr);
  // The dash pattern stays in the context until cleared; left set, it would break up the frame and
  // the ticks.
  cairo_set_dash(cr, nullptr, 0, 0);

  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  // Half a unit outside the area, so that the frame's own width covers none of the plot.
  cairo_rectangle(cr, kLeft - 0.5, kTop - 0.5, kSide + 1, kSide + 1);
  cairo_stroke(cr);
  const int ticks[] = {0, 64, 128, 192, 255};
  for (int v : ticks) {
    const double x = std::round(px(v)) + 0.5, y = std::round(py(v)) + 0.5;
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_move_to(cr, x, kTop + kSide);
    cairo_line_to(cr, x, kTop + kSide + 6);
    cairo_move_to(cr, kLeft, y);
    cairo_line_to(cr, kLeft - 6, y);
    cairo_stroke(cr);
    DrawText(cr, std::to_string(v), x, kTop + kSide + 22, 13, Align::Centre);
    DrawText(cr, std::to_string(v), kLeft - 10, y + 5, 13, Align::Right);
  }
  DrawText(cr, "input level", kLeft + kSide / 2, kTop + kSide + 46, 14,
           Align::Centre, true);
  // The label is drawn at the origin of a moved and turned system; the matching restore puts the
  // axes back for what follows. Positive angles turn clockwise here, hence the minus sign.
  cairo_save(cr);
  cairo_translate(cr, kLeft - 52, kTop + kSide / 2);
  cairo_rotate(cr, -std::acos(0.0));  // a quarter turn anticlockwise
  DrawText(cr, "output level", 0, 0, 14, Align::Centre, true);
  cairo_restore(cr);
}

Status drawPlot(const std::string &path, const uint8_t *toneCurveSet,
                const std::array<int, 5> &exponents, OutputSet *outputs) {
  Surface canvas(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight));
  // On failure cairo returns a surface in an error state, not a null pointer, so the status is
  // what tells.
  if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS)
    return Status::Fail(path + ": cannot make the plot");
  Context ctx(cairo_create(canvas.get()));
  cairo_t *cr = ctx.get();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  DrawText(cr, "Tone curves", kLeft, 38, 20, Align::Left, true);
  drawAxes(cr);

  // Curve 0 last, on top: it acts on every channel.
  cairo_save(cr);
  // The margin of 2 leaves room for half the line width, 1.25, where a curve runs along level 0 or
  // 255.
  cairo_rectangle(cr, kLeft - 2, kTop - 2, kSide + 4, kSide + 4);
  cairo_clip(cr);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (int c = 4; c >= 0; --c) {
    // The set is five tables of 256 bytes end to end; curve 4 starts at byte 1024.
    const uint8_t *curve = toneCurveSet + 256 * c;
    const Colour &colour = kCurveColours[c];
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_move_to(cr, px(0), py(curve[0]));
    for (int v = 1; v < 256; ++v) cairo_line_to(cr, px(v), py(curve[v]));
    cairo_stroke(cr);
  }
  // Ends the clip, which would otherwise hide the legend.
  cairo_restore(cr);

  // The legend, right of the plot.
  const double legendX = kLeft + kSide + 40;
  DrawText(cr, "curve", legendX, kTop + 14, 13, Align::Left, true);
  DrawText(cr, "exponent", kWidth - 28, kTop + 14, 13, Align::Right, true);
  for (int c = 0; c < 5; ++c) {
    // Baselines run from 110 to 230 in steps of 30, clear of the notes at 290 and 308.
    const double y = kTop + 46 + 30 * c;
    const Colour &colour = kCurveColours[c];
    cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
    cairo_set_line_width(cr, 3);
    cairo_move_to(cr, legendX, y - 5);
    cairo_line_to(cr, legendX + 28, y - 5);
    cairo_stroke(cr);
    const std::string name =
        c == 0 ? "all channels" : "channel " + std::to_string(c);
    DrawText(cr, name, legendX + 38, y, 14);
    DrawText(cr, exponentText(exponents[size_t(c)]), kWidth - 28, y, 14,
             Align::Right);
  }
  DrawText(cr, "Curve 0 acts on every channel", legendX, kTop + 226, 12,
           Align::Left, false, {0.4, 0.4, 0.4});
  DrawText(cr, "first, then curve c on channel c.", legendX, kTop + 244, 12,
           Align::Left, false, {0.4, 0.4, 0.4});

  cairo_surface_flush(canvas.get());
  return WritePng(canvas.get(), path, outputs);
}

}  // namespace

Status WriteCurvesPlot(const std::string &path, const uint8_t *toneCurveSet,
                       const std::array<int, 5> &exponents,
                       OutputSet *outputs) {
  // The canvas and context are locals of drawPlot, so they are out of scope, on its failure paths
  // too, before the caches are released.
  const Status status = drawPlot(path, toneCurveSet, exponents, outputs);
  ReleaseCairoCaches();
  return status;
}

}  // namespace tcmatch
