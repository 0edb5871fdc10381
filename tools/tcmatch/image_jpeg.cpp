// JPEG through libjpeg-turbo: gray, RGB (YCbCr) and CMYK (CMYK or YCCK; written
// as YCCK). The embedded profile travels in APP2 chunks, EXIF and XMP in
// APP1, the resolution in the JFIF header (or in EXIF). Adobe's CMYK JPEGs
// (those with an APP14 "Adobe" marker, which libjpeg writes for every CMYK
// file) store 255 - ink; this reader and writer keep that convention, so ink
// amounts in the Image are the same as TIFF's.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "image_formats.h"
#include "profile_bytes.h"
#include "progress.h"
#include "words.h"

namespace tcmatch {

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  bool truncated = false;  // the data ended before the image did
  bool sawEnd = false;     // libjpeg reached the end of the file
  // libjpeg's warnings about the data: how many, the first in its words,
  // and whether all of them leave the picture whole (a missing end marker,
  // stray bytes between the data and a marker).
  int warnings = 0;
  std::string firstWarning;
  bool pictureWhole = true;
};

void onError(j_common_ptr info) {
  auto *e = reinterpret_cast<JpegError *>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr) {}

constexpr int kEndOfImageMarker = 0xD9;

// libjpeg only warns about damaged data and decodes on: a corrupt stretch
// (bad Huffman codes, stray bytes, a short restart interval) comes out
// smeared, and data that end before the image does come out grey. The
// first is a picture with a flaw, converted with a warning, as ImageMagick
// and vips do; the second is not the picture, and the read stops where the
// entropy decoder runs into the end of the image (a header that lies about
// the size would otherwise cost the whole claimed image). A file that only
// lacks its end marker (libjpeg: "Premature end of JPEG file", with every
// scan complete) is the whole picture.
void onEmit(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  auto *e = reinterpret_cast<JpegError *>(info->err);
  const int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF) e->sawEnd = true;
  if (code == JWRN_HIT_MARKER &&
      reinterpret_cast<j_decompress_ptr>(info)->unread_marker ==
          kEndOfImageMarker) {
    e->truncated = true;
    std::longjmp(e->jump, 1);
  }
  if (code != JWRN_JPEG_EOF && code != JWRN_EXTRANEOUS_DATA)
    e->pictureWhole = false;
  if (e->warnings++ == 0) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    e->firstWarning = text;
  }
}

