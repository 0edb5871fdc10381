// The two printers as PAPPL drivers: what each supports (media, resolutions,
// raster types, colour modes), the vendor attributes that carry the colour
// settings, and the printer's profiles as printer-icc-profiles.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "job_claim.h"
#include "pappl_callbacks.h"
#include "printer_models.h"
#include "profile_table.h"

namespace printerapp {

namespace {

// PWG media names: A4, US Letter, 4x6, 5x7 and 8x10 in, A3+ (13x19 in).
constexpr const char *kMedia[] = {
    "iso_a4_210x297mm", "na_letter_8.5x11in",    "na_index-4x6_4x6in",
    "na_5x7_5x7in",     "na_govt-letter_8x10in", "na_super-b_13x19in"};
// Must be one of kMedia and a name pwgMediaForPWG knows, because DriverCallback reads the width
// and length straight from that lookup's result.
constexpr const char *kDefaultMedia = "na_index-4x6_4x6in";
constexpr const char *kMediaTypes[] = {"photographic-glossy",
                                       "photographic-semi-gloss",
                                       "photographic-matte", "stationery"};
// print-quality draft, normal and high take the lowest, middle and highest.
constexpr int kResolutions[] = {150, 300, 600};
// Has to be one of kResolutions; DriverCallback uses it for both axes.
constexpr int kDefaultResolution = 300;
// 3 mm (in hundredths of millimetres), as 8.5 points; borderless too.
constexpr int kMargin = 300;
constexpr int kPagesPerMinute = 4;

constexpr const char *kIntents[] = {"auto",         "perceptual", "relative",
                                    "relative-bpc", "saturation", "absolute"};
constexpr const char *kToneAttributes[] = {"tarvel-brightness", "tarvel-red",
                                           "tarvel-green", "tarvel-blue",
                                           "tarvel-density"};
// Each tone attribute accepts whole numbers from -50 to 50 and defaults to 0, the middle of the
// range.
constexpr int kTonePercent = 50;
// AddProfileResources registers files under this prefix and addIccProfiles builds its URIs from
// it, so both must keep using the same one or the advertised URIs lead nowhere.
constexpr const char *kIccResource = "/tarvel/icc/";

// One row gives a vendor option together with its "-supported" and "-default" attributes, so a
// further switch is offered to clients by adding a row to kBooleans.
struct BooleanAttribute {
  const char *name;
  bool value;  // the default
};
constexpr BooleanAttribute kBooleans[] = {
    {"tarvel-precise", true},
    {"tarvel-black-point-compensation", false},
    {"tarvel-calibration", false},
};

// The profile files of a table, by the name they are served under.
std::map<std::string, std::string> tableProfiles(const PrinterModel &model) {
  // Keyed by bare file name, so a profile named by several rows of the table appears once.
  std::map<std::string, std::string> files;
  std::vector<tcmprint::ProfileEntry> rows;
  std::string error;
  // A table that cannot be read gives an empty map, and the error text is dropped: the printer is
  // still set up, with no profiles listed.
  if (!ReadProfileTable(TablePath(model), &rows, &error)) return files;
  for (const tcmprint::ProfileEntry &row : rows) {
    // A path starting with "/" is taken as it stands; any other is relative to the profiles
    // directory, so "a.icc" becomes that directory followed by "/a.icc".
    const std::string path =
        row.file[0] == '/' ? row.file : Paths().profiles + "/" + row.file;
    // emplace keeps the first path when two rows share a file name in different directories.
    files.emplace(tcmprint::FileName(path), path);
  }
  return files;
}

// Fills data->vendor and the matching printer attributes side by side. The "-default" suffix
// matters: jobOptions in job_output.cpp appends it to each vendor name to find the value for an
// option the job leaves out. There are nine names (one intent, three switches, five tones), and a
// tenth for an rgb model. The names are stored as pointers, so they must be string literals or
// otherwise outlive the driver data.
void addVendorAttributes(const PrinterModel &model,
                         pappl_pr_driver_data_t *data, ipp_t *attrs) {
  data->num_vendor = 0;
  data->vendor[data->num_vendor++] = "print-rendering-intent";
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                "print-rendering-intent-supported",
                int(sizeof kIntents / sizeof kIntents[0]), nullptr, kIntents);
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "print-rendering-intent-default", nullptr, "auto");
  for (const BooleanAttribute &b : kBooleans) {
    data->vendor[data->num_vendor++] = b.name;
    ippAddBoolean(attrs, IPP_TAG_PRINTER,
                  (std::string(b.name) + "-supported").c_str(), 1);
    ippAddBoolean(attrs, IPP_TAG_PRINTER,
                  (std::string(b.name) + "-default").c_str(), b.value);
  }
  for (const char *name : kToneAttributes) {
    data->vendor[data->num_vendor++] = name;
    ippAddRange(attrs, IPP_TAG_PRINTER,
                (std::string(name) + "-supported").c_str(), -kTonePercent,
                kTonePercent);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER,
                  (std::string(name) + "-default").c_str(), 0);
  }
  // JobOutput::Open also tests model->rgb before it turns printer blocks on, so the option is
  // offered just where it can take effect.
  if (model.rgb) {
    data->vendor[data->num_vendor++] = "tarvel-printer-block";
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "tarvel-printer-block-supported", 1);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "tarvel-printer-block-default", 0);
  }
}

