#include "rasteriser.h"

#include <cups/raster.h>
#include <strings.h>

#include <cctype>
#include <cstring>

#include "print_job.h"

namespace rastertotarvel {

namespace {

// The options cupsRasterParseIPPOptions reads the colour space from, in the
// order it looks for them; the first one given that is not a PPD option
// decides.
constexpr const char *kColorOptions[] = {"pwg-raster-document-type",
                                         "PwgRasterDocumentType",
                                         "print-color-mode",
                                         "PrintColorMode",
                                         "color-space",
                                         "ColorSpace",
                                         "color-model",
                                         "ColorModel"};

// Its keywords: a whole word, or a prefix (followed by the bits per colour,
// "adobe-rgb_16"), and the space each names, in the order it tries them.
struct SpaceKeyword {
  const char *word;
  bool prefix;
  unsigned space;
};
constexpr SpaceKeyword kSpaceKeywords[] = {
    {"AdobeRgb", true, CUPS_CSPACE_ADOBERGB},
    {"adobe-rgb", true, CUPS_CSPACE_ADOBERGB},
    {"auto-monochrome", false, CUPS_CSPACE_SW},
    {"bi-level", false, CUPS_CSPACE_K},
    {"process-bi-level", false, CUPS_CSPACE_K},
    {"Black", true, CUPS_CSPACE_K},
    {"process-monochrome", false, CUPS_CSPACE_SW},
    {"Monochrome", true, CUPS_CSPACE_SW},
    {"Mono", true, CUPS_CSPACE_SW},
    {"color", false, CUPS_CSPACE_SRGB},
    {"Cmyk", true, CUPS_CSPACE_CMYK},
    {"Cmy", true, CUPS_CSPACE_CMY},
    {"Sgray", true, CUPS_CSPACE_SW},
    {"Gray", true, CUPS_CSPACE_SW},
    {"Srgb", true, CUPS_CSPACE_SRGB},
    {"Rgbw", true, CUPS_CSPACE_RGBW},
    {"Rgb", true, CUPS_CSPACE_RGB},
};

// "DeviceN_..." or "DeviceN-..." with N colours is the space DEVICEN.
constexpr unsigned kDeviceSpaceBase = CUPS_CSPACE_DEVICE1 - 1;

// The space `value` names, or `keep` for a value that names none.
unsigned spaceOfKeyword(const char *value, unsigned keep) {
  if (strncasecmp(value, "Device", 6) == 0) {
    const char *p = value + 6;
    unsigned colours = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && colours < 100)
      colours = colours * 10 + unsigned(*p++ - '0');
    return colours > 0 && (*p == '_' || *p == '-') ? kDeviceSpaceBase + colours
                                                   : keep;
  }
  for (const SpaceKeyword &k : kSpaceKeywords) {
    const size_t n = std::strlen(k.word);
    if (k.prefix ? strncasecmp(value, k.word, n) == 0
                 : strcasecmp(value, k.word) == 0)
      return k.space;
  }
  return keep;
}

bool oneWord(const std::string &path) {
  for (char c : path)
    if (std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

RasteriserJob PlanRasteriser(ppd_file_t *ppd, const std::string &options,
                             bool pwgRaster) {
  cups_option_t *parsed = nullptr;
  const int count = cupsParseOptions(options.c_str(), 0, &parsed);
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, count, parsed);
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  cupsRasterInterpretPPD(&h, ppd, count, parsed, nullptr);
  // The job's own colour option, when the PPD does not define it.
  unsigned asked = h.cupsColorSpace;
  if (pwgRaster)
    for (const char *name : kColorOptions) {
      const char *value = cupsGetOption(name, count, parsed);
      if (!value || ppdFindOption(ppd, name)) continue;
      asked = spaceOfKeyword(value, asked);
      break;
    }
  RasteriserJob job{options, asked};
  if (h.cupsColorSpace == CUPS_CSPACE_ADOBERGB) {
    // Deep colour: its code comes after the colour model's, so a greyscale
    // job (the colour model, or print-color-mode, says so) is named sGray
    // here, the rasteriser's 8-bit grey; any other job is named Adobe RGB
    // at the PPD's bits, which it renders instead of the sRGB that cupsd's
    // print-color-mode=color asks for. A later option of the same name
    // replaces an earlier one.
    const ppd_choice_t *model = ppdFindMarkedChoice(ppd, "ColorModel");
    const bool grey =
        asked == CUPS_CSPACE_SW || asked == CUPS_CSPACE_K ||
        (model && spaceOfKeyword(model->choice, 0) == CUPS_CSPACE_SW);
    job.space = grey ? CUPS_CSPACE_SW : CUPS_CSPACE_ADOBERGB;
    if (pwgRaster)
      job.options += grey ? std::string(" pwg-raster-document-type=sgray_8")
                          : " pwg-raster-document-type=adobe-rgb_" +
                                std::to_string(h.cupsBitsPerColor);
  }
  cupsFreeOptions(count, parsed);
  return job;
}

bool GhostscriptOptions(unsigned space, std::string *options,
                        std::string *error) {
  options->clear();
  if (space != CUPS_CSPACE_ADOBERGB) return true;
  const std::string profile = SourceProfileFor(space, JobSettings{});
  if (profile.empty()) {
    *error = "no Adobe RGB profile is installed for Ghostscript to render into";
    return false;
  }
  if (!oneWord(profile)) {
    *error = FileName(profile) +
             ": a folder with spaces cannot be handed to Ghostscript";
    return false;
  }
  *options = "-sOutputICCProfile=" + profile;
  return true;
}

}  // namespace rastertotarvel
