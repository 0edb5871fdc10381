// The printers of tarvel-printer-app: the demo's RGB photo printer and CMYK
// photo printer, each a PAPPL driver with a queue of its own, and where the
// application finds their profile tables and profiles.
#ifndef TARVEL_PRINTER_APP_PRINTER_MODELS_H
#define TARVEL_PRINTER_APP_PRINTER_MODELS_H

#include <array>
#include <string>

namespace printerapp {

struct PrinterModel {
  const char *driver;        // PAPPL's driver name
  const char *description;   // the driver's description
  const char *makeAndModel;  // printer-make-and-model
  const char *deviceId;      // the IEEE 1284 device ID
  const char *queue;         // the queue made at the first start
  const char *table;         // the profile table's file name
  const char *deviceOption;  // the server option naming its device URI
  bool rgb;                  // RGB printer (else CMYK)
};

extern const std::array<PrinterModel, 2> kModels;

// The model of `driver`, or null.
const PrinterModel *ModelForDriver(const char *driver);

// The printer's own page format: PWG raster in its colour space, with the
// RGB printer's printer blocks ahead of pages when asked for. Files in it
// are sent to the printer as they are.
extern const char *const kPrinterFormat;

// Where the tables and the profiles their rows name are, and where the
// server serves the profiles. Set once, before the system runs.
struct AppPaths {
  std::string tables;    // <table>.profiles files
  std::string profiles;  // the profiles a table names by relative path
  // The host and port of printer-icc-profiles' URLs: the server's own
  // (port 0: the local socket alone, no URLs).
  std::string servedHost;
  int servedPort = 0;
};
AppPaths &Paths();

// The profile table file of `model`.
std::string TablePath(const PrinterModel &model);

}  // namespace printerapp

#endif
