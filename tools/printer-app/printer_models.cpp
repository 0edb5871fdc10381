/*
 * Holds the fixed rows describing the printers, finds a row by driver name, and joins a row's
 * table name to the folder kept in the shared Paths().
 */
#include "printer_models.h"

#include <cstring>

namespace printerapp {

// main.cpp builds its driver list from rows 0 and 1 by index, so a new row needs an entry there
// too.
const std::array<PrinterModel, 2> kModels = {{
    {"tarvel_rgb", "Tarvel RGB photo printer", "Tarvel RGB Photo Printer",
     "MFG:Tarvel;MDL:RGB Photo Printer;CMD:PWGRaster;", "tarvel-rgb",
     "tarvel-photo-rgb.profiles", "rgb-device-uri", true},
    {"tarvel_cmyk", "Tarvel CMYK photo printer", "Tarvel CMYK Photo Printer",
     "MFG:Tarvel;MDL:CMYK Photo Printer;CMD:PWGRaster;", "tarvel-cmyk",
     "tarvel-photo-cmyk.profiles", "cmyk-device-uri", false},
}};

const char *const kPrinterFormat = "application/vnd.tarvel-raster";

const PrinterModel *ModelForDriver(const char *driver) {
  for (const PrinterModel &m : kModels)
    if (driver && std::strcmp(driver, m.driver) == 0) return &m;
  return nullptr;
}

AppPaths &Paths() {
  static AppPaths paths;
  return paths;
}

// Paths().tables must be set before this is called.
std::string TablePath(const PrinterModel &model) {
  return Paths().tables + "/" + model.table;
}

}  // namespace printerapp
