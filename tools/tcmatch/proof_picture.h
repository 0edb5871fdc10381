// The soft proof's picture: panels of one size in rows, each with a title
// above and captions, figures, the false-colour scale of colour differences
// or the gamut warning's legend below; and the panels' own images (the
// difference map, the gamut marks, transparency over a checkerboard).
#ifndef TCMATCH_PROOF_PICTURE_H
#define TCMATCH_PROOF_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "status.h"

namespace tcmatch {

struct Panel {
  std::string title;
  const Image *image = nullptr;  // null: an empty place in its row
  std::string caption;           // grey, under the panel
  std::string figures;           // bold, under the caption
  bool scale = false;            // the difference scale under the figures
  std::string legend;            // the gamut colour's swatch and this text
};

struct Picture {
  std::string title, subtitle;
  // Rows of panels; every image has the geometry of the first. A panel's
  // place in its row is its column.
  std::vector<std::vector<Panel>> rows;
};

// Draws the picture as a PNG. Panels larger than 600 pixels are shrunk to
// fit, images under 96 pixels enlarged by a whole factor as blocks.
Status DrawProof(const Picture &picture, const std::string &path);

// `rgb` over a light checkerboard by its alpha (none: unchanged).
Image OverCheckerboard(Image rgb, const std::vector<uint8_t> &alpha);

// The false-colour map of per-pixel differences: green where they are 0,
// through yellow to dark red for 20 and above. Transparent pixels (alpha 0)
// are the checkerboard; every other pixel has its difference's full colour,
// however transparent, since its difference counts in full.
Image DifferenceMap(const Image &geometry, const std::vector<float> &values,
                    const std::vector<uint8_t> &alpha);

// The gamut panel: `shown` (what the display shows of the original) in
// light greys, over the checkerboard by `alpha`, with the pixels whose
// round-trip difference is above `threshold` in the warning colour; `marked`
// is how many.
Image GamutPanel(const Image &shown, const std::vector<float> &roundTrip,
                 double threshold, const std::vector<uint8_t> &alpha,
                 size_t *marked);

// The warning colour of the gamut panel.
extern const uint8_t kGamutWarning[3];

}  // namespace tcmatch

#endif
