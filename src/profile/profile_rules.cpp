// The profile rules: every decision here reads only the bytes and sizes it
// is given.
//
// Lookup-table tags (offsets from the start of the tag, big-endian):
//   0  type signature        4  reserved
//   8  input channels        9  output channels     10  grid points per axis
//   12 3 x 3 s15Fixed16 matrix (not used)
// lut16: 48 input entries, 50 output entries, 52 input tables (uint16), then
//        the colour table (uint16) and the output tables (uint16).
// lut8:  48 input tables (256 bytes each), then the colour table (bytes) and
//        the output tables (256 bytes each).
// curveType ("curv"): 0 type, 4 reserved, 8 entry count n, 12 n x uint16.
// parametricCurveType ("para"): 0 type, 4 reserved, 8 function type (uint16),
//   10 reserved, 12 the function's s15Fixed16 parameters.
// lutAtoBType ("mAB ") and lutBtoAType ("mBA "): 0 type, 4 reserved,
//   8 input channels, 9 output channels, 10 padding, then the offsets of the
//   B curves (12), the matrix (16), the M curves (20), the colour table (24)
//   and the A curves (28).
#include "profile/profile_rules.h"

#include <cmath>
#include <initializer_list>

#include "profile/byte_order.h"

namespace {

// Intent 3 reads intent 1's tags.
constexpr uint32_t kA2BTagSig[kIntentCount] = {Sig("A2B0"), Sig("A2B1"),
                                               Sig("A2B2"), Sig("A2B1")};
// Indexed by intent like the table above. The index is used unchecked, so a new intent needs an
// entry in both tables.
constexpr uint32_t kB2ATagSig[kIntentCount] = {Sig("B2A0"), Sig("B2A1"),
                                               Sig("B2A2"), Sig("B2A1")};
// Red, green, blue: the same channel index picks a colorant here and its curve in kCurveSig, so
// the two tables must keep one order.
constexpr uint32_t kColorantSig[kMatrixTrcChannels] = {Sig("rXYZ"), Sig("gXYZ"),
                                                       Sig("bXYZ")};
constexpr uint32_t kCurveSig[kMatrixTrcChannels] = {Sig("rTRC"), Sig("gTRC"),
                                                    Sig("bTRC")};

// The type and channel offsets also serve mAB and mBA tags, whose headers begin the same way; the
// grid byte is read for lut16 and lut8 alone.
constexpr uint32_t kLutTypeOffset = 0;
constexpr uint32_t kInChannelsOffset = 8;
constexpr uint32_t kOutChannelsOffset = 9;
constexpr uint32_t kGridPointsOffset = 10;
constexpr uint32_t kLut16InEntriesOffset = 48;
constexpr uint32_t kLut16OutEntriesOffset = 50;
// The two 16-bit entry counts at 48 and 50 push the lut16 tables 4 bytes further than those of
// lut8.
constexpr uint32_t kLut16TablesOffset = 52;
constexpr uint32_t kLut8TablesOffset = 48;
constexpr uint32_t kLut8TableEntries = 256;

// A colour world's curve buffers hold four channels.
constexpr uint32_t kMaxChannels = 4;
constexpr uint32_t kMinGridPoints = 2;
// A one-byte grid field cannot exceed this. The limit matters in CheckSideShape, which takes the
// grid as a 32-bit number.
constexpr uint32_t kMaxGridPoints = 255;
// lut16 entry counts the format allows.
constexpr uint32_t kMinLut16Entries = 2;
constexpr uint32_t kMaxLut16Entries = 4096;
// Channel counts the format allows.
constexpr uint32_t kMaxFormatChannels = 15;

constexpr uint32_t kCurveTypeOffset = 0;
constexpr uint32_t kCurveCountOffset = 8;
constexpr uint32_t kParaFunctionOffset = 8;
// Covers the entry count of curv as well as the function type of para, so one size test lets
// CheckCurveTag read either.
constexpr uint32_t kCurveHeaderBytes = 12;
// Parameters of parametric function types 0 to 4, in the order g a b c d e f.
constexpr int kParaFunctionTypes = 5;
constexpr int kParaParamCount[kParaFunctionTypes] = {1, 3, 4, 5, 7};

// A tag of this size holds the XYZ numbers in full; longer tags are accepted too.
constexpr uint32_t kColorantTagMinBytes = kXyzNumbersOffset + kXyzNumbersBytes;

// Must pass before a count is used as a loop bound or a factor: a zero would make a colour table
// of no size look as if it fitted.
bool channelCountValid(uint32_t channels) {
  return channels >= 1 && channels <= kMaxFormatChannels;
}

// Positions of 32-bit fields that hold offsets from the start of the tag. A stored 0 means that
// the element is absent.
constexpr uint32_t kLutABBOffset = 12;
constexpr uint32_t kLutABMatrixOffset = 16;
constexpr uint32_t kLutABMOffset = 20;
constexpr uint32_t kLutABClutOffset = 24;
constexpr uint32_t kLutABAOffset = 28;
// The last offset field ends here (28 + 4), so a nonzero element offset below 32 would point back
// into the header.
constexpr uint32_t kLutABHeaderBytes = 32;
// Counted from the start of the colour table, not of the tag: 16 grid-point bytes come first, one
// for each possible input.
constexpr uint32_t kLutABClutPrecisionOffset = 16;

// Rounds up to a multiple of 4: a curv of one entry takes 14 bytes and the next curve starts 16
// on, while 12 stays 12.
uint32_t padded4(uint32_t bytes) { return (bytes + 3u) & ~3u; }

// `channels` curve elements, each padded to 4 bytes, from `offset`.
RuleReason checkCurveElements(const uint8_t *tag, uint32_t tagSize,
                              uint32_t offset, uint32_t channels) {
  // Kept in 64 bits so that adding the length of a curve near the 4 GiB limit cannot wrap the
  // position back into the tag.
  uint64_t at = offset;
  for (uint32_t c = 0; c < channels; ++c) {
    // Also keeps the subtraction below from wrapping, since it leaves at least one byte for
    // CheckCurveTag to judge.
    if (at >= tagSize) return RuleReason::kLutOverrun;
    CurveLayout curve;
    const RuleReason reason =
        CheckCurveTag(tag + at, tagSize - static_cast<uint32_t>(at), &curve);
    if (reason != RuleReason::kAccepted) return reason;
    // Curves have no offsets of their own: each start follows from the length of the curve before,
    // so they are walked in order. Three curv elements without entries start at offset, offset +
    // 12 and offset + 24. Padding after the last one may be missing, because only the start of a
    // further curve is tested.
    at += padded4(CurveElementBytes(curve));
  }
  return RuleReason::kAccepted;
}

// Expects a nonzero clut offset and channel counts already found valid in *layout, and adds the
// grid points and the entry size to it. CheckLutABTag passes its local copy, so a refusal here
// does not reach the caller's layout.
RuleReason checkLutABClut(const uint8_t *tag, uint32_t tagSize,
                          LutABLayout *layout) {
  const uint64_t at = layout->clut;
  // The grid points and the precision byte lie before the data, so this test must come before they
  // are read.
  if (at + kLutABClutDataOffset > tagSize) return RuleReason::kLutOverrun;
  // The count stops growing once it passes the tag's size.
  uint64_t nodes = 1;
  for (uint32_t a = 0; a < layout->inChannels; ++a) {
    const uint32_t points = tag[at + a];
    if (points < kMinGridPoints) return RuleReason::kLutTooFewGridPoints;
    // Axes beyond the array are still checked and counted, but their grid points are not stored.
    if (a < kLutABMaxClutInputs) layout->clutPoints[a] = points;
    if (nodes <= tagSize) nodes *= points;
  }
  const uint32_t entryBytes = tag[at + kLutABClutPrecisionOffset];
  if (entryBytes != 1 && entryBytes != 2) return RuleReason::kLutABPrecision;
  layout->clutEntryBytes = entryBytes;
  // Each node takes at least one byte, so a count above the tag's size is refused even if it
  // stopped growing early. Otherwise the exact size counts: 17 points on 3 axes give 4913 nodes,
  // which with 3 outputs of 2 bytes need 29478 bytes.
  if (nodes > tagSize ||
      at + kLutABClutDataOffset + nodes * layout->outChannels * entryBytes >
          tagSize)
    return RuleReason::kLutOverrun;
  return RuleReason::kAccepted;
}

}  // namespace

