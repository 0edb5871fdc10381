// tarvel-printer-app: a printer application (PAPPL) that serves the demo's
// RGB and CMYK photo printers over IPP, as IPP Everywhere printers, and
// colour-matches every page through TarvelColorMatch (the public header
// only). See tarvel-printer-app(1) and docs/printer-app.md.
//
//   tarvel-printer-app server -o server-port=8631 -o rgb-device-uri=URI ...
//
// PAPPL's main loop gives the sub-commands (server, add, devices, submit,
// jobs, shutdown, ...); the server's system is made here: its listeners
// (a loopback port besides the main loop's local socket), the filters, the
// two drivers and, at the first start, a queue for each.
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pappl_callbacks.h"
#include "printer_models.h"

namespace printerapp {

namespace {

constexpr const char *kName = "tarvel-printer-app";
constexpr const char *kFooter =
    "TarvelColorMatch printer application: the demo's photo printers, "
    "colour-matched page by page.";

pappl_pr_driver_t kDrivers[] = {
    {kModels[0].driver, kModels[0].description, nullptr, nullptr},
    {kModels[1].driver, kModels[1].description, nullptr, nullptr},
};

const char *option(int count, cups_option_t *options, const char *name) {
  return cupsGetOption(name, count, options);
}

// Makes `path` and its parents (0755); false when it cannot.
bool makeFolders(const std::string &path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The folder of this program, for the data installed beside it (its
// prefix's share/): the installation can be moved.
std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string s = path;
  return s.substr(0, s.rfind('/'));
}

// Where a server of this user keeps `leaf` by default: root's in the
// system's folders, anyone else's under ~/.config (as PAPPL's own servers).
std::string userPath(const char *systemFolder, const std::string &leaf) {
  if (::getuid() == 0) return std::string(systemFolder) + "/" + leaf;
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/" + leaf;
  const char *home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/" + leaf;
  return std::string(papplGetTempDir()) + "/" + leaf +
         std::to_string(::getuid());
}

pappl_loglevel_t logLevel(const char *value) {
  if (!value) return PAPPL_LOGLEVEL_WARN;
  const std::string v = value;
  return v == "debug"   ? PAPPL_LOGLEVEL_DEBUG
         : v == "info"  ? PAPPL_LOGLEVEL_INFO
         : v == "error" ? PAPPL_LOGLEVEL_ERROR
         : v == "fatal" ? PAPPL_LOGLEVEL_FATAL
                        : PAPPL_LOGLEVEL_WARN;
}

// The option `name`, a whole number from 0 to `max`, into `*value` when
// given; false, having said why, when it is something else.
bool numberOption(int count, cups_option_t *options, const char *name, long max,
                  long *value) {
  const char *given = option(count, options, name);
  if (!given) return true;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(given, &end, 10);
  if (*given == '\0' || *end != '\0' || errno != 0 || v < 0 || v > max) {
    std::fprintf(stderr, "%s: %s=%s is not a number from 0 to %ld\n", kName,
                 name, given, max);
    return false;
  }
  *value = v;
  return true;
}

// Whether `host` names this host's loopback interface only.
bool isLoopback(const std::string &host) {
  return host == "localhost" || host == "::1" || host == "[::1]" ||
         host.rfind("127.", 0) == 0;
}

std::string gStateFile;  // the save callback's, for the server's life

bool saveState(pappl_system_t *system, void *) {
  return papplSystemSaveState(system, gStateFile.c_str());
}

pappl_system_t *makeSystem(int count, cups_option_t *options, void *) {
  const std::string share = programFolder() + "/../share";
  const char *tables = option(count, options, "table-directory");
  const char *profiles = option(count, options, "profile-directory");
  Paths().tables = tables ? tables : share + "/tarvel-printer-app";
  Paths().profiles = profiles ? profiles : share + "/cups/profiles/Tarvel";

  long port = 0;
  if (!numberOption(count, options, "server-port", 65535, &port))
    return nullptr;
  long logMaxSize = -1;  // PAPPL's own (1 MiB)
  if (!numberOption(count, options, "log-max-size", LONG_MAX, &logMaxSize))
    return nullptr;
  const char *spoolOption = option(count, options, "spool-directory");
  const std::string spool =
      spoolOption ? spoolOption
                  : userPath("/var/spool", std::string(kName) + ".d");
  if (!makeFolders(spool)) {
    std::fprintf(stderr, "%s: cannot make the spool folder %s: %s\n", kName,
                 spool.c_str(), std::strerror(errno));
    return nullptr;
  }
  pappl_system_t *system = papplSystemCreate(
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
          PAPPL_SOPTIONS_NO_TLS,
      kName, int(port), "_print,_universal", spool.c_str(),
      option(count, options, "log-file"),
      logLevel(option(count, options, "log-level")), nullptr, false);
  if (!system) return nullptr;
  if (logMaxSize >= 0) papplSystemSetMaxLogSize(system, size_t(logMaxSize));
  // A loopback port only: the main loop adds its local socket itself.
  const char *host = option(count, options, "listen-hostname");
  if (port > 0 && !papplSystemAddListeners(system, host ? host : "localhost")) {
    std::fprintf(stderr, "%s: cannot listen on %s port %ld\n", kName,
                 host ? host : "localhost", port);
    papplSystemDelete(system);
    return nullptr;
  }
  // The profiles are served on the host and port it listens on.
  // (papplSystemSetHostName is not for this: PAPPL 1.3 makes its name the
  // machine's, writing /etc/hostname.)
  Paths().servedHost = host ? host : "localhost";
  Paths().servedPort = int(port);
  // DNS-SD only for a server that other hosts can reach: the local socket
  // or a loopback port advertised would send their clients nowhere (and
  // where no mDNS daemon runs PAPPL logs an error for each printer).
  const bool advertised = port > 0 && host && !isLoopback(host);
  if (!advertised) papplSystemSetDNSSDName(system, nullptr);
  papplSystemSetFooterHTML(system, kFooter);
  papplSystemSetPrinterDrivers(
      system, int(sizeof kDrivers / sizeof kDrivers[0]), kDrivers, nullptr,
      nullptr, DriverCallback, nullptr);
  for (const char *type : {"image/jpeg", "image/png", "image/tiff"})
    papplSystemAddMIMEFilter(system, type, kPrinterFormat, ImageFilter,
                             nullptr);
  papplSystemAddMIMEFilter(system, "application/pdf", kPrinterFormat, PdfFilter,
                           nullptr);
  papplSystemSetMIMECallback(system, DetectFormat, nullptr);
  AddProfileResources(system);

  // The queues of an earlier start, then those still missing: one for each
  // printer, on the device its option names, else into a folder of files.
  const char *state = option(count, options, "state-file");
  gStateFile =
      state ? state : userPath("/var/lib", std::string(kName) + ".state");
  if (::access(gStateFile.c_str(), R_OK) == 0)
    papplSystemLoadState(system, gStateFile.c_str());
  papplSystemSetSaveCallback(system, saveState, nullptr);
  for (const PrinterModel &model : kModels) {
    const std::string resource = std::string("/ipp/print/") + model.queue;
    if (papplSystemFindPrinter(system, resource.c_str(), 0, nullptr)) continue;
    std::string uri;
    if (const char *given = option(count, options, model.deviceOption)) {
      uri = given;
    } else {
      const std::string folder = spool + "/output/" + model.queue;
      makeFolders(folder);
      uri = "file://" + folder + "?ext=pwg";
    }
    pappl_printer_t *printer = papplPrinterCreate(
        system, 0, model.queue, model.driver, model.deviceId, uri.c_str());
    if (!printer) {
      std::fprintf(stderr, "%s: cannot make the printer %s\n", kName,
                   model.queue);
      papplSystemDelete(system);
      return nullptr;
    }
    SetSupplies(printer);
  }
  if (!advertised)
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t *printer, void *) {
          papplPrinterSetDNSSDName(printer, nullptr);
        },
        nullptr);
  return system;
}

void usage(void *) {
  std::printf(
      "Server options (tarvel-printer-app server -o NAME=VALUE):\n"
      "  server-port=N          also listen on this loopback port\n"
      "  listen-hostname=NAME   the port's address (localhost)\n"
      "  rgb-device-uri=URI     the RGB printer's device at the first start\n"
      "  cmyk-device-uri=URI    the CMYK printer's device at the first start\n"
      "  profile-directory=DIR  the printer profiles\n"
      "  table-directory=DIR    the profile tables\n"
      "  spool-directory=DIR    state-file=FILE\n"
      "  log-file=FILE          log-level=debug|info|warn|error|fatal\n"
      "  log-max-size=BYTES     the log's size before it is renamed FILE.O\n"
      "                         and begun anew (1048576; 0: never)\n");
}

}  // namespace

}  // namespace printerapp

int main(int argc, char **argv) {
  return papplMainloop(
      argc, argv, TARVEL_VERSION, printerapp::kFooter,
      int(sizeof printerapp::kDrivers / sizeof printerapp::kDrivers[0]),
      printerapp::kDrivers, nullptr, printerapp::DriverCallback, nullptr,
      nullptr, printerapp::makeSystem, printerapp::usage, nullptr);
}
