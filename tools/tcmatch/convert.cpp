// tcmatch convert: images from a source to a destination profile, with the
// destination profile embedded in the result and the input's metadata kept.
// One IN to one OUT ("-" for standard input and output), or with --out-dir
// many inputs, several at a time, each to the folder under its own name.
#include <sys/stat.h>
#include <tiffio.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "commands.h"
#include "gray_profile.h"
#include "input_file.h"
#include "options.h"
#include "output_file.h"
#include "profile_file.h"
#include "progress.h"
#include "words.h"

namespace tcmatch {

namespace {

// Converts images from a source to a destination colour profile, either one input to one output or
// a batch into a folder. AddConvertCommand fills a ConvertOptions from the command line, and its
// callback starts runConvert or runBatch once parsing is done. Both do the work through
// convertFile, which checks the output, reads the pages, matches them one after another and writes
// them together. It prints nothing itself: it returns a Status and leaves messages and times in a
// FileReport and a Timing for the caller. In a batch, several threads draw file numbers from a
// shared counter and each file has its own report.
struct ConvertOptions {
  WorldOptions world;
  std::vector<std::string> files;  // IN OUT, or the inputs with --out-dir
  std::string outDir;
  std::string format;  // a --format word, or empty
  int jobs = 0;
  int quality = 92;
  // Empty unless given on the command line: compressionCode then follows the input, and samplingOf
  // yields Sampling::Auto.
  std::string compression;
  std::string sampling;
  bool noEmbed = false;
  uint64_t maxPixels = kDefaultMaxPixels;
  bool timing = false;
  // Silences the progress bar and the batch's closing summary; warnings, notes and failures still
  // go through printLines.
  bool quiet = false;
};

// At most this many files of a batch are converted at once: each holds its
// whole image in memory.
constexpr int kMaxFilesAtOnce = 4;

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so a change of the system's time cannot make a stage's
// duration negative.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// hardware_concurrency may return 0 when the number is unknown; the floor of 1 keeps the thread
// counts derived from it usable.
int cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// The libtiff code for a TIFF output. A given name wins; the empty default falls through to the
// input's own compression. A deflate TIFF stays deflate, while a PNG, or a TIFF compressed in a
// way not listed here, becomes LZW.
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
      // The format is checked as well, so that a compression value in an image read from another
      // format does not decide the result.
      if (input.format == "TIFF") return input.tiffCompression;
      break;
    default:
      break;
  }
  return COMPRESSION_LZW;
}

// An empty name, the default, gives Auto, which leaves the choice to the JPEG writer.
Sampling samplingOf(const std::string &name) {
  if (name == "444") return Sampling::S444;
  if (name == "422") return Sampling::S422;
  if (name == "420") return Sampling::S420;
  return Sampling::Auto;
}

// For error messages only; every space other than gray and RGB is worded as CMYK.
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

// What a conversion has to tell besides its result: warnings about damaged
// input that was still converted, notes on what was done, and whether the
// input was untagged (taken as sRGB), which a batch says once for all its
// files.
struct FileReport {
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
  // A flag rather than a ready note, because the two callers word it differently: runConvert puts
  // a note before the others, runBatch gathers the files into one message at the end.
  bool assumedSrgb = false;
};

// The report's lines, for standard error.
std::string reportLines(const FileReport &report) {
  // One string for the whole report, so that a caller prints a file's lines with a single call and
  // can add its own lines, as runBatch does.
  std::string lines;
  for (const std::string &w : report.warnings)
    lines += "tcmatch: warning: " + w + "\n";
  for (const std::string &n : report.notes)
    lines += "tcmatch: note: " + n + "\n";
  return lines;
}

// Writes lines on standard error, clear of a progress bar when there is one.
void printLines(const std::string &lines, Progress *progress) {
  if (lines.empty()) return;
  // While a bar is live its own Print has to be used; a null `progress` means that no bar is on
  // the terminal.
  if (progress) {
    progress->Print(lines);
  } else {
    std::fputs(lines.c_str(), stderr);
  }
}

constexpr char kUntaggedNote[] =
    "no embedded profile; taken as sRGB (give -s otherwise)";