// The texts are predicates, to be put after a subject that the caller names. They are string
// literals, so nobody frees them.
const char *RuleText(RuleReason reason) {
  // There is no default label, which lets compilers warn when a new reason has no text. A value
  // outside the enumeration reaches the return at the end.
  switch (reason) {
    case RuleReason::kAccepted:
      return "is accepted";
    case RuleReason::kColorSpace:
      return "is for data other than RGB, CMYK and Lab";
    case RuleReason::kConnectionSpace:
      return "has a connection space other than XYZ and Lab";
    case RuleReason::kTagAbsent:
      return "is not in the profile";
    case RuleReason::kTagOutsideFile:
      return "runs past the end of the file";
    case RuleReason::kLutTooShort:
      return "is too short for a lookup table";
    case RuleReason::kLutWrongType:
      return "is not a lut16 or lut8 table";
    case RuleReason::kLutChannelsOutOfRange:
      return "has a channel count outside 1 to 15";
    case RuleReason::kLutTooFewGridPoints:
      return "has fewer than 2 grid points per axis";
    case RuleReason::kLutEntryCount:
      return "has curve tables of other than 2 to 4096 entries";
    case RuleReason::kLutOverrun:
      return "declares more data than it holds";
    case RuleReason::kLutChannelsOverFour:
      return "has 5 to 15 channels on a side, more than a colour world holds";
    case RuleReason::kSourceChannels:
      return "does not map 3 or 4 channels to 3, as a source must";
    case RuleReason::kDestinationChannels:
      return "does not map 3 channels to 3 or 4, as a destination must";
    case RuleReason::kGridSize:
      return "has a grid outside 2 to 255 points per axis";
    case RuleReason::kMatrixChannels:
      return "is a matrix/TRC side of other than 3 to 3 channels";
    case RuleReason::kColorantTooShort:
      return "is too short for an XYZ colorant";
    case RuleReason::kCurveTooShort:
      return "is too short for its curve";
    case RuleReason::kCurveWrongType:
      return "is not a curv or para curve";
    case RuleReason::kCurveOverrun:
      return "declares more curve entries than it holds";
    case RuleReason::kCurveFunctionType:
      return "is a parametric curve of a type other than 0 to 4";
    case RuleReason::kSingularMatrix:
      return "cannot be inverted";
    case RuleReason::kXYZSourceMeetsLab:
      return "gives XYZ, and the destination takes Lab: the connection "
             "spaces do not meet";
    case RuleReason::kXYZDestinationMeetsLab:
      return "takes XYZ, and the source gives Lab: the connection spaces do "
             "not meet";
    case RuleReason::kLutABWrongType:
      return "is not a lutAtoB or lutBtoA table";
    case RuleReason::kLutABOffset:
      return "has an element offset inside its header";
    case RuleReason::kLutABNoBCurves:
      return "has no B curves";
    case RuleReason::kLutABChannelsJoin:
      return "has elements whose channel counts do not join";
    case RuleReason::kLutABPrecision:
      return "has colour table entries of other than 1 or 2 bytes";
    case RuleReason::kTagNotLoaded:
      return "could not be loaded (memory ran out, or the file changed)";
    case RuleReason::kColorantWrongType:
      return "is not of type XYZ";
    case RuleReason::kPreciseTagType:
      return "is not a lut16, lut8, lutAtoB (source) or lutBtoA "
             "(destination) table, which a precise side reads";
    case RuleReason::kPreciseChannels:
      return "does not map the channels of the data colour space to or from "
             "the 3 of the connection space";
    case RuleReason::kMatrixTrcNotRgb:
      return "has no lookup table for the intent, and matrix/TRC is for RGB "
             "data";
    case RuleReason::kMediaWhite:
      return "is not a white absolute colorimetric can scale by (a component "
             "is not positive)";
  }
  return "is refused";
}

