// What the rasteriser (cups-filters' gstoraster, which runs Ghostscript's
// cups device) makes of a job, for pdftotarvel, which runs it: the colour
// space of the pages it will render, and the Ghostscript options that make
// those pages hold the colours the matching takes them in.
//
// gstoraster hands Ghostscript an output profile only from colord, or from
// a cupsICCProfile entry for the queue's default choices; a choice of the
// job cannot name one. Without it Ghostscript renders every RGB space
// through its default RGB profile, sRGB-like, so a page asked for in Adobe
// RGB (cupsColorSpace 20) would hold sRGB values: a wide-gamut document
// squeezed into sRGB, then read as Adobe RGB. GS_OPTIONS in gstoraster's
// environment reaches the Ghostscript it starts.
#ifndef RASTERTOTARVEL_RASTERISER_H
#define RASTERTOTARVEL_RASTERISER_H

#include <cups/ppd.h>

#include <string>

namespace rastertotarvel {

// How gstoraster is to render a job: the job's options for it (a filter's
// fifth argument) and the colour space (a cups_cspace_t) of its pages.
struct RasteriserJob {
  std::string options;
  unsigned space = 0;
};

// The job `options` as gstoraster is to render it (`ppd` is marked with its
// defaults and the options, as gstoraster marks it). Its pages' space is
// the PPD's code for the marked choices (as cupsRasterInterpretPPD reads
// it), then, for a printer that takes PWG raster (`pwgRaster`:
// FINAL_CONTENT_TYPE names it), the first colour option that is not one of
// the PPD's, read as libcupsfilters' cupsRasterParseIPPOptions reads it
// (print-color-mode=monochrome is sGray, color sRGB, a keyword such as
// adobe-rgb_16 its space; an unknown one changes nothing). cupsd gives
// every job print-color-mode, color or monochrome, so PPD code that asks
// for Adobe RGB (deep colour) would be rendered in sRGB: for it the options
// also name that space as pwg-raster-document-type (adobe-rgb_8 or
// adobe-rgb_16), the option gstoraster reads first, or sgray_8 when the
// colour model or print-color-mode asks for greyscale.
RasteriserJob PlanRasteriser(ppd_file_t *ppd, const std::string &options,
                             bool pwgRaster);

// The options for Ghostscript (GS_OPTIONS) that make pages rendered in
// `space` hold its colours: for Adobe RGB, -sOutputICCProfile= the Adobe RGB
// profile the matching reads them in (SourceProfileFor); empty for the other
// spaces, whose colours Ghostscript's default profiles give. False with
// *error set when no such profile is installed, or its path cannot be one
// word of GS_OPTIONS.
bool GhostscriptOptions(unsigned space, std::string *options,
                        std::string *error);

}  // namespace rastertotarvel

#endif
