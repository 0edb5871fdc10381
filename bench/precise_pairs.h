// The pairs of the matrix/TRC precise worlds and the table pairs, at
// intents 0, 1 and 3 with and without black point compensation, for
// precise_bench.cpp: each configuration's colour difference (every 8-bit
// RGB input, or a sample in the sweep) for our precise world, Little CMS's
// 8-bit transform and, where the benchmark was built with skcms
// (TCM_SKCMS_DIR) and the configuration is one skcms makes (RGB to RGB,
// intents 0 and 1 without compensation: skcms knows neither absolute
// colorimetric nor compensation), skcms; the goals each configuration meets;
// matching and creation speed beside Little CMS and skcms.
//
// Only for precise_bench.cpp, which includes it inside its own namespace
// after its helpers (Stats, statsOf, LabView, parallelFor, createWorld,
// matchAll) and the headers it needs (Little CMS, dirent.h, skcms.h).
#ifndef TCM_BENCH_PRECISE_PAIRS_H
#define TCM_BENCH_PRECISE_PAIRS_H

namespace pairs {

struct Config {
  std::string name;
  std::string source, destination;
  int in, out, intent;
  bool bpc;
};

struct Row {
  Stats precise, lcms8, skcms;
  uint32_t kernel = 0;  // the precise world's interleaved kernel code
};

inline std::vector<uint8_t> fileBytes(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

#if defined(TCM_HAVE_SKCMS)
// Both profiles parsed, the destination made usable as one; the buffers
// the profiles point into stay with them.
struct SkcmsPair {
  std::vector<uint8_t> sourceBytes, destinationBytes;
  skcms_ICCProfile source{}, destination{};
  bool ok = false;
  SkcmsPair(const std::string &s, const std::string &d)
      : sourceBytes(fileBytes(s)), destinationBytes(fileBytes(d)) {
    ok = skcms_Parse(sourceBytes.data(), sourceBytes.size(), &source) &&
         skcms_Parse(destinationBytes.data(), destinationBytes.size(),
                     &destination) &&
         skcms_MakeUsableAsDestination(&destination);
  }
  bool run(const uint8_t *in, uint8_t *out, size_t n) const {
    return skcms_Transform(
        in, skcms_PixelFormat_RGB_888, skcms_AlphaFormat_Opaque, &source, out,
        skcms_PixelFormat_RGB_888, skcms_AlphaFormat_Opaque, &destination, n);
  }
};
#endif

inline bool skcmsTakes(const Config &c) {
#if defined(TCM_HAVE_SKCMS)
  return c.in == 3 && c.out == 3 && !c.bpc && c.intent != 3;
#else
  (void)c;
  return false;
#endif
}

// The world's interleaved kernel code, through a locked block: only to
// name the form a pair took.
inline uint32_t kernelOf(ColorWorldHandle world) {
  const ColorWorld *w = static_cast<const ColorWorld *>(LockBlock(world));
  const uint32_t code = w ? w->pixelKernel : 0;
  UnlockBlock(world);
  return code;
}

inline Row measure(const Config &c, const std::vector<uint8_t> &px) {
  Row row;
  cmsHPROFILE src = cmsOpenProfileFromFile(c.source.c_str(), "r");
  cmsHPROFILE dst = cmsOpenProfileFromFile(c.destination.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  if (!src || !dst || !lab) {
    if (src) cmsCloseProfile(src);
    if (dst) cmsCloseProfile(dst);
    if (lab) cmsCloseProfile(lab);
    return row;
  }
  const cmsUInt32Number bpc = c.bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
  const int in = c.in, out = c.out;
  cmsHTRANSFORM reference =
      cmsCreateTransform(src, doubleFormat(in), dst, doubleFormat(out),
                         cmsUInt32Number(c.intent), cmsFLAGS_NOOPTIMIZE | bpc);
  cmsHTRANSFORM lcms8 =
      cmsCreateTransform(src, byteFormat(in), dst, byteFormat(out),
                         cmsUInt32Number(c.intent), bpc);
  LabView view{
      cmsCreateTransform(dst, doubleFormat(out), lab, TYPE_Lab_DBL,
                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE),
      out};
  const size_t n = px.size() / size_t(in);
  if (reference && lcms8 && view.toLab) {
    const std::vector<double> refLab = referenceLab(reference, view, px, in);
    auto deltaE = [&](const std::vector<uint8_t> &results) {
      return deltaEStats(view, refLab, results);
    };
    const uint32_t flags = SDKCM_WORLD_PRECISE |
                           (c.bpc ? SDKCM_WORLD_BLACK_POINT_COMPENSATION : 0u);
    ColorWorldHandle w = createWorld(c.source, c.destination, c.intent, flags);
    if (w) {
      row.precise = deltaE(matchAll(w, px.data(), n, in, out));
      row.kernel = kernelOf(w);
    }
    SDKCMDisposeColorWorld(w);
    std::vector<uint8_t> results(n * size_t(out));
    parallelFor(n, [&](size_t b, size_t e) {
      std::vector<uint8_t> a((e - b) * size_t(in)), r((e - b) * size_t(out));
      for (size_t i = 0; i < a.size(); ++i)
        a[i] = lcmsByte(px[b * size_t(in) + i], in);
      cmsDoTransform(lcms8, a.data(), r.data(), cmsUInt32Number(e - b));
      for (size_t i = 0; i < r.size(); ++i)
        results[b * size_t(out) + i] = ourByte(r[i], out);
    });
    row.lcms8 = deltaE(results);
#if defined(TCM_HAVE_SKCMS)
    if (skcmsTakes(c)) {
      const SkcmsPair sk(c.source, c.destination);
      if (sk.ok && sk.run(px.data(), results.data(), n))
        row.skcms = deltaE(results);
    }
#endif
  }
  if (view.toLab) cmsDeleteTransform(view.toLab);
  if (lcms8) cmsDeleteTransform(lcms8);
  if (reference) cmsDeleteTransform(reference);
  cmsCloseProfile(lab);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  return row;
}

// The quality goals against Little CMS 8-bit: mean and p99 at most its,
// worst at most max(3, its worst).
struct Goals {
  bool mean, p99, worst;
  bool all() const { return mean && p99 && worst; }
};
inline Goals goalsOf(const Row &r) {
  // Equal to the printed digits counts as equal.
  constexpr double kPrinted = 5e-4;
  return {r.precise.mean <= r.lcms8.mean + kPrinted,
          r.precise.p99 <= r.lcms8.p99 + kPrinted,
          r.precise.worst <= std::max(3.0, r.lcms8.worst) + kPrinted};
}

inline const char *formOf(uint32_t kernel) {
  switch (kernel) {
    case kMatchPixel3To3PreciseMatrix:
      return "matrix";
    case kMatchPixel3To3PreciseChannels:
      return "channels";
    case kMatchPixel3To3PreciseCopy:
      return "copy";
    default:
      return "grid";
  }
}

inline void printRow(const Config &c, const Row &r) {
  std::printf("%-44s %d %-3s %-8s", c.name.c_str(), c.intent,
              c.bpc ? "bpc" : "", formOf(r.kernel));
  printStats(r.precise);
  printStats(r.lcms8);
  printStats(r.skcms);
  const Goals g = goalsOf(r);
  std::printf(" | %s%s%s\n", g.mean ? "" : " mean", g.p99 ? "" : " p99",
              g.worst ? "" : " worst");
  std::fflush(stdout);
}

inline void printHeader() {
  std::printf("%-44s %-1s %-3s %-8s | %-27s | %-27s | %-27s | missed\n", "pair",
              "i", "", "form", "precise: mean p95 p99 max",
              "lcms 8-bit: mean p95 p99 max", "skcms: mean p95 p99 max");
}

// Every configuration of a pair: intents 0, 1 and 3, with and without
// compensation (none at 3).
inline std::vector<Config> configsOf(const std::string &name,
                                     const std::string &s, const std::string &d,
                                     int in, int out) {
  std::vector<Config> configs;
  for (int intent : {0, 1, 3})
    for (bool bpc : {false, true})
      if (!(bpc && intent == 3))
        configs.push_back({name, s, d, in, out, intent, bpc});
  return configs;
}

// A profile's device channels for a world (3 RGB, 4 CMYK), 0 for others.
inline int channelsOf(const std::string &path) {
  cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
  if (!h) return 0;
  const cmsColorSpaceSignature space = cmsGetColorSpace(h);
  const cmsProfileClassSignature cls = cmsGetDeviceClass(h);
  cmsCloseProfile(h);
  if (cls == cmsSigLinkClass || cls == cmsSigAbstractClass ||
      cls == cmsSigNamedColorClass)
    return 0;
  if (space == cmsSigRgbData) return 3;
  if (space == cmsSigCmykData) return 4;
  return 0;
}

inline std::string baseName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The ICC files below `dir`, folders included, sorted.
inline void listProfiles(const std::string &dir,
                         std::vector<std::string> *out) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string path = dir + "/" + name;
    std::string lower = name;
    for (char &ch : lower)
      ch = char(std::tolower(static_cast<unsigned char>(ch)));
    const bool icc =
        lower.size() > 4 && (lower.rfind(".icc") == lower.size() - 4 ||
                             lower.rfind(".icm") == lower.size() - 4);
    if (icc)
      out->push_back(path);
    else
      listProfiles(path, out);
  }
}

// Version 4 matrix/TRC profiles with parametric curves, written by Little
// CMS: Rec. 2020's primaries with its curve (type 4), ProPhoto's with a
// gamma 1.8 (type 0), and linear sRGB primaries (a gamma of 1).
inline std::vector<std::string> writeParametricProfiles(
    const std::string &dir) {
  struct Written {
    const char *name;
    cmsCIExyYTRIPLE primaries;
    int type;
    double params[5];
  };
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const Written profiles[] = {
      {"v4-rec2020-para.icc",
       {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}},
       4,
       {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}},
      {"v4-prophoto-gamma18.icc",
       {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
       1,
       {1.8, 0, 0, 0, 0}},
      {"v4-srgb-linear.icc",
       {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}},
       1,
       {1.0, 0, 0, 0, 0}},
  };
  std::vector<std::string> paths;
  for (const Written &s : profiles) {
    cmsToneCurve *curve =
        cmsBuildParametricToneCurve(nullptr, s.type, s.params);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&d65, &s.primaries, curves);
    const std::string path = dir + "/" + s.name;
    if (h) {
      cmsSetProfileVersion(h, 4.3);
      if (cmsSaveProfileToFile(h, path.c_str())) paths.push_back(path);
      cmsCloseProfile(h);
    }
    cmsFreeToneCurve(curve);
  }
  return paths;
}

}  // namespace pairs

#endif  // TCM_BENCH_PRECISE_PAIRS_H
