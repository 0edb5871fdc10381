// The differences are measured in floating point rather than through a
// colour world into a Lab profile: the 8-bit Lab encoding's steps (0.39 in
// L*, 1 in a* and b*) would blur small differences.
//
// sRGB is taken as ICC sRGB profiles and Little CMS's built-in sRGB describe
// it: the piecewise curve, then the Rec. 709 primaries with the D65 white
// adapted to the ICC D50 connection white by the Bradford transform. L*a*b*
// is relative to the white that this matrix gives for RGB 255, (0.96422, 1,
// 0.82521), the D50 white that the ICC rounds to (0.9642, 1, 0.8249), so
// that white is L* = 100, a* = b* = 0 exactly.
#include "delta_e.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace tcmatch {

namespace {

// Measures how far apart two sRGB images look, pixel by pixel, and sums the result up.
// PixelDifferences shares the rows among threads, turns each pair of pixels into Lab with
// SrgbToLab and passes them to the chosen formula. The conversion reads one table set that is
// built on first use and not changed afterwards, so the threads need no lock for it. Statistics
// then reduces the differences to a mean, a 95th percentile and a maximum, leaving out transparent
// pixels.
constexpr double kSrgbToXyzD50[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                        {0.2225045, 0.7168786, 0.0606169},
                                        {0.0139322, 0.0971045, 0.7141733}};

struct SrgbTables {
  std::array<double, 256> linear{};
  std::array<double, 3> white{};
  SrgbTables() {
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      linear[size_t(v)] =
          c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    // Each row's sum is what the matrix gives for linear RGB (1, 1, 1). Dividing by it in
    // SrgbToLab makes all three ratios 1 for white.
    for (int i = 0; i < 3; ++i)
      white[size_t(i)] =
          kSrgbToXyzD50[i][0] + kSrgbToXyzD50[i][1] + kSrgbToXyzD50[i][2];
  }
};

const SrgbTables &tables() {
  // Initialisation of a local static is thread-safe since C++11, so several workers may make the
  // first call at once.
  static const SrgbTables t;
  return t;
}

constexpr double kPi = 3.14159265358979323846;
double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }

// A hue angle in degrees, 0 to 360.
double hue(double b, double a) {
  // atan2 can return 180 degrees for a zero pair with a negative zero, so a neutral colour is
  // given hue 0 explicitly. DeltaE2000 relies on this when it adds the hues.
  if (a == 0 && b == 0) return 0;
  const double h = degrees(std::atan2(b, a));
  return h < 0 ? h + 360.0 : h;
}

// hardware_concurrency may return 0 when the count is unknown; at least 1 keeps the thread
// arithmetic in PixelDifferences from wrapping below zero.
int cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace

std::string MetricName(Metric metric) {
  return metric == Metric::kDE2000 ? "\u0394E2000" : "\u0394E76";
}

Lab SrgbToLab(const uint8_t *rgb) {
  const SrgbTables &t = tables();
  const double r = t.linear[rgb[0]], g = t.linear[rgb[1]], b = t.linear[rgb[2]];
  double f[3];
  for (int i = 0; i < 3; ++i) {
    const double v = (kSrgbToXyzD50[i][0] * r + kSrgbToXyzD50[i][1] * g +
                      kSrgbToXyzD50[i][2] * b) /
                     t.white[size_t(i)];
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    // The two branches meet at v = 216/24389: the cube root is 6/29, and the line gives (8 + 16) /
    // 116, which is the same. Near black the line avoids the cube root's steep slope.
    f[i] = v > e ? std::cbrt(v) : (k * v + 16.0) / 116.0;
  }
  return {116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
}

double DeltaE76(const Lab &x, const Lab &y) {
  return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) +
                   (x.b - y.b) * (x.b - y.b));
}