// Whether a progressive image's scans brought every coefficient to its full
// precision (libjpeg's coef_bits are -1 for one never sent, 0 when done):
// a file cut between two scans holds a picture that is still coarse.
bool progressionComplete(const jpeg_decompress_struct &info) {
  if (!info.progressive_mode || !info.coef_bits) return true;
  for (int c = 0; c < info.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (info.coef_bits[c][k] != 0) return false;
  return true;
}

constexpr char kExifPrefix[] = "Exif\0";  // and a second NUL: 6 bytes
constexpr size_t kExifPrefixBytes = 6;
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";  // and a NUL
constexpr size_t kXmpPrefixBytes = sizeof kXmpPrefix;
constexpr char kPhotoshopPrefix[] = "Photoshop 3.0";  // and a NUL
constexpr size_t kPhotoshopPrefixBytes = sizeof kPhotoshopPrefix;
constexpr size_t kMaxMarkerBytes = 65533;
// libjpeg's own working memory (coefficient buffers of progressive files,
// 2 bytes a sample) is held to what the largest allowed image needs, at
// least this.
constexpr long kMinJpegMemory = 256L << 20;

constexpr char kIccPrefix[] = "ICC_PROFILE";  // and a NUL: 12 bytes
constexpr size_t kIccPrefixBytes = sizeof kIccPrefix;
constexpr size_t kIccChunkHeaderBytes = kIccPrefixBytes + 2;  // number, count
constexpr size_t kMaxIccChunkData = kMaxMarkerBytes - kIccChunkHeaderBytes;

void readMetadata(jpeg_decompress_struct *info, Metadata *m) {
  std::vector<uint8_t> photoshop;
  for (jpeg_saved_marker_ptr k = info->marker_list; k; k = k->next) {
    if (k->marker == JPEG_APP0 + 13) {
      // Photoshop's resources, continued over several segments when long.
      if (k->data_length > kPhotoshopPrefixBytes &&
          std::memcmp(k->data, kPhotoshopPrefix, kPhotoshopPrefixBytes) == 0)
        photoshop.insert(photoshop.end(), k->data + kPhotoshopPrefixBytes,
                         k->data + k->data_length);
      continue;
    }
    if (k->marker != JPEG_APP0 + 1) continue;
    if (k->data_length > kExifPrefixBytes && m->exif.empty() &&
        std::memcmp(k->data, kExifPrefix, kExifPrefixBytes) == 0)
      m->exif.assign(k->data + kExifPrefixBytes, k->data + k->data_length);
    else if (k->data_length > kXmpPrefixBytes && m->xmp.empty() &&
             std::memcmp(k->data, kXmpPrefix, kXmpPrefixBytes) == 0)
      m->xmp.assign(k->data + kXmpPrefixBytes, k->data + k->data_length);
  }
  m->iptc = IptcOfPhotoshop(photoshop);
  if (info->saw_JFIF_marker && info->X_density > 0 && info->Y_density > 0 &&
      info->density_unit >= 1 && info->density_unit <= 2) {
    m->xResolution = info->X_density;
    m->yResolution = info->Y_density;
    m->unit = info->density_unit == 1 ? ResolutionUnit::Inch
                                      : ResolutionUnit::Centimetre;
  } else {
    ExifResolution(m->exif, m);
  }
  m->orientation = ExifOrientation(m->exif);
  m->tiffText = ExifText(m->exif);
}

struct IccChunk {
  int number = 0;  // 1 to count, as written
  int count = 0;
  const uint8_t *data = nullptr;
  size_t bytes = 0;
};

std::vector<uint8_t> joined(const std::vector<IccChunk> &chunks) {
  std::vector<uint8_t> bytes;
  for (const IccChunk &c : chunks)
    bytes.insert(bytes.end(), c.data, c.data + c.bytes);
  return bytes;
}

// A whole profile of exactly the length its header gives.
bool wholeProfile(const std::vector<uint8_t> &bytes) {
  return ProfileDamage(bytes).empty() &&
         ReadBE32(bytes.data() + kIccSizeOffset) == bytes.size();
}

std::string numbering(const std::vector<IccChunk> &chunks) {
  std::string text;
  for (const IccChunk &c : chunks)
    text += (text.empty() ? "" : ", ") + std::to_string(c.number);
  return text + " of " + std::to_string(chunks.front().count);
}

// The embedded profile from its APP2 "ICC_PROFILE" chunks. Chunks numbered
// 1 to N of N are joined in their order. Others (numbered from 0, twice the
// same number, a count that is not the number of chunks) are joined in the
// file's order or their numbers' when that gives a profile of the length
// its header says, with a warning; otherwise there is no profile and
// `image->iccProblem` says why.
void readIccProfile(jpeg_decompress_struct *info, const std::string &label,
                    Image *image) {
  std::vector<IccChunk> chunks;
  for (jpeg_saved_marker_ptr k = info->marker_list; k; k = k->next)
    if (k->marker == JPEG_APP0 + 2 && k->data_length >= kIccChunkHeaderBytes &&
        std::memcmp(k->data, kIccPrefix, kIccPrefixBytes) == 0)
      chunks.push_back({k->data[kIccPrefixBytes], k->data[kIccPrefixBytes + 1],
                        k->data + kIccChunkHeaderBytes,
                        k->data_length - kIccChunkHeaderBytes});
  if (chunks.empty()) return;
  const size_t n = chunks.size();
  std::vector<bool> seen(n + 1, false);
  bool inOrder = true;
  for (const IccChunk &c : chunks) {
    if (c.count != int(n) || c.number < 1 || c.number > int(n) ||
        seen[size_t(c.number)])
      inOrder = false;
    else
      seen[size_t(c.number)] = true;
  }
  std::vector<IccChunk> byNumber = chunks;
  std::stable_sort(
      byNumber.begin(), byNumber.end(),
      [](const IccChunk &a, const IccChunk &b) { return a.number < b.number; });
  if (inOrder) {
    image->iccProfile = joined(byNumber);
    return;
  }
  for (const auto &[order, name] :
       {std::pair<const std::vector<IccChunk> *, const char *>{&chunks,
                                                               "the file's"},
        {&byNumber, "their numbers'"}}) {
    std::vector<uint8_t> bytes = joined(*order);
    if (!wholeProfile(bytes)) continue;
    image->iccProfile = std::move(bytes);
    image->warnings.push_back(label + ": its " + CountOf(n, "ICC chunk") +
                              " are numbered " + numbering(chunks) +
                              "; the embedded profile was put together in " +
                              name + " order");
    return;
  }
  image->iccProblem = "its " + CountOf(n, "ICC chunk") + ", numbered " +
                      numbering(chunks) +
                      ", do not make a whole profile in any order";
}

struct JpegRead {
  jpeg_decompress_struct info;
  JpegError error;
  std::vector<uint8_t> row;
  int precision = 8;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  int components = 0;
  Status refused;  // over the size limit, or no memory for the pixels
};

// 0 read, 1 libjpeg error, 2 not 8-bit, 3 a colour space not handled, 4
// refused (the size).
int readJpeg(FILE *file, const ReadOptions &options, const std::string &label,
             JpegRead *r, Image *image) {
  if (setjmp(r->error.jump)) return 1;
  jpeg_create_decompress(&r->info);
  r->info.mem->max_memory_to_use = long(std::min<uint64_t>(
      LONG_MAX / 4,
      std::max<uint64_t>(uint64_t(kMinJpegMemory), 2 * options.maxPixels)));
  jpeg_stdio_src(&r->info, file);
  jpeg_save_markers(&r->info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&r->info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&r->info, JPEG_APP0 + 13, 0xFFFF);
  jpeg_read_header(&r->info, TRUE);
  r->precision = r->info.data_precision;
  r->space = r->info.jpeg_color_space;
  r->components = r->info.num_components;
  // Only pixels cost memory: a header alone is read whatever it claims.
  if (options.pixels)
    r->refused = CheckPixelCount(label, r->info.image_width,
                                 r->info.image_height, 0, options.maxPixels);
  if (!r->refused.ok()) return 4;
  if (r->precision != 8) return 2;
  readMetadata(&r->info, &image->metadata);
  readIccProfile(&r->info, label, image);
  switch (r->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      r->info.out_color_space = JCS_GRAYSCALE;
      image->space = ColorSpace::Gray;
      image->channels = 1;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      r->info.out_color_space = JCS_RGB;
      image->space = ColorSpace::RGB;
      image->channels = 3;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      r->info.out_color_space = JCS_CMYK;
      image->space = ColorSpace::CMYK;
      image->channels = 4;
      break;
    default:
      return 3;
  }
  if (!options.pixels) {
    image->width = int(r->info.image_width);
    image->height = int(r->info.image_height);
    return 0;
  }
  jpeg_start_decompress(&r->info);
  // A progressive file is read whole here: all its scans are in.
  if (r->error.sawEnd && !progressionComplete(r->info)) {
    r->error.truncated = true;
    return 1;
  }
  image->width = int(r->info.output_width);
  image->height = int(r->info.output_height);
  image->rowBytes = size_t(image->width) * size_t(image->channels);
  // Reserved, and filled row by row: a file that claims more rows than it
  // holds fails at its end without the memory of the claim being touched.
  try {
    image->pixels.reserve(image->rowBytes * size_t(image->height));
  } catch (const std::bad_alloc &) {
    r->refused =
        Status::Fail(label + ": no memory for " + std::to_string(image->width) +
                     " x " + std::to_string(image->height) + " pixels");
    return 4;
  }
  if (options.progress)
    options.progress->AddWork(kStagesPerRow * long(image->height));
  while (r->info.output_scanline < r->info.output_height) {
    image->pixels.resize(image->rowBytes * (r->info.output_scanline + 1));
    JSAMPROW row = image->row(int(r->info.output_scanline));
    jpeg_read_scanlines(&r->info, &row, 1);
    if (options.progress) options.progress->Advance(1);
  }
  const bool inverted =
      image->space == ColorSpace::CMYK && r->info.saw_Adobe_marker;
  // coef_bits lives in libjpeg's image pool, which finishing frees.
  const bool coarse = r->error.sawEnd && !progressionComplete(r->info);
  jpeg_finish_decompress(&r->info);
  if (coarse) {
    r->error.truncated = true;
    return 1;
  }
  if (inverted)
    for (uint8_t &v : image->pixels) v = uint8_t(255 - v);
  return 0;
}

struct JpegWrite {
  jpeg_compress_struct info;
  JpegError error;
  std::vector<uint8_t> row;
};

// One APP1 segment, or nothing for data too long for one (EXIF and XMP
// have no way to go on in another).
void writeMarker(jpeg_compress_struct *info, const char *prefix,
                 size_t prefixBytes, const std::vector<uint8_t> &data) {
  if (data.empty() || data.size() > kMaxMarkerBytes - prefixBytes) return;
  std::vector<uint8_t> marker(prefix, prefix + prefixBytes);
  marker.insert(marker.end(), data.begin(), data.end());
  jpeg_write_marker(info, JPEG_APP0 + 1, marker.data(),
                    unsigned(marker.size()));
}

// The IPTC records as Photoshop's resources in APP13, in as many segments
// as they need, each starting with Photoshop's name (as Photoshop and
// exiftool continue them).
void writeIptc(jpeg_compress_struct *info, const std::vector<uint8_t> &iptc) {
  if (iptc.empty()) return;
  const std::vector<uint8_t> resources = PhotoshopOfIptc(iptc);
  const size_t room = kMaxMarkerBytes - kPhotoshopPrefixBytes;
  for (size_t at = 0; at < resources.size(); at += room) {
    const size_t n = std::min(room, resources.size() - at);
    std::vector<uint8_t> marker(kPhotoshopPrefix,
                                kPhotoshopPrefix + kPhotoshopPrefixBytes);
    marker.insert(marker.end(), resources.begin() + long(at),
                  resources.begin() + long(at + n));
    jpeg_write_marker(info, JPEG_APP0 + 13, marker.data(),
                      unsigned(marker.size()));
  }
}

int writeJpeg(FILE *file, JpegWrite *w, const Image &image,
              const WriteOptions &options, const std::vector<uint8_t> &exif) {
  const int quality = options.jpegQuality;
  if (setjmp(w->error.jump)) return 1;
  jpeg_create_compress(&w->info);
  jpeg_stdio_dest(&w->info, file);
  w->info.image_width = JDIMENSION(image.width);
  w->info.image_height = JDIMENSION(image.height);
  w->info.input_components = image.channels;
  w->info.in_color_space = image.channels == 1   ? JCS_GRAYSCALE
                           : image.channels == 3 ? JCS_RGB
                                                 : JCS_CMYK;
  jpeg_set_defaults(&w->info);
  jpeg_set_quality(&w->info, quality, TRUE);
  // CMYK goes as YCCK, as Photoshop and libjpeg's cjpeg write it, with the
  // Adobe marker that says so (and that the inks are inverted).
  if (image.space == ColorSpace::CMYK) {
    jpeg_set_colorspace(&w->info, JCS_YCCK);
    w->info.write_Adobe_marker = TRUE;
  }
  // Chroma at full resolution from quality 90 up, where 4:2:0 would cost
  // more than the quantization saves; components 1 and 2 are the chroma of
  // both YCbCr and YCCK.
  Sampling sampling = options.jpegSampling;
  if (sampling == Sampling::Auto)
    sampling = quality >= 90 ? Sampling::S444 : Sampling::S420;
  if (image.channels >= 3) {
    const int h = sampling == Sampling::S444 ? 1 : 2;
    const int v = sampling == Sampling::S420 ? 2 : 1;
    w->info.comp_info[0].h_samp_factor = h;
    w->info.comp_info[0].v_samp_factor = v;
    for (int c = 1; c < w->info.num_components; ++c) {
      w->info.comp_info[c].h_samp_factor = 1;
      w->info.comp_info[c].v_samp_factor = 1;
    }
    // K of YCCK at the resolution of Y.
    if (w->info.num_components == 4) {
      w->info.comp_info[3].h_samp_factor = h;
      w->info.comp_info[3].v_samp_factor = v;
    }
  }
  const Metadata &m = image.metadata;
  if (m.xResolution > 0 && m.yResolution > 0 && m.xResolution < 65535.5 &&
      m.yResolution < 65535.5) {
    w->info.write_JFIF_header =
        w->info.write_JFIF_header || image.channels != 4;
    w->info.density_unit = m.unit == ResolutionUnit::Inch         ? 1
                           : m.unit == ResolutionUnit::Centimetre ? 2
                                                                  : 0;
    w->info.X_density = UINT16(std::max(1L, std::lround(m.xResolution)));
    w->info.Y_density = UINT16(std::max(1L, std::lround(m.yResolution)));
  }
  jpeg_start_compress(&w->info, TRUE);
  writeMarker(&w->info, kExifPrefix, kExifPrefixBytes, exif);
  writeMarker(&w->info, kXmpPrefix, kXmpPrefixBytes, m.xmp);
  writeIptc(&w->info, m.iptc);
  if (!image.iccProfile.empty())
    jpeg_write_icc_profile(&w->info, image.iccProfile.data(),
                           unsigned(image.iccProfile.size()));
  w->row.resize(size_t(image.width) * size_t(image.channels));
  while (w->info.next_scanline < w->info.image_height) {
    InterleavedRow(image, int(w->info.next_scanline), false, w->row.data());
    if (image.space == ColorSpace::CMYK)
      for (uint8_t &v : w->row) v = uint8_t(255 - v);
    JSAMPROW row = w->row.data();
    jpeg_write_scanlines(&w->info, &row, 1);
    if (options.progress) options.progress->Advance(1);
  }
  jpeg_finish_compress(&w->info);
  return 0;
}

}  // namespace

