#include "image_page.h"

#include <algorithm>
#include <utility>

namespace tcmprint {

namespace {

constexpr uint8_t kWhite = 255;

// Where the pixel at (x, y) of the upright image is in the stored one, for
// the orientations that keep (1 to 4) or swap (5 to 8) width and height.
std::pair<unsigned, unsigned> storedAt(int orientation, unsigned x, unsigned y,
                                       unsigned w, unsigned h) {
  switch (orientation) {
    case 2:
      return {w - 1 - x, y};
    case 3:
      return {w - 1 - x, h - 1 - y};
    case 4:
      return {x, h - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {y, h - 1 - x};
    case 7:
      return {w - 1 - y, h - 1 - x};
    case 8:
      return {w - 1 - y, x};
    default:
      return {x, y};
  }
}

}  // namespace

Pixels Upright(const Pixels &image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const bool swap = orientation >= 5;
  Pixels out;
  out.channels = image.channels;
  out.width = swap ? image.height : image.width;
  out.height = swap ? image.width : image.height;
  const size_t c = size_t(image.channels);
  out.bytes.resize(size_t(out.width) * out.height * c);
  for (unsigned y = 0; y < out.height; ++y)
    for (unsigned x = 0; x < out.width; ++x) {
      const auto [sx, sy] =
          storedAt(orientation, x, y, image.width, image.height);
      const uint8_t *s =
          image.bytes.data() + (size_t(sy) * image.width + sx) * c;
      std::copy(s, s + c, out.bytes.data() + (size_t(y) * out.width + x) * c);
    }
  return out;
}

Pixels FitOnPage(const Pixels &source, unsigned width, unsigned height) {
  // A landscape photograph on a portrait page (or the other way round) is
  // turned a quarter, as a photo printer's driver does.
  const bool turn = (source.width > source.height) != (width > height) &&
                    source.width != source.height && width != height;
  const Pixels image = turn ? Upright(source, 6) : source;
  const size_t c = size_t(image.channels);
  Pixels page;
  page.width = width;
  page.height = height;
  page.channels = image.channels;
  page.bytes.assign(size_t(width) * height * c, kWhite);
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0)
    return page;
  // The scale that fits: the image's width or its height fills the page.
  uint64_t fitW, fitH;
  if (uint64_t(width) * image.height <= uint64_t(height) * image.width) {
    fitW = width;
    fitH = std::max<uint64_t>(1, uint64_t(width) * image.height / image.width);
  } else {
    fitH = height;
    fitW = std::max<uint64_t>(1, uint64_t(height) * image.width / image.height);
  }
  const unsigned x0 = unsigned((width - fitW) / 2);
  const unsigned y0 = unsigned((height - fitH) / 2);
  // The image pixels that page pixel i (of n) covers: [from, to).
  auto span = [](uint64_t i, uint64_t n, uint64_t size) {
    const uint64_t from = i * size / n;
    const uint64_t to = std::max(from + 1, ((i + 1) * size + n - 1) / n);
    return std::pair<unsigned, unsigned>{unsigned(from),
                                         unsigned(std::min(to, size))};
  };
  std::vector<uint32_t> sum(c);
  for (uint64_t y = 0; y < fitH; ++y) {
    const auto [sy0, sy1] = span(y, fitH, image.height);
    uint8_t *row = page.bytes.data() + (size_t(y0 + y) * width + x0) * c;
    for (uint64_t x = 0; x < fitW; ++x) {
      const auto [sx0, sx1] = span(x, fitW, image.width);
      std::fill(sum.begin(), sum.end(), 0u);
      for (unsigned sy = sy0; sy < sy1; ++sy) {
        const uint8_t *s =
            image.bytes.data() + (size_t(sy) * image.width + sx0) * c;
        for (unsigned sx = sx0; sx < sx1; ++sx)
          for (size_t k = 0; k < c; ++k) sum[k] += *s++;
      }
      const uint32_t n = (sy1 - sy0) * (sx1 - sx0);
      for (size_t k = 0; k < c; ++k)
        row[x * c + k] = uint8_t((sum[k] + n / 2) / n);
    }
  }
  return page;
}

Pixels Luma(const Pixels &rgb) {
  if (rgb.channels != 3) return rgb;
  Pixels grey;
  grey.width = rgb.width;
  grey.height = rgb.height;
  grey.channels = 1;
  grey.bytes.resize(size_t(rgb.width) * rgb.height);
  const uint8_t *s = rgb.bytes.data();
  // Weights in 1/10000.
  for (uint8_t &g : grey.bytes) {
    g = uint8_t((2126u * s[0] + 7152u * s[1] + 722u * s[2] + 5000u) / 10000u);
    s += 3;
  }
  return grey;
}

}  // namespace tcmprint