double DeltaE2000(const Lab &x, const Lab &y) {
  const double pow25to7 = 6103515625.0;  // 25^7
  const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
  const double cBar7 = std::pow((c1 + c2) / 2.0, 7.0);
  // g is 0.5 for neutral colours and falls towards 0 as the chroma grows, so a* is stretched by up
  // to 1.5 near grey and hardly at all for vivid colours.
  const double g = 0.5 * (1.0 - std::sqrt(cBar7 / (cBar7 + pow25to7)));
  const double a1 = (1.0 + g) * x.a, a2 = (1.0 + g) * y.a;
  const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
  const double hp1 = hue(x.b, a1), hp2 = hue(y.b, a2);

  const double dL = y.L - x.L;
  const double dC = cp2 - cp1;
  double dh = 0;
  // The hue difference takes the short way round: 350 to 20 degrees gives -330, then +30. If
  // either colour is neutral its hue means nothing, and dh stays 0.
  if (cp1 * cp2 != 0) {
    dh = hp2 - hp1;
    if (dh > 180)
      dh -= 360;
    else if (dh < -180)
      dh += 360;
  }
  const double dH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2.0));

  const double lBar = (x.L + y.L) / 2.0;
  const double cBar = (cp1 + cp2) / 2.0;
  // The mean hue must lie on the short arc too: 350 and 20 sum to 370 and give 5, not 185. With a
  // neutral colour the plain sum stays, which is the other colour's hue because the neutral one
  // counts as 0.
  double hBar = hp1 + hp2;
  if (cp1 * cp2 != 0) {
    if (std::fabs(hp1 - hp2) <= 180)
      hBar = (hp1 + hp2) / 2.0;
    else if (hp1 + hp2 < 360)
      hBar = (hp1 + hp2 + 360) / 2.0;
    else
      hBar = (hp1 + hp2 - 360) / 2.0;
  }
  const double t = 1.0 - 0.17 * std::cos(radians(hBar - 30)) +
                   0.24 * std::cos(radians(2 * hBar)) +
                   0.32 * std::cos(radians(3 * hBar + 6)) -
                   0.20 * std::cos(radians(4 * hBar - 63));
  const double dTheta = 30.0 * std::exp(-std::pow((hBar - 275.0) / 25.0, 2.0));
  const double cBar7p = std::pow(cBar, 7.0);
  const double rC = 2.0 * std::sqrt(cBar7p / (cBar7p + pow25to7));
  const double l50 = (lBar - 50) * (lBar - 50);
  const double sL = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
  const double sC = 1.0 + 0.045 * cBar;
  const double sH = 1.0 + 0.015 * cBar * t;
  const double rT = -std::sin(radians(2 * dTheta)) * rC;
  const double l = dL / sL, c = dC / sC, h = dH / sH;
  return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

std::vector<float> PixelDifferences(const Image &a, const Image &b,
                                    Metric metric) {
  std::vector<float> out(size_t(a.width) * size_t(a.height));
  std::atomic<int> nextRow{0};
  auto work = [&] {
    // The atomic counter gives each row to exactly one thread, and each row has its own stretch of
    // `out`, so the writes need no lock.
    for (int y = nextRow++; y < a.height; y = nextRow++) {
      const uint8_t *p = a.row(y), *q = b.row(y);
      float *d = out.data() + size_t(y) * size_t(a.width);
      for (int x = 0; x < a.width; ++x, p += 3, q += 3) {
        const Lab u = SrgbToLab(p), v = SrgbToLab(q);
        d[x] = float(metric == Metric::kDE2000 ? DeltaE2000(u, v)
                                               : DeltaE76(u, v));
      }
    }
  };
  std::vector<std::thread> threads(
      std::min(size_t(cores()), size_t(std::max(a.height, 1))) - 1);
  for (std::thread &t : threads) t = std::thread(work);
  work();
  // The workers hold references to `out`, `nextRow` and the images, so all of them must finish
  // before the return.
  for (std::thread &t : threads) t.join();
  return out;
}

DeltaEStats Statistics(std::vector<float> values,
                       const std::vector<uint8_t> &alpha) {
  // Kept values move to the front in place; `kept` never passes k, so no unread value is
  // overwritten. A non-empty `alpha` needs an entry for each value.
  if (!alpha.empty()) {
    size_t kept = 0;
    for (size_t k = 0; k < values.size(); ++k)
      if (alpha[k] != 0) values[kept++] = values[k];
    values.resize(kept);
  }
  DeltaEStats s;
  s.pixels = values.size();
  // Without this return the mean would divide by zero and the rank would wrap; the result keeps
  // its zeros and `pixels` = 0.
  if (values.empty()) return s;
  double sum = 0;
  for (float v : values) sum += v;
  s.mean = sum / double(values.size());
  s.worst = *std::max_element(values.begin(), values.end());
  // For 30 values, 0.95 * 30 = 28.5 rounds up to 29, so index 28 is the 29th smallest. A single
  // value gives index 0.
  const size_t rank =
      size_t(std::ceil(0.95 * double(values.size()))) - 1;  // 0-based
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(rank),
                   values.end());
  s.p95 = values[rank];
  return s;
}

}  // namespace tcmatch