// Takes host-order words. A header left zeroed because the file was too short matches no signature
// and is refused here. When both spaces are wrong, the colour space is the one reported.
RuleReason CheckHeaderSpaces(uint32_t colorSpace, uint32_t connectionSpace) {
  if (colorSpace != kRgbSpace && colorSpace != kCmykSpace &&
      colorSpace != kLabSpace)
    return RuleReason::kColorSpace;
  if (connectionSpace != kXyzSpace && connectionSpace != kLabSpace)
    return RuleReason::kConnectionSpace;
  return RuleReason::kAccepted;
}

// The intent must be 0 to 3, as it is not checked here. Intent 3 on the source side gives A2B1.
uint32_t IntentTagSig(ProfileSide side, int32_t intent) {
  return side == ProfileSide::kSource ? kA2BTagSig[intent] : kB2ATagSig[intent];
}

// Chooses among the tables a profile has, with present[i] telling whether table i exists. The
// intent's own table comes first, then table 0, and -1 means neither is there. With only table 0
// present, intent 2 gives 0.
int PreciseTagIndex(const bool *present, int32_t intent) {
  const int index =
      intent == kAbsoluteColorimetric ? kRelativeColorimetric : int(intent);
  // An intent outside the range is not an error: the bounds test keeps it from indexing the flags,
  // and it takes the fallback below.
  if (index >= 0 && index < kIntentTagCount && present[index]) return index;
  return present[0] ? 0 : -1;
}

