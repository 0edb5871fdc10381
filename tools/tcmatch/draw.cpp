/*
 * Turns RGB images into Cairo surfaces, paints surfaces and text onto a Cairo context, and writes
 * a surface out as a PNG. Surfaces come back in owning pointers, while the painting and writing
 * functions borrow the raw ones they are given. Text drawing measures first, and that measurement
 * also leaves the font selected on the context. PNG output goes through an OutputSet, either the
 * caller's or a local one committed at once.
 */
#include "draw.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstring>

#include "output_file.h"

namespace tcmatch {

Surface SurfaceFromRgb(const Image &rgb) {
  Surface surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, rgb.width, rgb.height));
  // Cairo reports failure through an error surface, not a null pointer, so the status has to be
  // tested; the owning pointer then destroys that surface.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return nullptr;
  cairo_surface_flush(surface.get());
  unsigned char *data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < rgb.height; ++y) {
    const uint8_t *in = rgb.row(y);
    // Rows are `stride` bytes apart, which Cairo chooses, so the row start may not be computed
    // from the width.
    unsigned char *out = data + size_t(y) * size_t(stride);
    for (int x = 0; x < rgb.width; ++x, in += 3) {
      // RGB24 keeps each pixel as a native 32-bit word 0x00RRGGBB.
      const uint32_t word =
          uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | uint32_t(in[2]);
      // For example, R=255, G=128, B=0 gives 0x00FF8000, stored in the machine's own byte order.
      std::memcpy(out + 4 * size_t(x), &word, 4);
    }
  }
  // Cairo must be told that the pixels were changed behind its back, as the flush above must come
  // before direct access.
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

void PaintScaled(cairo_t *cr, cairo_surface_t *source, double x, double y,
                 double width, double height, bool nearest) {
  const int w = cairo_image_surface_get_width(source);
  const int h = cairo_image_surface_get_height(source);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  // The padded pattern covers the whole plane, so only this clip keeps the paint inside the
  // rectangle.
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  // A source 100 pixels wide painted 50 wide gets scale 0.5. The source must not be empty, since
  // its size is the divisor.
  cairo_scale(cr, width / w, height / h);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_t *pattern = cairo_get_source(cr);
  // Pad, so that the edges are not blended with transparent black.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern,
                           nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

namespace {

void selectFont(cairo_t *cr, double size, bool bold) {
  cairo_select_font_face(
      cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
      bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

}  // namespace

// Uses the advance, not the inked width, so trailing spaces count. The chosen font stays set on
// `cr`.
double TextWidth(cairo_t *cr, const std::string &text, double size, bool bold) {
  selectFont(cr, size, bold);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

void DrawText(cairo_t *cr, const std::string &text, double x, double y,
              double size, Align align, bool bold, Colour colour) {
  // This call is also what selects the font for cairo_show_text below. With a width of 40 and x =
  // 100, centred text starts at 80 and right-aligned text at 60.
  const double width = TextWidth(cr, text, size, bold);
  if (align == Align::Centre) x -= width / 2;
  if (align == Align::Right) x -= width;
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

void ReleaseCairoCaches() {
  // Cairo's caches go first, as they can still hold fontconfig objects.
  cairo_debug_reset_static_data();
  // Cairo's toy fonts come through fontconfig, which keeps its configuration
  // until FcFini, and Cairo never calls that.
  FcFini();
}

Status WritePng(cairo_surface_t *surface, const std::string &path,
                OutputSet *outputs) {
  cairo_surface_flush(surface);
  OutputSet own;
  OutputSet &set = outputs ? *outputs : own;
  Status s = set.Stage(path, [&](const std::string &temp) {
    const cairo_status_t status =
        cairo_surface_write_to_png(surface, temp.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
      return Status::Fail(
          path + ": cannot write the PNG: " + cairo_status_to_string(status));
    return Status::Ok();
  });
  // With the caller's set, the file is only staged at this point and the caller has to commit it.
  if (!s.ok() || outputs) return s;
  return own.Commit();
}

}  // namespace tcmatch
