// The rules a profile's tags must meet before a colour world is built from
// them, decided from bytes and sizes alone: which tag a side reads for an
// intent, whether a lookup-table, curve or colorant tag is usable and why
// not, the side channel rules, the destination matrix inversion and the
// connection-space rule. No I/O: the readers and the creation decide through
// these functions, and tcmatch info reports from the same ones.
#ifndef TCM_PROFILE_PROFILE_RULES_H
#define TCM_PROFILE_PROFILE_RULES_H

#include <cstdint>

#include "profile/icc_format.h"

// Why a tag or a side is not used, or kAccepted.
enum class RuleReason : uint8_t {
  kAccepted,
  // The header.
  kColorSpace,       // a data colour space other than RGB, CMYK and Lab
  kConnectionSpace,  // a connection space other than XYZ and Lab
  // Where a tag is.
  kTagAbsent,       // not in the tag table
  kTagOutsideFile,  // empty, or runs past the end of the file
  // A lookup-table tag (lut16Type "mft2", lut8Type "mft1").
  kLutTooShort,            // shorter than its fixed fields
  kLutWrongType,           // neither lut16 nor lut8
  kLutChannelsOutOfRange,  // a channel count outside 1 to 15
  kLutTooFewGridPoints,    // fewer than 2 grid points per axis
  kLutEntryCount,          // a lut16 table entry count outside 2 to 4096
  kLutOverrun,             // its tables run past the end of the tag
  kLutChannelsOverFour,    // whole, but 5 to 15 channels on a side
  // The shape of a side.
  kSourceChannels,       // a source table maps other than 3 or 4 to 3
  kDestinationChannels,  // a destination table maps other than 3 to 3 or 4
  kGridSize,             // grid points outside 2 to 255
  kMatrixChannels,       // a matrix/TRC side other than 3 to 3
  // Matrix/TRC tags.
  kColorantTooShort,   // an XYZ colorant tag shorter than its numbers
  kCurveTooShort,      // shorter than its fixed fields or parameters
  kCurveWrongType,     // neither curv nor para
  kCurveOverrun,       // a curv entry count past the end of the tag
  kCurveFunctionType,  // a para function type other than 0 to 4
  kSingularMatrix,     // the destination colorant matrix cannot be inverted
  // Two sides in one world.
  kXYZSourceMeetsLab,       // an XYZ source table, a Lab destination
  kXYZDestinationMeetsLab,  // an XYZ destination table, a Lab source
  // lutAtoBType ("mAB ") and lutBtoAType ("mBA ") tags, read by precise
  // worlds; too short, channel counts, grid points and overruns share the
  // lookup-table reasons above, a damaged curve element the curve reasons.
  kLutABWrongType,     // neither lutAtoB nor lutBtoA
  kLutABOffset,        // an element offset inside the tag's header
  kLutABNoBCurves,     // no B curves, which every such tag holds
  kLutABChannelsJoin,  // elements whose channel counts do not join
  kLutABPrecision,     // colour table entries of other than 1 or 2 bytes
  // Loading a tag.
  kTagNotLoaded,  // in the file, but memory ran out or it could not be read
  // Precise worlds' sides.
  kColorantWrongType,  // a colorant tag not of type XYZ
  kPreciseTagType,     // an intent tag of a type a precise side does not read
  kPreciseChannels,    // a table that does not map the data colour space's
                       // channels to (source) or from (destination) the 3 of
                       // the connection space
  kMatrixTrcNotRgb,    // no intent table, and data other than RGB
  kMediaWhite,         // a media white absolute colorimetric cannot scale by
};

// A short English phrase for `reason` ("runs past the end of the file"), to
// follow the name of the tag or side it is about.
const char *RuleText(RuleReason reason);

// The header's data colour space and connection space (signatures in host
// order) of a profile the library opens.
RuleReason CheckHeaderSpaces(uint32_t colorSpace, uint32_t connectionSpace);

enum class ProfileSide : uint8_t { kSource, kDestination };

// Rendering intents 0 to 3 (profile/icc_format.h). Intents 1 and 3
// (relative and absolute colorimetric) read the same tags.

// The lookup-table tag `side` reads for `intent` (0 to 3): A2Bn for a source,
// B2An for a destination.
uint32_t IntentTagSig(ProfileSide side, int32_t intent);

