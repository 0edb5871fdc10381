// A photograph laid out on a page: turned as its EXIF orientation says,
// turned a quarter more when that fits the page better, scaled to fit the
// page's pixels whole (the aspect kept), centred on white.
#ifndef TCM_PRINT_IMAGE_PAGE_H
#define TCM_PRINT_IMAGE_PAGE_H

#include <cstdint>
#include <vector>

namespace tcmprint {

// Interleaved 8-bit pixels, `channels` (1 or 3) a pixel, rows packed.
struct Pixels {
  unsigned width = 0;
  unsigned height = 0;
  int channels = 3;
  std::vector<uint8_t> bytes;
};

// `image` upright: EXIF orientation 1 to 8 (0 as 1).
Pixels Upright(const Pixels &image, int orientation);

// `image` fitted into a page of `width` x `height` pixels. Each page pixel
// is the mean of the image pixels it covers (the nearest one when the image
// is enlarged); the page around the image is white.
Pixels FitOnPage(const Pixels &image, unsigned width, unsigned height);

// Grey from RGB: Rec. 709 luma of the coded values, rounded.
Pixels Luma(const Pixels &rgb);

}  // namespace tcmprint

#endif
