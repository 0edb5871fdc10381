// The printer application's callbacks into PAPPL: the driver callback that
// describes both printers, the raster callbacks of PWG and Apple raster jobs,
// the filters of JPEG, PNG, TIFF and PDF jobs, and raw files in the
// printer's own format.
#ifndef TARVEL_PRINTER_APP_PAPPL_CALLBACKS_H
#define TARVEL_PRINTER_APP_PAPPL_CALLBACKS_H

#include <pappl/pappl.h>

namespace printerapp {

// pappl_pr_driver_cb_t: the printer of `driver_name` (kModels).
bool DriverCallback(pappl_system_t *system, const char *driver_name,
                    const char *device_uri, const char *device_id,
                    pappl_pr_driver_data_t *data, ipp_t **attrs, void *cbdata);

// The printer's inks, for printer-supply (levels unknown).
void SetSupplies(pappl_printer_t *printer);

// Serves each profile that a printer's table names, for the
// printer-icc-profiles of its printers. Before the system runs.
void AddProfileResources(pappl_system_t *system);

// Raster jobs, a line at a time from PAPPL (raster_job.cpp).
bool RasterStartJob(pappl_job_t *job, pappl_pr_options_t *options,
                    pappl_device_t *device);
bool RasterStartPage(pappl_job_t *job, pappl_pr_options_t *options,
                     pappl_device_t *device, unsigned page);
bool RasterWriteLine(pappl_job_t *job, pappl_pr_options_t *options,
                     pappl_device_t *device, unsigned y,
                     const unsigned char *line);
bool RasterEndPage(pappl_job_t *job, pappl_pr_options_t *options,
                   pappl_device_t *device, unsigned page);
bool RasterEndJob(pappl_job_t *job, pappl_pr_options_t *options,
                  pappl_device_t *device);

// A file in the printer's own format, sent as it is.
bool PrintRawFile(pappl_job_t *job, pappl_pr_options_t *options,
                  pappl_device_t *device);

// pappl_mime_filter_cb_t: JPEG, PNG and TIFF matched from the profile they
// carry (image_filter.cpp); PDF rasterised by Ghostscript (pdf_filter.cpp).
bool ImageFilter(pappl_job_t *job, pappl_device_t *device, void *data);
bool PdfFilter(pappl_job_t *job, pappl_device_t *device, void *data);

// pappl_mime_cb_t: TIFF, which PAPPL does not tell from its first bytes.
const char *DetectFormat(const unsigned char *header, size_t size, void *data);

}  // namespace printerapp

#endif
