// tcmatch convert: an 8-bit image from a source to a destination profile,
// with the destination profile embedded in the result.
#include <tiffio.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "commands.h"
#include "options.h"
#include "profile_file.h"

namespace tcmatch {

namespace {

struct ConvertOptions {
  WorldOptions world;
  std::string input;
  std::string output;
  int jobs = 0;
  int quality = 92;
  std::string compression;
  bool timing = false;
  bool quiet = false;
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int compressionCode(const std::string &name, const Image &input) {
  if (name == "none") return COMPRESSION_NONE;
  if (name == "lzw") return COMPRESSION_LZW;
  if (name == "deflate") return COMPRESSION_ADOBE_DEFLATE;
  if (name == "packbits") return COMPRESSION_PACKBITS;
  // By default a TIFF keeps the compression of a TIFF it came from.
  switch (input.tiffCompression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_PACKBITS:
      if (input.format == "TIFF") return input.tiffCompression;
      break;
    default:
      break;
  }
  return COMPRESSION_LZW;
}

const char *spaceWord(ColorSpace s) {
  switch (s) {
    case ColorSpace::Gray:
      return "gray";
    case ColorSpace::RGB:
      return "RGB";
    default:
      return "CMYK";
  }
}

Status readFile(const std::string &path, std::vector<uint8_t> *bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Fail(path + ": cannot read");
  bytes->assign(std::istreambuf_iterator<char>(in), {});
  return Status::Ok();
}

Status runConvert(const ConvertOptions &o) {
  const auto start = Clock::now();
  // The output's format is settled before any work.
  std::string format;
  Status s = OutputFormat(o.output, ColorSpace::RGB, &format);
  if (!s.ok()) return s;

  auto t = Clock::now();
  Image input;
  s = ReadImage(o.input, &input);
  if (!s.ok()) return s;
  const double readSeconds = secondsSince(t);

  t = Clock::now();
  WorldRequest request = ToRequest(o.world);
  s = UseEmbeddedSource(o.input, input, &request);
  if (!s.ok()) return s;
  World world;
  WorldSpaces spaces;
  s = CreateWorld(request, &world, &spaces);
  if (!s.ok()) return s;
  const double worldSeconds = secondsSince(t);

  // The image must be in the source profile's colour space; gray goes to RGB.
  const uint32_t rgb = SignatureOf("RGB "), cmyk = SignatureOf("CMYK");
  const std::string sourceName = SpaceName(spaces.source);
  if (spaces.source == rgb && input.space == ColorSpace::Gray) {
    input = GrayToRGB(input);
  } else if (!((spaces.source == rgb && input.space == ColorSpace::RGB) ||
               (spaces.source == cmyk && input.space == ColorSpace::CMYK))) {
    return Status::Fail(o.input + ": a " + spaceWord(input.space) +
                        " image, but the source profile " + request.source +
                        " is for " + sourceName + " data");
  }
  Image output;
  if (spaces.destination == rgb)
    output.space = ColorSpace::RGB;
  else if (spaces.destination == cmyk)
    output.space = ColorSpace::CMYK;
  else
    return Status::Fail(o.world.destination + ": a " +
                        SpaceName(spaces.destination) +
                        " destination; images are written as RGB or CMYK");
  s = OutputFormat(o.output, output.space, &format);
  if (!s.ok()) return s;

  output.width = input.width;
  output.height = input.height;
  output.channels = world.outChannels();
  output.planar = input.planar;
  output.rowBytes = input.planar
                        ? size_t(input.width)
                        : size_t(input.width) * size_t(output.channels);
  output.pixels.resize(output.rowBytes * size_t(output.height) *
                       (input.planar ? size_t(output.channels) : 1));
  output.alpha = std::move(input.alpha);
  if (format == "JPEG" && !output.alpha.empty()) {
    std::fprintf(stderr,
                 "tcmatch: note: %s: JPEG has no alpha channel; the "
                 "alpha of %s is left out\n",
                 o.output.c_str(), o.input.c_str());
    output.alpha.clear();
  }
  s = readFile(o.world.destination, &output.iccProfile);
  if (!s.ok()) return s;

  const int jobs = o.jobs > 0
                       ? o.jobs
                       : int(std::max(1u, std::thread::hardware_concurrency()));
  t = Clock::now();
  s = MatchImage(world, input, &output, jobs, !o.quiet);
  if (!s.ok()) return Status::Fail(o.input + ": " + s.message);
  const double matchSeconds = secondsSince(t);

  t = Clock::now();
  WriteOptions writeOptions;
  writeOptions.jpegQuality = o.quality;
  writeOptions.tiffCompression = compressionCode(o.compression, input);
  s = WriteImage(o.output, output, writeOptions);
  if (!s.ok()) return s;
  const double writeSeconds = secondsSince(t);
  if (o.timing)
    std::fprintf(stderr,
                 "tcmatch: timing: read %.3f s, world %.3f s, match %.3f s "
                 "(%d threads, %.1f Mpixel/s), write %.3f s, total %.3f s\n",
                 readSeconds, worldSeconds, matchSeconds, jobs,
                 double(input.width) * input.height / matchSeconds / 1e6,
                 writeSeconds, secondsSince(start));
  return Status::Ok();
}

}  // namespace

void AddConvertCommand(CLI::App &root, Status &result) {
  CLI::App *cmd = root.add_subcommand(
      "convert",
      "Convert an 8-bit PNG, TIFF or JPEG image from the source to the "
      "destination profile; the destination profile is embedded in OUT");
  auto o = std::make_shared<ConvertOptions>();
  AddWorldOptions(cmd, &o->world, "the profile embedded in IN");
  cmd->add_option("-j,--jobs", o->jobs,
                  "Threads that match row bands (default: one per core)")
      ->check(CLI::Range(1, 1024));
  cmd->add_option("-q,--quality", o->quality, "JPEG quality of OUT")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  cmd->add_option("--compression", o->compression,
                  "TIFF compression of OUT: none, lzw, deflate or packbits "
                  "(default: that of a TIFF input, otherwise lzw)")
      ->check(CLI::IsMember({"none", "lzw", "deflate", "packbits"}));
  cmd->add_flag("--timing", o->timing,
                "Print the time of each stage on standard error");
  cmd->add_flag("--quiet", o->quiet, "No progress bar");
  cmd->add_option("IN", o->input, "Input image (.png, .tif, .jpg)")->required();
  cmd->add_option("OUT", o->output,
                  "Output image; its extension chooses the format (CMYK goes "
                  "only to .tif or .jpg)")
      ->required();
  cmd->callback([o, &result] { result = runConvert(*o); });
}

}  // namespace tcmatch