// The intent tags a side can hold: 0 to 2 (A2B0 to A2B2, B2A0 to B2A2).
constexpr int kIntentTagCount = 3;

// The intent tag a precise world's side reads for `intent` (0 to 3), from
// which of the side's intent tags the tag table holds (`present`, 0 to 2):
// the intent's own (absolute colorimetric reads the relative one), else the
// 0 tag, as ICC says a missing intent tag falls back; -1 when neither is
// there, and the side is then matrix/TRC. Unlike a specified world's side, a
// tag that is there but unreadable is not passed over: the side is refused.
int PreciseTagIndex(const bool *present, int32_t intent);

// The tags of a matrix/TRC side, channel c = 0, 1, 2 (red, green, blue),
// read in that order: colorant c, then curve c.
constexpr int kMatrixTrcChannels = 3;
uint32_t ColorantTagSig(int c);
uint32_t CurveTagSig(int c);

// A tag-table entry against the file: kTagOutsideFile when the tag is empty
// or its bytes do not all lie in a file of `fileSize` bytes. Nothing is
// loaded for such a tag.
RuleReason CheckTagPlace(uint32_t offset, uint32_t size, uint64_t fileSize);

// What a lookup-table tag declares, in bytes from the start of the tag.
struct LutLayout {
  bool lut16 = false;
  uint32_t inChannels = 0;
  uint32_t outChannels = 0;
  uint32_t gridPoints = 0;
  uint32_t inEntries = 0;   // entries per input table
  uint32_t outEntries = 0;  // entries per output table
  uint32_t entryBytes = 0;  // 2 for lut16, 1 for lut8
  uint32_t inTablesStart = 0;
  uint64_t clutStart = 0;
  uint64_t clutCount = 0;  // colour table entries
  uint64_t outTablesStart = 0;
};

// Checks the `tagSize` bytes of a lookup-table tag. kAccepted when a colour
// world can read it (1 to 4 channels on each side); kLutChannelsOverFour when
// it is whole but declares 5 to 15 channels on a side. *layout is filled for
// these two and not to be used otherwise.
RuleReason CheckLutTag(const uint8_t *tag, uint32_t tagSize, LutLayout *layout);

// Whether a lookup-table verdict sends the side to its matrix/TRC tags (the
// tag is absent, not loadable or unreadable) rather than deciding the side
// (accepted, or refused for holding more channels than a world holds).
bool LutTagFallsBack(RuleReason reason);

// The channel counts and grid size of a side that a colour world holds: a
// source maps 3 or 4 channels to 3, a destination 3 to 3 or 4, a matrix/TRC
// side (no colour table) 3 to 3; 2 to 255 grid points.
RuleReason CheckSideShape(ProfileSide side, bool table, uint32_t inChannels,
                          uint32_t outChannels, uint32_t gridPoints);

// XYZType colorant tag of `tagSize` bytes: its three numbers at 8 to 19.
constexpr uint32_t kXyzNumbersOffset = 8;
constexpr uint32_t kXyzNumbersBytes = 12;
RuleReason CheckColorantTag(uint32_t tagSize);

// What a curve tag declares. A para function has at most kParaMaxParams
// parameters, g a b c d e f.
constexpr int kParaMaxParams = 7;
struct CurveLayout {
  bool parametric = false;
  uint32_t count = 0;    // curv: entries, from offset 12
  int functionType = 0;  // para: 0 to 4
  int paramCount = 0;    // para: s15Fixed16 parameters, from offset 12
};
constexpr uint32_t kCurveEntriesOffset = 12;
constexpr uint32_t kParaParamsOffset = 12;

// Checks the `tagSize` bytes of a curve tag (curveType "curv" or
// parametricCurveType "para"); fills *layout when it returns kAccepted.
RuleReason CheckCurveTag(const uint8_t *tag, uint32_t tagSize,
                         CurveLayout *layout);

// Bytes a curve element takes (12 + 2n for curv, 12 + 4 x parameters for
// para), before the padding that aligns what follows it.
uint32_t CurveElementBytes(const CurveLayout &layout);

