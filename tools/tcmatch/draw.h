// Small Cairo helpers shared by the proof picture and the curves plot.
#ifndef TCMATCH_DRAW_H
#define TCMATCH_DRAW_H

#include <cairo.h>

#include <memory>
#include <string>

#include "image.h"
#include "status.h"

namespace tcmatch {

class OutputSet;

struct SurfaceCloser {
  void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
  void operator()(cairo_t *c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceCloser>;
using Context = std::unique_ptr<cairo_t, ContextCloser>;

struct Colour {
  double r, g, b;
};

// An opaque Cairo image surface holding an interleaved 8-bit RGB image; null
// when Cairo could not make one.
Surface SurfaceFromRgb(const Image &rgb);

// Paints `source` into the rectangle (x, y, width, height), scaled with
// Cairo's good filter (a true box filter when shrinking), or with `nearest`
// each pixel as a block; at scale 1 on whole pixel positions the pixels are
// copied unchanged.
void PaintScaled(cairo_t *cr, cairo_surface_t *source, double x, double y,
                 double width, double height, bool nearest = false);

enum class Align { Left, Centre, Right };

// Text in a sans-serif face; (x, y) is the baseline point that `align` names.
void DrawText(cairo_t *cr, const std::string &text, double x, double y,
              double size, Align align = Align::Left, bool bold = false,
              Colour colour = {0.1, 0.1, 0.1});
double TextWidth(cairo_t *cr, const std::string &text, double size,
                 bool bold = false);

// Frees the font and pattern caches that Cairo keeps for the life of the
// process (they would otherwise show as leaks under a leak checker). Call it
// when no Cairo object is left.
void ReleaseCairoCaches();

// Writes the surface as a PNG through a temporary file beside `path`; with
// `outputs`, only stages it there for the caller to commit with the others.
Status WritePng(cairo_surface_t *surface, const std::string &path,
                OutputSet *outputs = nullptr);

}  // namespace tcmatch

#endif
