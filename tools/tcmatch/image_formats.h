// The per-format readers and writers behind ReadImage and WriteImage.
#ifndef TCMATCH_IMAGE_FORMATS_H
#define TCMATCH_IMAGE_FORMATS_H

#include <cstdio>
#include <string>

#include "image.h"

namespace tcmatch {

// Readers take the open file (positioned at its start) and name `path` in
// their messages.
Status ReadPng(const std::string &path, FILE *file, Image *image);
Status ReadJpeg(const std::string &path, FILE *file, Image *image);
Status ReadTiff(const std::string &path, Image *image);

// Writers write the whole of `temp`; `target` names the output in messages.
Status WritePng(const std::string &target, const std::string &temp,
                const Image &image);
Status WriteJpeg(const std::string &target, const std::string &temp,
                 const Image &image, int quality);
Status WriteTiff(const std::string &target, const std::string &temp,
                 const Image &image, int compression);

}  // namespace tcmatch

#endif