Status ReadJpeg(const std::string &path, FILE *file, const ReadOptions &options,
                Image *image) {
  JpegRead r;
  r.info.err = jpeg_std_error(&r.error.manager);
  r.error.manager.error_exit = onError;
  r.error.manager.output_message = onMessage;
  r.error.manager.emit_message = onEmit;
  const int result = readJpeg(file, options, path, &r, image);
  jpeg_destroy_decompress(&r.info);
  if (r.error.truncated)
    return Status::Fail(path +
                        ": truncated JPEG (the data end before the "
                        "image does)");
  switch (result) {
    case 0:
      if (r.error.warnings > 0) {
        const std::string libjpeg =
            (r.error.warnings == 1
                 ? std::string()
                 : CountOf(uint64_t(r.error.warnings), "warning") +
                       ", the first: ") +
            "\"" + r.error.firstWarning + "\"";
        // Only the end marker missing: every scan was complete.
        if (r.error.warnings == 1 && r.error.sawEnd)
          image->warnings.push_back(path +
                                    ": the JPEG has no end-of-image marker "
                                    "(libjpeg: " +
                                    libjpeg + "); its picture is complete");
        else if (r.error.pictureWhole)
          image->warnings.push_back(
              path + ": stray bytes in the JPEG (libjpeg: " + libjpeg +
              "); its picture is complete");
        else
          image->warnings.push_back(
              path +
              ": damaged JPEG data, converted as libjpeg decoded them (" +
              libjpeg +
              "); the damaged part of the picture may be smeared or grey");
      }
      return Status::Ok();
    case 4:
      return r.refused;
    case 2:
      return Status::Fail(path + ": " + std::to_string(r.precision) +
                          "-bit JPEG samples are not supported; only 8-bit");
    case 3:
      return Status::Fail(path + ": a JPEG of " + std::to_string(r.components) +
                          " components in colour space " +
                          std::to_string(int(r.space)) +
                          " (libjpeg's numbering) is not supported; only gray, "
                          "RGB and CMYK");
    default:
      if (r.error.manager.msg_code == JERR_NO_BACKING_STORE ||
          r.error.manager.msg_code == JERR_OUT_OF_MEMORY)
        return Status::Fail(
            path + ": a JPEG of " + std::to_string(r.info.image_width) + " x " +
            std::to_string(r.info.image_height) +
            " pixels needs more working memory than is allowed or available "
            "(--max-pixels raises the allowance)");
      return Status::Fail(path + ": unreadable JPEG: " + r.error.message);
  }
}

Status WriteJpeg(const std::string &target, const std::string &temp,
                 const Image &image, const WriteOptions &options) {
  FILE *file = std::fopen(temp.c_str(), "wb");
  if (!file) return Status::Fail(target + ": cannot write");
  JpegWrite w;
  w.info.err = jpeg_std_error(&w.error.manager);
  w.error.manager.error_exit = onError;
  w.error.manager.output_message = onMessage;
  const std::vector<uint8_t> exif =
      ExifToWrite(image.metadata, image.space != ColorSpace::CMYK);
  const int result = writeJpeg(file, &w, image, options, exif);
  jpeg_destroy_compress(&w.info);
  const bool closed = std::fclose(file) == 0;
  if (result != 0)
    return Status::Fail(target + ": cannot write JPEG: " + w.error.message);
  if (!closed) return Status::Fail(target + ": write failed");
  return Status::Ok();
}

}  // namespace tcmatch