// c must be 0, 1 or 2, for CurveTagSig as well; neither checks it.
uint32_t ColorantTagSig(int c) { return kColorantSig[c]; }

uint32_t CurveTagSig(int c) { return kCurveSig[c]; }

RuleReason CheckTagPlace(uint32_t offset, uint32_t size, uint64_t fileSize) {
  // An empty tag is refused too, so LoadTag does not ask for a block of 0 bytes. The sum is made
  // in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and seem to fit.
  if (size == 0 || size > fileSize || uint64_t{offset} + size > fileSize)
    return RuleReason::kTagOutsideFile;
  return RuleReason::kAccepted;
}

// Fills *layout for an accepted table and also for kLutChannelsOverFour, whose table is well
// formed; on every other reason *layout stays as it was.
RuleReason CheckLutTag(const uint8_t *tag, uint32_t tagSize,
                       LutLayout *layout) {
  // These 48 bytes hold every field the two types share, so the type, channel and grid bytes can
  // be read without further tests.
  if (tagSize < kLut8TablesOffset) return RuleReason::kLutTooShort;
  const uint32_t type = ReadBE32(tag + kLutTypeOffset);
  if (type != kLut16Type && type != kLut8Type) return RuleReason::kLutWrongType;
  const bool lut16 = type == kLut16Type;
  // The lut16 entry counts at 48 and 50 are read below and need these 4 bytes more.
  if (lut16 && tagSize < kLut16TablesOffset) return RuleReason::kLutTooShort;

  const uint32_t in = tag[kInChannelsOffset];
  const uint32_t out = tag[kOutChannelsOffset];
  const uint32_t grid = tag[kGridPointsOffset];
  if (!channelCountValid(in) || !channelCountValid(out))
    return RuleReason::kLutChannelsOutOfRange;
  if (grid < kMinGridPoints) return RuleReason::kLutTooFewGridPoints;

  // A lut8 tag has no entry-count fields, so its fixed 256 stands for both sides.
  uint32_t inEntries = kLut8TableEntries;
  uint32_t outEntries = kLut8TableEntries;
  if (lut16) {
    inEntries = ReadBE16(tag + kLut16InEntriesOffset);
    outEntries = ReadBE16(tag + kLut16OutEntriesOffset);
    if (inEntries < kMinLut16Entries || inEntries > kMaxLut16Entries ||
        outEntries < kMinLut16Entries || outEntries > kMaxLut16Entries)
      return RuleReason::kLutEntryCount;
  }

  // Everything the tag declares must lie inside it. The colour table's count
  // stops growing once it passes the tag's size (up to 15 inputs of 255 grid
  // points would not fit 64 bits); every other term is small.
  const uint32_t entryBytes = lut16 ? 2 : 1;
  const uint32_t inTablesStart = lut16 ? kLut16TablesOffset : kLut8TablesOffset;
  // Starts from the output channels, so the product counts table entries, not grid nodes.
  uint64_t clutCount = out;
  for (uint32_t i = 0; i < in && clutCount <= tagSize; ++i) clutCount *= grid;
  // For a lut16 tag of 3 inputs, 3 outputs, 33 grid points and 256-entry curves, clutCount is 3 x
  // 35937 = 107811. The colour table then starts at 52 + 1536 = 1588, the output tables at 217210,
  // and the tag must reach 218746.
  const uint64_t clutStart =
      inTablesStart + uint64_t{entryBytes} * in * inEntries;
  const uint64_t outTablesStart = clutStart + entryBytes * clutCount;
  const uint64_t tagEnd =
      outTablesStart + uint64_t{entryBytes} * out * outEntries;
  // The first test is needed because a count that stopped growing makes tagEnd meaningless. Bytes
  // left over after tagEnd are accepted.
  if (clutCount > tagSize || tagEnd > tagSize) return RuleReason::kLutOverrun;

  layout->lut16 = lut16;
  layout->inChannels = in;
  layout->outChannels = out;
  layout->gridPoints = grid;
  layout->inEntries = inEntries;
  layout->outEntries = outEntries;
  layout->entryBytes = entryBytes;
  layout->inTablesStart = inTablesStart;
  layout->clutStart = clutStart;
  layout->clutCount = clutCount;
  layout->outTablesStart = outTablesStart;
  // A whole, well-formed table with more channels than a colour world holds.
  if (in > kMaxChannels || out > kMaxChannels)
    return RuleReason::kLutChannelsOverFour;
  return RuleReason::kAccepted;
}