// Only '/' separates folders: "in/a.jpg" gives "a.jpg", a path without one is returned whole, and
// one ending in '/' gives an empty name.
std::string baseName(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks at the last part alone, so the dot in "run.1/out" does not count. Any dot in that part
// does, even a leading one.
bool hasExtension(const std::string &path) {
  const std::string base = baseName(path);
  return base.find('.') != std::string::npos;
}

// The format OUT is written in: --format's, or its extension's; a name that
// says another format than --format is refused, and standard output needs
// --format.
Status outputFormat(const ConvertOptions &o, const std::string &out,
                    std::string *format) {
  const std::string named = FormatByName(o.format);
  // Cases where the name cannot tell the format. "-" without --format fails here; "out" with
  // --format png is accepted under the name as it stands, with no extension added.
  if (out == "-" || (!hasExtension(out) && !named.empty())) {
    if (named.empty())
      return Status::Fail(
          "standard output: say its format with --format png, tiff or jpeg");
    *format = named;
    return Status::Ok();
  }
  if (!hasExtension(out))
    return Status::Fail(out +
                        ": no extension to choose the format by; name it "
                        ".png, .tif or .jpg, or say --format png, tiff or "
                        "jpeg");
  // RGB is passed because the destination's colour space is not known until a world is made;
  // convertFile refuses CMYK in a PNG later.
  Status s = OutputFormat(out, ColorSpace::RGB, format);
  if (!s.ok()) return s;
  if (!named.empty() && named != *format)
    return Status::Fail(out + ": the name says " + *format +
                        " but --format says " + named +
                        "; an output's name must match its format");
  return Status::Ok();
}

struct Timing {
  // Seconds per stage. World and match are summed over the pages, read and write are taken once
  // for the file.
  double read = 0, world = 0, match = 0, write = 0;
  long pixels = 0;
};

// The world for a page's source; pages with the same profile share one.
struct WorldCache {
  // The key is the profile's name together with its bytes. The other settings come from the same
  // options for every page, so they need no comparison. Only the latest world is kept: pages with
  // profiles A, B, A make three.
  std::string source;
  std::vector<uint8_t> sourceBytes;
  World world;
  WorldSpaces spaces;
  // Keeps the first page from matching the empty key of a cache that holds no world yet.
  bool made = false;
};

// `progress` may be null, as it is in a batch, where the bar counts files. `report` can hold
// entries even when the Status is a failure, so callers print it either way.
Status convertFile(const ConvertOptions &o, const std::string &in,
                   const std::string &out, int jobs, Progress *progress,
                   Timing *timing, FileReport *report) {
  // The read time starts here and so includes the checks of the output.
  auto t = Clock::now();
  // What is wrong with the output is found before any work.
  std::string format;
  Status s = outputFormat(o, out, &format);
  if (!s.ok()) return s;
  // Refuses an output that is the input before anything is read or written.
  s = CheckNotInput(in, out);
  if (!s.ok()) return s;
  s = CheckOutput(out);
  if (!s.ok()) return s;

  ReadOptions readOptions;
  readOptions.maxPixels = o.maxPixels;
  readOptions.progress = progress;
  std::vector<Image> pages;
  s = ReadImages(in, &pages, readOptions);
  if (!s.ok()) return s;
  const std::string label = in == "-" ? "standard input" : in;
  timing->read = secondsSince(t);
  // The pages of one file often share a warning; each text is reported once.
  for (const Image &page : pages)
    for (const std::string &w : page.warnings)
      if (std::find(report->warnings.begin(), report->warnings.end(), w) ==
          report->warnings.end())
        report->warnings.push_back(w);
  // The page count is known only after reading, so this refusal cannot stand with the output
  // checks above.
  if (pages.size() > 1 && format != "TIFF")
    return Status::Fail(label + ": " + std::to_string(pages.size()) +
                        " pages, and only TIFF holds more than one; write "
                        "the result as .tif");
  if (pages.front().rounded16)
    report->notes.push_back(label +
                            ": 16-bit samples rounded to 8 bits for matching");

  std::vector<uint8_t> destinationProfile;
  // With --no-embed the vector stays empty, and so does each result's iccProfile. Otherwise the
  // profile is read once and copied to every page.
  if (!o.noEmbed) {
    s = ReadWholeFile(o.world.destination, o.world.destination,
                      &destinationProfile);
    if (!s.ok()) return s;
  }
  // One compression for the whole output, taken from the first page when none was named.
  const int compression = compressionCode(o.compression, pages.front());
  bool alphaDropped = false;
  WorldCache cache;
  // Every matched page is held until the end, since WriteImages takes the whole set at once.
  std::vector<Image> results(pages.size());
  for (size_t k = 0; k < pages.size(); ++k) {
    Image &input = pages[k];
    const std::string page =
        pages.size() > 1 ? label + " (page " + std::to_string(k + 1) + ")"
                         : label;
    t = Clock::now();
    // Made afresh for each page, so that the embedded profile of one page does not carry over to
    // the next.
    WorldRequest request = ToRequest(o.world);
    s = UseEmbeddedSource(page, input, &request, &report->assumedSrgb);
    if (!s.ok()) return s;
    if (!cache.made || cache.source != request.source ||
        cache.sourceBytes != request.sourceBytes) {
      // The key is set before the world is made. That is sound because a failure leaves the
      // function, and the cache with it.
      cache.source = request.source;
      cache.sourceBytes = request.sourceBytes;
      s = CreateWorld(request, &cache.world, &cache.spaces);
      if (!s.ok()) return s;
      cache.made = true;
    }
    const World &world = cache.world;
    const WorldSpaces &spaces = cache.spaces;
    timing->world += secondsSince(t);

    // The image must be in the source profile's colour space; gray is
    // matched as R = G = B, through a gray profile's RGB stand-in or an RGB
    // profile.
    const uint32_t rgb = SignatureOf("RGB "), cmyk = SignatureOf("CMYK");
    if ((spaces.source == rgb || spaces.source == kGraySpace) &&
        input.space == ColorSpace::Gray) {
      // Done before the output is laid out: size, planar layout, alpha and metadata below are all
      // taken from the replaced image.
      input = GrayToRGB(input);
    } else if (!((spaces.source == rgb && input.space == ColorSpace::RGB) ||
                 (spaces.source == cmyk && input.space == ColorSpace::CMYK))) {
      return Status::Fail(page + ": " + WithArticle(spaceWord(input.space)) +
                          " image, but the source profile " + request.source +
                          " is for " + SpaceName(spaces.source) + " data");
    }
    Image &output = results[k];
    if (spaces.destination == rgb)
      output.space = ColorSpace::RGB;
    else if (spaces.destination == cmyk)
      output.space = ColorSpace::CMYK;
    else
      return Status::Fail(o.world.destination + ": " +
                          WithArticle(SpaceName(spaces.destination)) +
                          " destination; images are written as RGB or CMYK");
    if (format == "PNG" && output.space == ColorSpace::CMYK)
      return Status::Fail(out + ": PNG cannot hold CMYK; write .tif or .jpg");

    output.width = input.width;
    output.height = input.height;
    output.channels = world.outChannels();
    output.planar = input.planar;
    // A planar row holds one channel, an interleaved row all of them. For 100 x 50 pixels and 4
    // channels, planar gives 100 bytes a row times 50 rows times 4 planes, interleaved 400 times
    // 50: 20000 bytes either way. The casts to size_t come before the products so that large
    // images do not overflow int.
    output.rowBytes = input.planar
                          ? size_t(input.width)
                          : size_t(input.width) * size_t(output.channels);
    output.pixels.resize(output.rowBytes * size_t(output.height) *
                         (input.planar ? size_t(output.channels) : 1));
    // Alpha and metadata are moved past the matching, which concerns colour only; `input` is
    // dropped after the page, so it need not keep them.
    output.alpha = std::move(input.alpha);
    output.metadata = std::move(input.metadata);
    output.tileWidth = input.tileWidth;
    output.tileLength = input.tileLength;
    if (format == "JPEG" && !output.alpha.empty()) {
      // Only remembered here, so that a file of several pages gets one note after the loop.
      alphaDropped = true;
      output.alpha.clear();
    }
    output.iccProfile = destinationProfile;

    t = Clock::now();
    s = MatchImage(world, input, &output, jobs, progress);
    if (!s.ok()) return Status::Fail(page + ": " + s.message);
    timing->match += secondsSince(t);
    timing->pixels += long(input.width) * input.height;
    input = Image();  // its memory goes as soon as it is matched
  }
  if (alphaDropped)
    report->notes.push_back(out + ": JPEG has no alpha channel; the alpha of " +
                            label + " is left out");

  t = Clock::now();
  WriteOptions writeOptions;
  writeOptions.format = format;
  writeOptions.jpegQuality = o.quality;
  writeOptions.jpegSampling = samplingOf(o.sampling);
  writeOptions.tiffCompression = compression;
  writeOptions.progress = progress;
  s = WriteImages(out, results, writeOptions);
  if (!s.ok()) return s;
  timing->write = secondsSince(t);
  return Status::Ok();
}

// `name` is empty or begins with a space, giving "tcmatch: timing: read ..." or "tcmatch: timing
// a.jpg: read ...". It is joined outside the fixed buffer, so a long path cannot cut the figures
// short. 24,000,000 pixels matched in 0.5 s print as 48.0 Mpixel/s; the floor of 1e-9 avoids
// dividing by zero when nothing was timed.
std::string timingLine(const std::string &name, const Timing &t, int jobs,
                       double total) {
  char figures[256];
  std::snprintf(figures, sizeof figures,
                ": read %.3f s, world %.3f s, match %.3f s (%d threads, %.1f "
                "Mpixel/s), write %.3f s, total %.3f s\n",
                t.read, t.world, t.match, jobs,
                double(t.pixels) / std::max(t.match, 1e-9) / 1e6, t.write,
                total);
  return "tcmatch: timing" + name + figures;
}

void printTiming(const std::string &name, const Timing &t, int jobs,
                 double total) {
  std::fputs(timingLine(name, t, jobs, total).c_str(), stderr);
}

int jobsOf(const ConvertOptions &o) { return o.jobs > 0 ? o.jobs : cores(); }

// Expects exactly two entries in `files`, which the command's callback has checked.
Status runConvert(const ConvertOptions &o) {
  const auto start = Clock::now();
  const int jobs = jobsOf(o);
  Timing timing;
  FileReport report;
  Status s;
  {
    // The bar lives only in this block, so it is gone before the timing line is written straight
    // to standard error.
    Progress bar(!o.quiet, "converting");
    s = convertFile(o, o.files[0], o.files[1], jobs, &bar, &timing, &report);
    const std::string label = o.files[0] == "-" ? "standard input" : o.files[0];
    if (report.assumedSrgb)
      report.notes.insert(report.notes.begin(), label + ": " + kUntaggedNote);
    printLines(reportLines(report), &bar);
  }
  if (s.ok() && o.timing) printTiming("", timing, jobs, secondsSince(start));
  return s;
}

// Makes `path` a folder, with the folders above it, as mkdir -p does.
Status makeFolders(const std::string &path) {
  struct stat st;
  // A path that exists is settled here: a folder needs no work, anything else is an error.
  if (::stat(path.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode)
               ? Status::Ok()
               : Status::Fail(path + ": not a folder (--out-dir)");
  // The search starts at 1 to pass over the leading slash of an absolute path. "/a/b/c" makes
  // "/a", "/a/b" and "/a/b/c", the last when find returns npos and substr takes the whole path.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    // EEXIST is no failure, since upper folders usually exist and another process may make one
    // meanwhile. It also comes back for a plain file of that name, which the stat after the loop
    // catches at the end of the path.
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return Status::Fail(part + ": cannot make the folder (--out-dir): " +
                          std::strerror(errno));
    if (at == std::string::npos) break;
  }
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Status::Fail(path + ": not a folder (--out-dir)");
  return Status::Ok();
}

// "a.jpg, b.jpg and c.jpg", the first few of `names` and how many more.
std::string listOf(const std::vector<std::string> &names) {
  constexpr size_t kNamed = 5;
  std::string text;
  const size_t shown = std::min(names.size(), kNamed);
  for (size_t k = 0; k < shown; ++k) {
    // " and " goes before the last name only when no names are left out: two give "a and b", while
    // seven give "a, b, c, d, e and 2 more".
    if (k > 0) text += k + 1 == shown && names.size() == shown ? " and " : ", ";
    text += names[k];
  }
  if (names.size() > shown)
    text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

// Many inputs into one folder: a few files at a time, each matched on its
// share of the threads; a file that fails is reported and the others go on.
Status runBatch(const ConvertOptions &o) {
  Status made = makeFolders(o.outDir);
  if (!made.ok()) return made;
  const std::string named = FormatByName(o.format);
  const size_t count = o.files.size();
  std::vector<std::string> outputs(count);
  std::vector<Status> results(count);
  std::vector<bool> untagged(count, false);
  std::map<std::string, size_t> taken;
  for (size_t k = 0; k < count; ++k) {
    std::string name = baseName(o.files[k]);
    if (!named.empty()) {
      // Only the last extension is replaced: "scan.v2.tif" keeps "scan.v2". Without --format the
      // name stays whole, and its own extension chooses the format.
      const size_t dot = name.find_last_of('.');
      name = (dot == std::string::npos ? name : name.substr(0, dot)) +
             FormatExtension(named);
    }
    outputs[k] = o.outDir + "/" + name;
    // emplace keeps the earlier entry, so the first input owns the name. With --format png,
    // x/a.jpg and y/a.tif both want a.png: the second is marked failed here, and the worker then
    // skips its conversion but still reports it. Two threads thus never write the same output
    // path.
    const auto seen = taken.emplace(outputs[k], k);
    if (!seen.second)
      results[k] = Status::Fail(o.files[k] + ": " + outputs[k] +
                                " is already the output of " +
                                o.files[seen.first->second]);
  }

  const int jobs = jobsOf(o);
  // Never more files at once than threads. 16 jobs and 20 files give 4 files with 4 threads each;
  // 2 jobs give 2 files with 1 each; 10 jobs and 3 files give 3 each, one job being left over.
  const int atOnce = std::max(1, std::min({int(count), kMaxFilesAtOnce, jobs}));
  const int threadsEach = std::max(1, jobs / atOnce);
  Progress bar(!o.quiet, "converting " + CountOf(count, "file"));
  bar.AddWork(long(count));
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  auto worker = [&] {
    for (;;) {
      // fetch_add hands each index to one worker only, so each entry of `results` is written by a
      // single thread. A quick worker simply takes more files.
      const size_t k = next.fetch_add(1);
      if (k >= count) return;
      const auto start = Clock::now();
      Timing timing;
      FileReport report;
      // A file refused earlier for its name skips the conversion but still passes through the
      // reporting and the count below.
      if (results[k].ok())
        results[k] = convertFile(o, o.files[k], outputs[k], threadsEach,
                                 nullptr, &timing, &report);
      untagged[k] = report.assumedSrgb && results[k].ok();
      std::string lines = reportLines(report);
      if (!results[k].ok())
        lines += "tcmatch: " + results[k].message + "\n";
      else if (o.timing)
        lines += timingLine(" " + o.files[k], timing, threadsEach,
                            secondsSince(start));
      printLines(lines, &bar);
      bar.SetLabel("converted " + std::to_string(done.fetch_add(1) + 1) +
                   " of " + CountOf(count, "file"));
      bar.Advance(1);
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is a worker too, through the direct call below.
  for (int t = 1; t < atOnce; ++t) threads.emplace_back(worker);
  worker();
  // All workers must have ended before the results are read and before the locals they captured by
  // reference go away.
  for (auto &t : threads) t.join();
  // Comes before the lines below, which are printed without the bar.
  bar.Finish();

  // Untagged files are named once, together.
  std::vector<std::string> srgb;
  for (size_t k = 0; k < count; ++k)
    if (untagged[k]) srgb.push_back(o.files[k]);
  // A single file gets the same wording as in runConvert; several share one line with their number
  // and the first few names.
  if (srgb.size() == 1)
    printLines("tcmatch: note: " + srgb.front() + ": " + kUntaggedNote + "\n",
               nullptr);
  else if (!srgb.empty())
    printLines("tcmatch: note: " + std::to_string(srgb.size()) +
                   " files have no embedded profile and were taken as sRGB "
                   "(give -s otherwise): " +
                   listOf(srgb) + "\n",
               nullptr);

  size_t failed = 0;
  for (const Status &r : results)
    if (!r.ok()) ++failed;
  const size_t converted = count - failed;
  // Tested before the partial case, which would otherwise speak of "the other 0".
  if (failed == count)
    return Status::Fail(
        (count == 1 ? std::string("the file failed")
                    : "all " + std::to_string(count) + " files failed") +
        " (above); nothing is converted into " + o.outDir);
  // A partly failed batch still returns a failure, so the program exits with 1 although the other
  // results are in the folder. One failure among four files reads "the other 3 are".
  if (failed)
    return Status::Fail(
        std::to_string(failed) + " of " + CountOf(count, "file") +
        " failed (above); " +
        (converted == 1 ? std::string("the other one is")
                        : "the other " + std::to_string(converted) + " are") +
        " converted into " + o.outDir);
  if (!o.quiet)
    std::printf("%s converted into %s\n", CountOf(count, "file").c_str(),
                o.outDir.c_str());
  return Status::Ok();
}

}  // namespace

void AddConvertCommand(CLI::App &root, Status &result) {
  CLI::App *cmd = root.add_subcommand(
      "convert",
      "Convert PNG, TIFF or JPEG images (8 or 16 bits; matched at 8) from "
      "the source to the destination profile; the destination profile is "
      "embedded in the result, and resolution, orientation, EXIF (with GPS), "
      "IPTC and XMP are kept");
  // Shared because CLI11 keeps references to these fields and parses after this function has
  // returned; the callback's copy of the pointer keeps them alive.
  auto o = std::make_shared<ConvertOptions>();
  AddWorldOptions(cmd, &o->world,
                  "the profile embedded in IN; sRGB for an untagged RGB or "
                  "gray image");
  cmd->add_option("-j,--jobs", o->jobs,
                  "Threads that match row bands (0, the default: one per "
                  "core)")
      ->check(CLI::Range(0, 1024));
  cmd->add_option("-q,--quality", o->quality, "JPEG quality of OUT")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  cmd->add_option("--sampling", o->sampling,
                  "JPEG chroma subsampling of OUT: 444, 422 or 420 (default: "
                  "444 from quality 90 up, else 420)")
      ->check(CLI::IsMember({"444", "422", "420"}));
  cmd->add_option("--compression", o->compression,
                  "TIFF compression of OUT: none, lzw, deflate or packbits "
                  "(default: that of a TIFF input, otherwise lzw)")
      ->check(CLI::IsMember({"none", "lzw", "deflate", "packbits"}));
  cmd->add_option("--format", o->format,
                  "Format of OUT: png, tiff or jpeg; needed for standard "
                  "output, and with --out-dir the extension of each result")
      ->check(CLI::IsMember({"png", "tiff", "tif", "jpeg", "jpg"},
                            CLI::ignore_case));
  cmd->add_flag("--no-embed", o->noEmbed,
                "Do not embed the destination profile in OUT");
  cmd->add_option("--max-pixels", o->maxPixels,
                  "Refuse images larger than this many pixels (all pages "
                  "together), from their header")
      ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40))
      ->capture_default_str();
  cmd->add_option("--out-dir", o->outDir,
                  "Convert every IN into this folder, under its own name "
                  "(with --format's extension when given)")
      ->type_name("DIR");
  cmd->add_flag("--timing", o->timing,
                "Print the time of each stage on standard error");
  cmd->add_flag("--quiet", o->quiet, "No progress bar and no summary");
  cmd->add_option("FILES", o->files,
                  "IN OUT: the input image (.png, .tif, .jpg; - for standard "
                  "input) and the output, whose extension chooses the format "
                  "(- for standard output, with --format; CMYK goes only to "
                  "TIFF or JPEG). With --out-dir: the inputs")
      ->required()
      ->type_name("IN OUT | IN...");
  // `result` is captured by reference and must outlive the parsing. Wrong usage is thrown as a
  // CLI11 error, whereas a failed conversion is stored in `result`; the two end in different exit
  // codes.
  cmd->callback([o, &result] {
    CheckWorldOptions(o->world, false);
    if (o->outDir.empty()) {
      if (o->files.size() != 2)
        throw CLI::ValidationError(
            "OUT", "convert takes IN and OUT, or --out-dir DIR and the inputs");
      result = runConvert(*o);
      return;
    }
    // "-" is refused here because each result in a batch is named after its input's file.
    for (const std::string &f : o->files)
      if (f == "-")
        throw CLI::ValidationError(
            "IN", "standard input cannot be one of a batch; convert it alone");
    result = runBatch(*o);
  });
}

}  // namespace tcmatch