// printer-icc-profiles: each profile of the printer's table, served by the
// system (AddProfileResources) on its port; none without one.
void addIccProfiles(const PrinterModel &model, ipp_t *attrs) {
  if (Paths().servedPort <= 0) return;
  ipp_attribute_t *list = nullptr;
  for (const auto &[name, path] : tableProfiles(model)) {
    char uri[1024];
    // The URI is percent-encoded here, so a space in a profile's name becomes %20, while
    // AddProfileResources registers the plain name.
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "http", nullptr,
                    Paths().servedHost.c_str(), Paths().servedPort,
                    (kIccResource + name).c_str());
    ipp_t *profile = ippNew();
    ippAddString(profile, IPP_TAG_ZERO, IPP_TAG_NAME, "profile-name", nullptr,
                 name.c_str());
    ippAddString(profile, IPP_TAG_ZERO, IPP_TAG_URI, "profile-url", nullptr,
                 uri);
    // The first profile creates the attribute and later ones are appended: with two values
    // present, ippGetCount gives 2, the index just past the last. The list goes in by address
    // because growing it can move the attribute.
    if (!list)
      list = ippAddCollection(attrs, IPP_TAG_PRINTER, "printer-icc-profiles",
                              profile);
    else
      ippSetCollection(attrs, &list, ippGetCount(list), profile);
    // Collections are reference counted, so this releases only the local reference and the
    // attribute keeps its own.
    ippDelete(profile);
  }
}

void identify(pappl_printer_t *printer, pappl_identify_actions_t,
              const char *message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                  message && *message ? message : "(no message)");
}

}  // namespace