// Separates the two kinds of refusal: a tag that fails the format checks gives true, while a
// well-formed table with too many channels gives false, as an accepted one does.
bool LutTagFallsBack(RuleReason reason) {
  return reason != RuleReason::kAccepted &&
         reason != RuleReason::kLutChannelsOverFour;
}

// Judges numbers alone, without the tag. `table` is false for a matrix/TRC side, which must pass
// the grid test as well.
RuleReason CheckSideShape(ProfileSide side, bool table, uint32_t inChannels,
                          uint32_t outChannels, uint32_t gridPoints) {
  if (side == ProfileSide::kSource) {
    if ((inChannels != 3 && inChannels != 4) || outChannels != 3)
      return RuleReason::kSourceChannels;
  } else {
    if (inChannels != 3 || (outChannels != 3 && outChannels != 4))
      return RuleReason::kDestinationChannels;
  }
  if (gridPoints < kMinGridPoints || gridPoints > kMaxGridPoints)
    return RuleReason::kGridSize;
  // Catches what the tests by side let through, such as a 4-channel matrix/TRC source.
  if (!table && (inChannels != 3 || outChannels != 3))
    return RuleReason::kMatrixChannels;
  return RuleReason::kAccepted;
}

// Looks at the size only; CheckPreciseColorantTag adds the type.
RuleReason CheckColorantTag(uint32_t tagSize) {
  return tagSize < kColorantTagMinBytes ? RuleReason::kColorantTooShort
                                        : RuleReason::kAccepted;
}

