// Fuzz target: one input as a profile through open, header, tag table,
// partial reads at fuzzed offsets and sizes, and the readers (every
// lookup-table tag through LoadTag and ReadLutTag and through the
// full-precision readers of lut16/lut8 and lutAtoBType/lutBtoAType, every
// curve tag through the curve conversions, the two matrix/TRC readers, and
// the precise sides of both directions evaluated at a few points), without
// building a grid. Bytes taken from the end of the input choose the offsets,
// sizes and the intent.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TarvelColorMatch.h"
#include "api/memory.h"
#include "fuzz/fuzz_support.h"
#include "precise/lut_ab_reader.h"
#include "precise/precise_lut_reader.h"
#include "precise/precise_side.h"
#include "profile/profile.h"
#include "profile/profile_rules.h"
#include "specified/lut_reader.h"
#include "specified/matrix_trc.h"

namespace {

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA7;

// A buffer of `size` bytes with guard bytes on both sides.
class Guarded {
 public:
  explicit Guarded(size_t size)
      : size_(size), bytes_(size + 2 * kGuard, kGuardByte) {}
  uint8_t *data() { return bytes_.data() + kGuard; }
  void checkGuards(size_t written) const {
    static const std::vector<uint8_t> guard(kGuard, kGuardByte);
    FuzzCheck(std::memcmp(bytes_.data(), guard.data(), kGuard) == 0,
              "write before a buffer");
    // Past what was written: the rest of the window and the guard.
    const uint8_t *after = bytes_.data() + kGuard + written;
    const size_t rest = bytes_.size() - kGuard - written;
    FuzzCheck(rest == 0 || (after[0] == kGuardByte &&
                            std::memcmp(after, after + 1, rest - 1) == 0),
              "write past what was asked for");
  }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

int32_t gSrcCurves16[3 * kCurve16Entries];

uint32_t inputHash(const uint8_t *data, size_t size) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// Evaluates a chain at its corners and centre: nothing is read outside its
// tables (the sanitizers watch), and the outputs of its last stage are as
// many as it says.
void evalChain(const PrecisePipeline &chain) {
  const int in = PipelineInChannels(chain);
  const int out = PipelineOutChannels(chain);
  FuzzCheck(in >= 1 && in <= kPipelineMaxChannels && out >= 1 &&
                out <= kPipelineMaxChannels,
            "chain channel counts");
  double point[kPipelineMaxChannels], result[kPipelineMaxChannels];
  for (int corner = 0; corner < 3; ++corner) {
    for (int c = 0; c < in; ++c) point[c] = corner * 0.5;
    EvalPrecisePipeline(chain, point, result);
  }
}

// The full-precision readers: a layout the check accepts is one the reader
// reads (given a colour table of 3 or 4 inputs), and the reverse.
void readPreciseChains(const uint8_t *tag, uint32_t tagSize) {
  PrecisePipeline chain{};
  LutLayout lut;
  const bool lutOk = CheckLutTag(tag, tagSize, &lut) == RuleReason::kAccepted;
  const bool lutRead = ReadPreciseLut(tag, tagSize, true, &chain);
  FuzzCheck(lutRead == (lutOk && lut.inChannels >= 3 && lut.inChannels <= 4),
            "lut16/lut8 check and reader disagree");
  if (lutRead) evalChain(chain);
  FreePrecisePipeline(&chain);
  LutABLayout ab;
  const bool abOk = CheckLutABTag(tag, tagSize, &ab) == RuleReason::kAccepted;
  const bool abRead = ReadPreciseLutAB(tag, tagSize, &chain);
  FuzzCheck(!abRead || abOk, "lutAtoBType/lutBtoAType read unchecked");
  if (abRead) evalChain(chain);
  FreePrecisePipeline(&chain);
}

// Both sides for one intent, each evaluated at black, white and a mid grey.
void readPreciseSides(ProfileHandle *ref, int32_t intent) {
  for (bool source : {true, false}) {
    PreciseSide *side = ReadPreciseSide(ref, intent, source);
    if (!side) continue;
    const int channels = PreciseDeviceChannels(side);
    FuzzCheck(channels == 3 || channels == 4, "precise side channels");
    for (double level : {0.0, 0.5, 1.0}) {
      double device[4] = {level, level, level, level},
             xyz[3] = {level, level, level};
      if (source) {
        PreciseDeviceToXYZ(side, device, xyz);
      } else {
        PreciseXYZToDevice(side, xyz, device);
        for (int c = 0; c < channels; ++c)
          FuzzCheck(device[c] >= 0.0 && device[c] <= 1.0,
                    "device value outside 0..1");
      }
    }
    double white[3], black[3];
    PreciseMediaWhite(side, white);
    PreciseBlackPoint(side, intent, black);
    FreePreciseSide(side);
  }
}

void readTables(ProfileHandle *ref, uint32_t signature, size_t fileSize) {
  uint32_t tagSize = 0;
  uint8_t *tag = LoadTag(signature, ref, &tagSize);
  if (!tag) return;
  FuzzCheck(tagSize > 0 && tagSize <= fileSize, "LoadTag size");
  uint8_t inCurves[4 * 256], outCurves[4 * 256];
  uint16_t in = 0, out = 0, grid = 0;
  int32_t clutOffset = 0;
  const int read = ReadLutTag(tag, tagSize, &in, inCurves, &out, outCurves,
                              &grid, &clutOffset);
  if (read == 0) {
    FuzzCheck(in >= 1 && in <= 4 && out >= 1 && out <= 4 && grid >= 2,
              "ReadLutTag counts");
    uint64_t count = out;
    for (int i = 0; i < in; ++i) count *= grid;
    FuzzCheck(clutOffset > 0 && uint64_t(clutOffset) + count <= tagSize,
              "colour table outside the tag");
  }
  // The colorant curves go through the matrix/TRC readers below anyway.
  if (signature != FourCC("rTRC") && signature != FourCC("gTRC") &&
      signature != FourCC("bTRC")) {
    uint8_t table8[256];
    CurveToTable8(tag, tagSize, table8);
  }
  readPreciseChains(tag, tagSize);
  FreeBlock(tag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const long live = MemLiveBlockCount();
  {
    MemoryProfile profile("parse.icc", data, size);
    if (profile.ok()) {
      Params params(data, size);
      Guarded header(128);
      SDKCMGetProfileHeader(profile.ref(), header.data());
      header.checkGuards(128);

      uint32_t count = 0;
      const uint32_t reported =
          SDKCMGetTagTableInfo(profile.ref(), &count, nullptr);
      FuzzCheck(reported == count, "tag count");
      std::vector<uint32_t> signatures;
      if (count <= size / 12) {
        const size_t tableBytes = 4 + 12 * size_t(count);
        Guarded table(tableBytes);
        SDKCMGetTagTableInfo(profile.ref(), &count, table.data());
        table.checkGuards(tableBytes);
        for (uint32_t i = 0; i < count; ++i) {
          uint32_t sig;
          std::memcpy(&sig, table.data() + 4 + 12 * size_t(i), 4);
          signatures.push_back(sig);
        }
      }
      const uint32_t wellKnown[] = {
          FourCC("A2B0"), FourCC("A2B1"), FourCC("A2B2"), FourCC("B2A0"),
          FourCC("B2A1"), FourCC("B2A2"), FourCC("rXYZ"), FourCC("rTRC")};
      for (uint32_t sig : wellKnown)
        if (std::find(signatures.begin(), signatures.end(), sig) ==
            signatures.end())
          signatures.push_back(sig);

      // Partial reads: the whole tag, then a fuzzed window of it.
      for (size_t i = 0; i < signatures.size() && i < 40; ++i) {
        const uint32_t sig = signatures[i];
        uint32_t whole = 0x5A5A5A5A;
        if (SDKCMGetPartialProfileElement(profile.ref(), sig, 0, &whole,
                                          nullptr) != 0) {
          FuzzCheck(whole == 0x5A5A5A5A, "size written for a missing tag");
          continue;
        }
        // Windows up to the end of the file and a little past it; mostly
        // small ones, which are cheap.
        const uint32_t span = uint32_t(size) + 16;
        const uint32_t offset = params.word() % span;
        const uint32_t pick = params.word();
        uint32_t want = pick % (pick & 0x80000000u ? span : 512u);
        Guarded window(want);
        const uint32_t asked = want;
        SDKCMGetPartialProfileElement(profile.ref(), sig, offset, &want,
                                      window.data());
        FuzzCheck(want <= asked, "read more than asked");
        window.checkGuards(want);
        if (i < 16) readTables(profile.ref(), sig, size);
      }

      double matrix[9];
      uint8_t curves[3 * 256];
      // The source reader samples three 65536-entry curves, which costs more
      // than everything else here together: one input in 64 takes it, by a
      // hash of the whole input, so that inputs which took it do not pass the
      // choice on to their mutations (libFuzzer would keep choosing them).
      if (inputHash(data, size) % 64 == 0)
        ReadA2BMatrixTRC(profile.ref(), matrix, curves, gSrcCurves16);
      if (ReadB2AMatrixTRC(profile.ref(), matrix, curves) == 0)
        InvertCurveTables(curves);
      readPreciseSides(profile.ref(), int32_t(params.byte() % 4));
    }
  }
  CheckNothingLeft(live);
  return 0;
}