// What a lutAtoBType or lutBtoAType tag declares: element offsets from the
// start of the tag, 0 for an absent element.
constexpr int kLutABMaxClutInputs = 4;
struct LutABLayout {
  bool aToB = false;  // "mAB "; false for "mBA "
  uint32_t inChannels = 0;
  uint32_t outChannels = 0;
  uint32_t bCurves = 0;
  uint32_t matrix = 0;
  uint32_t mCurves = 0;
  uint32_t clut = 0;
  uint32_t aCurves = 0;
  uint32_t clutPoints[kLutABMaxClutInputs] = {};  // per input, first four
  uint32_t clutEntryBytes = 0;                    // 1 or 2
};
// lutAtoBType / lutBtoAType layout: curve elements one after another, each
// padded to 4 bytes; a 48-byte matrix (3 x 3 then 3 offsets, s15Fixed16); a
// colour table of 16 bytes of grid points, 1 byte of precision, 3 padding,
// then the entries.
constexpr uint32_t kLutABMatrixBytes = 48;
constexpr uint32_t kLutABClutDataOffset = 20;

// Checks the `tagSize` bytes of a lutAtoBType or lutBtoAType tag whole:
// every offset, every curve element, the colour table (grid points multiplied
// in 64 bits, times the outputs and the entry size, within the tag), and that
// the elements join (a matrix needs three channels on its side; without a
// table both sides have as many channels). Fills *layout when it returns
// kAccepted.
RuleReason CheckLutABTag(const uint8_t *tag, uint32_t tagSize,
                         LutABLayout *layout);

// Reads the `layout.paramCount` s15Fixed16 parameters of a para curve
// element that CheckCurveTag accepted into params[0..]; the others are left
// as they are.
void ReadParaParams(const uint8_t *element, const CurveLayout &layout,
                    double *params);

// The device channels a side has for the header's data colour space: 3 for
// RGB and Lab, 4 for CMYK, 0 for any other.
int DeviceChannelsOf(uint32_t colorSpace);

// A precise world's colorant tag of `tagSize` bytes: its numbers, and of
// type XYZ.
RuleReason CheckPreciseColorantTag(const uint8_t *tag, uint32_t tagSize);

// A precise side's lookup table must map the `deviceChannels` of its data
// colour space to the connection space's 3 (source), or the 3 to them
// (destination).
RuleReason CheckPreciseTableChannels(ProfileSide side, int deviceChannels,
                                     uint32_t inChannels, uint32_t outChannels);

// Whether a precise side takes its media white from its wtpt tag (when that
// is a whole XYZ tag; D50 otherwise): every profile but a version 2 display
// profile, whose PCS values are relative to D50 whatever its tag says, as
// Little CMS reads them.
bool MediaWhiteFromTag(uint32_t version, uint32_t deviceClass);

// A media white that absolute colorimetric scales by: every component
// positive and finite; kMediaWhite otherwise.
RuleReason CheckMediaWhite(const double *xyz);

// Gauss-Jordan inversion in place, without pivoting. Returns 0, or -1 when a
// pivot is zero or not finite (the matrix is then undefined).
int InvertMatrix3(double *m);

// A destination colorant matrix (9 doubles, row-major) must invert through
// InvertMatrix3: kSingularMatrix when it does not. `rgb2xyz` is not changed.
RuleReason CheckDestinationMatrix(const double *rgb2xyz);

// The inverse of a 3 x 3 matrix (row-major) through its cofactors: any
// invertible colorant matrix, whatever the order of its pivots. False when
// the determinant is 0 or not finite. Precise worlds invert a destination's
// colorant matrix this way.
bool InvertMatrix3ByCofactors(const double *m, double *inverse);

// A precise world's destination colorant matrix must invert through
// InvertMatrix3ByCofactors: kSingularMatrix when it does not.
RuleReason CheckPreciseDestinationMatrix(const double *rgb2xyz);

// Colour tables hand over their connection-space bytes as they stand, and a
// matrix/TRC side speaks the 8-bit Lab encoding: a table in the XYZ
// connection space meets only another table in the XYZ connection space.
// `...ConnectionSpace` is the header's signature in host order.
RuleReason CheckConnection(bool sourceTable, uint32_t sourceConnectionSpace,
                           bool destinationTable,
                           uint32_t destinationConnectionSpace);

#endif  // TCM_PROFILE_PROFILE_RULES_H