// tagSize is the number of bytes available from `tag` on and may exceed the curve, as it does when
// checkCurveElements passes the rest of a larger tag. *layout changes only on acceptance.
RuleReason CheckCurveTag(const uint8_t *tag, uint32_t tagSize,
                         CurveLayout *layout) {
  if (tagSize < kCurveHeaderBytes) return RuleReason::kCurveTooShort;
  const uint32_t type = ReadBE32(tag + kCurveTypeOffset);
  if (type == kCurvType) {
    const uint32_t count = ReadBE32(tag + kCurveCountOffset);
    // Computed in 64 bits because a count of 0x80000000 doubled would wrap to 0 and pass. A count
    // of 0 is accepted; in the ICC format it means the identity curve.
    if (kCurveEntriesOffset + 2 * uint64_t{count} > tagSize)
      return RuleReason::kCurveOverrun;
    *layout = CurveLayout{};
    layout->count = count;
    return RuleReason::kAccepted;
  }
  if (type != kParaType) return RuleReason::kCurveWrongType;
  // Read as unsigned 16 bits, so it cannot be negative and the upper bound alone protects the
  // index into kParaParamCount.
  const int functionType = ReadBE16(tag + kParaFunctionOffset);
  if (functionType >= kParaFunctionTypes) return RuleReason::kCurveFunctionType;
  const int params = kParaParamCount[functionType];
  // Type 3 has 5 parameters and so needs 12 + 20 = 32 bytes.
  if (kParaParamsOffset + 4 * uint64_t(params) > tagSize)
    return RuleReason::kCurveTooShort;
  *layout = CurveLayout{};
  layout->parametric = true;
  layout->functionType = functionType;
  layout->paramCount = params;
  return RuleReason::kAccepted;
}

// `layout` must come from CheckCurveTag on the same element, since nothing is bounded here, and
// `params` needs room for up to 7 values. The bytes 00 02 33 33 give 144179 / 65536, about 2.2.
void ReadParaParams(const uint8_t *element, const CurveLayout &layout,
                    double *params) {
  for (int k = 0; k < layout.paramCount; ++k)
    params[k] = S15Fixed16At(element + kParaParamsOffset + 4 * k);
}

// Gives 0 for a space that CheckHeaderSpaces would refuse. No table with valid channel counts
// matches 0, so CheckPreciseTableChannels then refuses it.
int DeviceChannelsOf(uint32_t colorSpace) {
  if (colorSpace == kRgbSpace || colorSpace == kLabSpace) return 3;
  if (colorSpace == kCmykSpace) return 4;
  return 0;
}

// The size test comes first, so that the four type bytes exist when they are read.
RuleReason CheckPreciseColorantTag(const uint8_t *tag, uint32_t tagSize) {
  const RuleReason reason = CheckColorantTag(tagSize);
  if (reason != RuleReason::kAccepted) return reason;
  return ReadBE32(tag) == kXyzType ? RuleReason::kAccepted
                                   : RuleReason::kColorantWrongType;
}

RuleReason CheckPreciseTableChannels(ProfileSide side, int deviceChannels,
                                     uint32_t inChannels,
                                     uint32_t outChannels) {
  // The device side is the input of a source and the output of a destination: a CMYK destination
  // table must have 3 inputs and 4 outputs. The other side is 3 wide for both XYZ and Lab.
  const bool source = side == ProfileSide::kSource;
  const uint32_t device = source ? inChannels : outChannels;
  const uint32_t pcs = source ? outChannels : inChannels;
  return device == uint32_t(deviceChannels) && pcs == 3
             ? RuleReason::kAccepted
             : RuleReason::kPreciseChannels;
}

// False only for a display profile below version 4. The whole version word can be compared because
// the major version is its top byte: 0x02400000 with class mntr gives false, 0x04000000 gives
// true.
bool MediaWhiteFromTag(uint32_t version, uint32_t deviceClass) {
  return !(version < kVersion4 && deviceClass == kDisplayClass);
}

RuleReason CheckMediaWhite(const double *xyz) {
  // Written as !(x > 0) so that NaN fails too, which x <= 0 would let through; infinity is left to
  // isfinite.
  for (int c = 0; c < 3; ++c)
    if (!(xyz[c] > 0.0) || !std::isfinite(xyz[c]))
      return RuleReason::kMediaWhite;
  return RuleReason::kAccepted;
}