void SetSupplies(pappl_printer_t *printer) {
  // The inks, at levels the application cannot know (it does not ask the
  // device).
  constexpr int kUnknown = -1;
  pappl_supply_t inks[4] = {};
  const struct {
    pappl_supply_color_t color;
    const char *name;
  } kInks[] = {{PAPPL_SUPPLY_COLOR_CYAN, "Cyan ink"},
               {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta ink"},
               {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow ink"},
               {PAPPL_SUPPLY_COLOR_BLACK, "Black ink"}};
  // The 4 here, the size of inks and the count passed to papplPrinterSetSupplies must all match
  // the rows of kInks.
  for (int i = 0; i < 4; ++i) {
    inks[i].color = kInks[i].color;
    std::snprintf(inks[i].description, sizeof inks[i].description, "%s",
                  kInks[i].name);
    inks[i].is_consumed = true;
    inks[i].level = kUnknown;
    inks[i].type = PAPPL_SUPPLY_TYPE_INK;
  }
  papplPrinterSetSupplies(printer, 4, inks);
}

// Walks the tables of all models, and the shared map keeps a file used by more than one of them
// from being registered twice. The tables are read when this is called, so a row added later is
// not served until it is called again.
void AddProfileResources(pappl_system_t *system) {
  std::map<std::string, std::string> served;
  for (const PrinterModel &model : kModels)
    for (const auto &[name, path] : tableProfiles(model))
      if (served.emplace(name, path).second &&
          ::access(path.c_str(), R_OK) == 0)
        papplSystemAddResourceFile(system, (kIccResource + name).c_str(),
                                   "application/vnd.iccprofile", path.c_str());
}

// Describes one printer to PAPPL. An unknown driver name returns false before data or attrs is
// touched; otherwise attrs receives a new IPP message that is handed over to the caller.
bool DriverCallback(pappl_system_t *, const char *driver_name, const char *,
                    const char *, pappl_pr_driver_data_t *data, ipp_t **attrs,
                    void *) {
  const PrinterModel *model = ModelForDriver(driver_name);
  if (!model) return false;

  data->printfile_cb = PrintRawFile;
  data->rstartjob_cb = RasterStartJob;
  data->rstartpage_cb = RasterStartPage;
  data->rwriteline_cb = RasterWriteLine;
  data->rendpage_cb = RasterEndPage;
  data->rendjob_cb = RasterEndJob;
  data->format = kPrinterFormat;
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s",
                model->makeAndModel);
  data->ppm = kPagesPerMinute;
  data->ppm_color = kPagesPerMinute;
  data->kind = PAPPL_KIND_PHOTO | PAPPL_KIND_DOCUMENT;
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR |
                          PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_COLOR;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  // Pages of the grey type arrive as CUPS_CSPACE_SW, which JobOutput::BeginPage maps to the
  // "monochrome" qualifier when it picks a profile.
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 |
                       PAPPL_PWG_RASTER_TYPE_ADOBE_RGB_8 |
                       PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 0;
  // Each value is offered for both axes, giving 150x150, 300x300 and 600x600.
  for (int r : kResolutions) {
    data->x_resolution[data->num_resolution] = r;
    data->y_resolution[data->num_resolution] = r;
    ++data->num_resolution;
  }
  data->x_default = data->y_default = kDefaultResolution;
  data->borderless = true;
  data->left_right = kMargin;
  data->bottom_top = kMargin;
  data->num_media = 0;
  for (const char *m : kMedia) data->media[data->num_media++] = m;
  data->num_type = 0;
  for (const char *t : kMediaTypes) data->type[data->num_type++] = t;
  data->num_source = 1;
  data->source[0] = "main";

  // A reference, so these lines fill data->media_default itself. It must be complete before it is
  // copied to media_ready[0], and source[0] must already be set because its name is copied too.
  pappl_media_col_t &media = data->media_default;
  std::memset(&media, 0, sizeof media);
  std::snprintf(media.size_name, sizeof media.size_name, "%s", kDefaultMedia);
  pwg_media_t *pwg = pwgMediaForPWG(kDefaultMedia);
  // PWG sizes are in hundredths of millimetres, like kMargin: 4x6 in is 10160 by 15240.
  media.size_width = pwg->width;
  media.size_length = pwg->length;
  media.left_margin = media.right_margin = kMargin;
  media.top_margin = media.bottom_margin = kMargin;
  std::snprintf(media.source, sizeof media.source, "%s", data->source[0]);
  std::snprintf(media.type, sizeof media.type, "%s", kMediaTypes[0]);
  data->media_ready[0] = media;

  data->orient_default = IPP_ORIENT_PORTRAIT;
  // Identify-Printer shows a message: in the log, for a printer that has no
  // panel.
  data->identify_cb = identify;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

  *attrs = ippNew();
  // One-sided pages only; Get-Printer-Attributes without preferred values.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "pwg-raster-document-sheet-back", nullptr, "normal");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  // Needs *attrs to exist already, and restarts data->num_vendor at 0, so any vendor option added
  // to data earlier would be lost.
  addVendorAttributes(*model, data, *attrs);
  addIccProfiles(*model, *attrs);
  return true;
}

// Sends a file already in the printer's own format to the device byte for byte; the job's options
// and colour settings play no part.
bool PrintRawFile(pappl_job_t *job, pappl_pr_options_t *,
                  pappl_device_t *device) {
  // Stays ahead of the open below: ClaimJob may end this thread, and a descriptor opened earlier
  // would then never be closed.
  ClaimJob(job);
  const char *file = JobFile(job);
  // A job cancelled before it started counts as handled and returns true; a document missing for
  // another reason returns false.
  if (!file) return papplJobIsCanceled(job);
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "cannot open the job's file");
    return false;
  }
  char buffer[65536];
  ssize_t n;
  bool ok = true;
  // A write that takes fewer bytes than were read counts as a failure and stops the copy.
  while (ok && (n = ::read(fd, buffer, sizeof buffer)) > 0)
    ok = papplDeviceWrite(device, buffer, size_t(n)) == n;
  ::close(fd);
  papplDeviceFlush(device);
  if (!ok)
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "cannot write to the printer");
  // Pages inside a raw file are not counted, so the whole file is recorded as one impression.
  papplJobSetImpressionsCompleted(job, 1);
  return ok;
}

}  // namespace printerapp