// Gauss-Jordan elimination in place on a row-major matrix, with no second array. Pivots are taken
// from the diagonal without exchanging rows. On -1 the matrix may be partly reduced, so a caller
// that still needs it must pass a copy.
int InvertMatrix3(double *m) {
  for (int k = 0; k < 3; ++k) {
    double *row = m + 3 * k;
    // Kept apart because the division below overwrites row[k] while the pivot is still needed. The
    // pivot is tested in each round, since earlier rounds change it.
    const double p = row[k];
    if (p == 0.0 || !std::isfinite(p)) return -1;
    for (int j = 0; j < 3; ++j) row[j] = row[j] / p;
    // The division has just made this entry 1. Its place now holds the inverse's entry instead, so
    // a diagonal of 2, 4, 5 ends as 0.5, 0.25, 0.2.
    row[k] = 1.0 / p;
    for (int i = 0; i < 3; ++i) {
      if (i == k) continue;
      double *other = m + 3 * i;
      // Saved first, as the loop overwrites other[k] and later columns still need the old value.
      const double f = other[k];
      for (int j = 0; j < 3; ++j) {
        // Column k would become 0 and is reused for the inverse: 0 - f * (1 / p) is -f / p. The
        // other columns take the usual row subtraction.
        if (j == k)
          other[k] = -f / p;
        else
          other[j] = other[j] - row[j] * f;
      }
    }
  }
  return 0;
}

// Divides the transposed cofactors by the determinant. `inverse` must not overlap `m`, which is
// still read after the first results are stored. On false, `inverse` is untouched.
bool InvertMatrix3ByCofactors(const double *m, double *inverse) {
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  // Expansion along the first row, which reuses the three cofactors that form the first column of
  // the inverse.
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  if (det == 0.0 || !std::isfinite(det)) return false;
  inverse[0] = c00 / det;
  inverse[1] = (m[2] * m[7] - m[1] * m[8]) / det;
  inverse[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  inverse[3] = c01 / det;
  inverse[4] = (m[0] * m[8] - m[2] * m[6]) / det;
  inverse[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  inverse[6] = c02 / det;
  inverse[7] = (m[1] * m[6] - m[0] * m[7]) / det;
  inverse[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  return true;
}

// Runs the cofactor inversion only for its verdict and drops the result. This and
// CheckDestinationMatrix use different methods and need not agree: a matrix with 0 at m[0] can
// pass here and is refused there.
RuleReason CheckPreciseDestinationMatrix(const double *rgb2xyz) {
  double inverse[9];
  return InvertMatrix3ByCofactors(rgb2xyz, inverse)
             ? RuleReason::kAccepted
             : RuleReason::kSingularMatrix;
}

RuleReason CheckDestinationMatrix(const double *rgb2xyz) {
  // InvertMatrix3 overwrites its argument, so it works on a copy and the caller's matrix stays
  // intact.
  double m[9];
  for (int i = 0; i < 9; ++i) m[i] = rgb2xyz[i];
  return InvertMatrix3(m) == 0 ? RuleReason::kAccepted
                               : RuleReason::kSingularMatrix;
}

RuleReason CheckConnection(bool sourceTable, uint32_t sourceConnectionSpace,
                           bool destinationTable,
                           uint32_t destinationConnectionSpace) {
  // A matrix/TRC side never counts as XYZ here, whatever its header says, so it joins a Lab table
  // but not an XYZ one. A matrix source with an XYZ destination table gives
  // kXYZDestinationMeetsLab.
  const bool sourceXYZ = sourceTable && sourceConnectionSpace == kXyzSpace;
  const bool destinationXYZ =
      destinationTable && destinationConnectionSpace == kXyzSpace;
  if (sourceXYZ == destinationXYZ) return RuleReason::kAccepted;
  return sourceXYZ ? RuleReason::kXYZSourceMeetsLab
                   : RuleReason::kXYZDestinationMeetsLab;
}

// The length without padding, which checkCurveElements adds. The count must have passed
// CheckCurveTag, or the 32-bit product could wrap. A para curve of type 0 takes 16 bytes, a curv
// of 3 entries 18.
uint32_t CurveElementBytes(const CurveLayout &layout) {
  return layout.parametric
             ? kParaParamsOffset + 4 * static_cast<uint32_t>(layout.paramCount)
             : kCurveEntriesOffset + 2 * layout.count;
}

// Checks from the outside in: header, offsets, channel counts, then the contents of each element.
// The first failure is the one reported.
RuleReason CheckLutABTag(const uint8_t *tag, uint32_t tagSize,
                         LutABLayout *layout) {
  if (tagSize < kLutABHeaderBytes) return RuleReason::kLutTooShort;
  const uint32_t type = ReadBE32(tag + kLutTypeOffset);
  if (type != kLutAToBType && type != kLutBToAType)
    return RuleReason::kLutABWrongType;
  // Filled locally and copied out at the end, so a refused tag leaves *layout unchanged.
  LutABLayout l;
  l.aToB = type == kLutAToBType;
  l.inChannels = tag[kInChannelsOffset];
  l.outChannels = tag[kOutChannelsOffset];
  if (!channelCountValid(l.inChannels) || !channelCountValid(l.outChannels))
    return RuleReason::kLutChannelsOutOfRange;
  l.bCurves = ReadBE32(tag + kLutABBOffset);
  l.matrix = ReadBE32(tag + kLutABMatrixOffset);
  l.mCurves = ReadBE32(tag + kLutABMOffset);
  l.clut = ReadBE32(tag + kLutABClutOffset);
  l.aCurves = ReadBE32(tag + kLutABAOffset);
  // Only the starts are tested here, which is enough to begin reading an element; the lengths are
  // checked per element below.
  for (uint32_t offset : {l.bCurves, l.matrix, l.mCurves, l.clut, l.aCurves}) {
    if (offset == 0) continue;
    if (offset < kLutABHeaderBytes) return RuleReason::kLutABOffset;
    if (offset >= tagSize) return RuleReason::kLutOverrun;
  }
  if (l.bCurves == 0) return RuleReason::kLutABNoBCurves;
  // The channels each element sees: in mAB the A curves and the table's
  // inputs are the inputs, the rest the outputs; in mBA the B curves, matrix,
  // M curves and the table's inputs are the inputs, the A curves the outputs.
  const uint32_t bSide = l.aToB ? l.outChannels : l.inChannels;
  // An mBA table from Lab to CMYK has 3 inputs and 4 outputs, so its B side is 3 and its A side 4.
  const uint32_t aSide = l.aToB ? l.inChannels : l.outChannels;
  // Only the colour table can change the number of channels, so without one both sides must be
  // equal. The matrix works on exactly 3.
  if ((l.clut == 0 && l.inChannels != l.outChannels) ||
      (l.matrix != 0 && bSide != 3))
    return RuleReason::kLutABChannelsJoin;
  if (l.matrix != 0 && uint64_t{l.matrix} + kLutABMatrixBytes > tagSize)
    return RuleReason::kLutOverrun;
  // The side's channel count decides how many curves are walked, so this has to follow the join
  // test above. Each later element is examined only while the reason is still kAccepted.
  RuleReason reason = checkCurveElements(tag, tagSize, l.bCurves, bSide);
  if (reason == RuleReason::kAccepted && l.mCurves != 0)
    reason = checkCurveElements(tag, tagSize, l.mCurves, bSide);
  if (reason == RuleReason::kAccepted && l.aCurves != 0)
    reason = checkCurveElements(tag, tagSize, l.aCurves, aSide);
  // Last, because it also writes the grid points and entry size into l, which the copy below hands
  // to the caller.
  if (reason == RuleReason::kAccepted && l.clut != 0)
    reason = checkLutABClut(tag, tagSize, &l);
  if (reason == RuleReason::kAccepted) *layout = l;
  return reason;
}
