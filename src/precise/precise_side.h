// Full-precision description of one side of a profile, for precise colour
// worlds: the tags a side uses for an intent, read at their own precision
// (lut16/lut8 at full length and 16 bits, lutAtoBType/lutBtoAType, matrix/TRC
// with curv of any length and every para type) and evaluated in IEEE double.
//
// The two sides meet in PCS XYZ relative to the ICC D50 illuminant
// (0.9642, 1.0, 0.8249), as doubles with Y of the perfect diffuser = 1.0,
// media-relative (the relative colorimetric meaning); absolute colorimetric
// scaling by the media white point is applied by the caller through
// PreciseMediaWhite. A Lab PCS (v2 or v4 encoding, told apart by the profile
// version and the tag type) is converted inside.
#ifndef TCM_PRECISE_PRECISE_SIDE_H
#define TCM_PRECISE_PRECISE_SIDE_H

#include <cstdint>

#include "TarvelColorMatch.h"

struct PreciseSide;   // opaque; owns every buffer it needs
struct PreciseCurve;  // precise/precise_curve.h

// Reads the side of `ref` that a precise world uses for `intent` (0 to 3):
// `source` true reads device -> PCS (AToB tags, else matrix/TRC), false
// PCS -> device (BToA tags, else the inverted matrix/TRC). A missing intent
// tag falls back to the 0 tag, as ICC says. Returns null when the profile
// cannot give such a side (no usable tag, channel counts other than 3 or 4
// on the device side, damaged data) or memory ran out. Never crashes on
// hostile bytes; every count, offset and size is checked against the tag.
PreciseSide *ReadPreciseSide(ProfileHandle *ref, int32_t intent, bool source);
// The device -> PCS side of `ref` at relative colorimetric, without what the
// black point detection needs: how the profile says its device values look.
PreciseSide *ReadPreciseColorimetricSide(ProfileHandle *ref);
void FreePreciseSide(PreciseSide *side);

// Device channels (3 or 4) of the side.
int PreciseDeviceChannels(const PreciseSide *side);

// Source side: device values in 0..1 (channel order of the profile; for
// CMYK the ink amounts, 0 = no ink) to PCS XYZ.
void PreciseDeviceToXYZ(const PreciseSide *side, const double *device,
                        double *xyz);
// Destination side: PCS XYZ to device values in 0..1, clamped.
void PreciseXYZToDevice(const PreciseSide *side, const double *xyz,
                        double *device);

// Whether the side is matrix/TRC (its three curves, then its matrix, or
// the matrix, then the curves' inverses), and if so its matrix, row-major
// (xyz[r] = sum over c of matrix[3 r + c] x value[c]): for a source the
// colorant columns, linear RGB to XYZ; for a destination the inverse it
// applies, XYZ to linear RGB.
bool PreciseMatrixShaper(const PreciseSide *side, double matrix[9]);

// For a matrix/TRC side, channel `channel`'s curve at device value x (0..1)
// as the side applies it: a source's linear value; for a destination the
// rising function whose inverse it applies (PreciseXYZToDevice gives a
// device value of at least x exactly where the linear value reaches this).
// False when the side is not matrix/TRC or a destination's curve falls.
bool PreciseShaperValue(const PreciseSide *side, int channel, double x,
                        double *linear);

// For a matrix/TRC side, channel `channel`'s curve: what PreciseShaperValue
// evaluates for a source; for a destination the curve whose inverse it
// applies (PreciseCurveInverse), made ready for it. Null for other sides.
const PreciseCurve *PreciseShaperCurve(const PreciseSide *side, int channel);

// The device values (0..1, rising, first 0 and last 1) of `points` grid
// nodes along device channel `channel` of a source side. Where the side's
// chain starts with curves that feed a colour table (the input tables of
// lut16Type and lut8Type, the A curves of lutAtoBType) whose cells along the
// channel divide the grid's points - 1: the least device values at which
// the channel's curve reaches the table's nodes, and even device steps
// between them, so that the table's nodes and the edges of its pieces lie
// on grid nodes. Otherwise, and where the curve does not rise through the
// table's nodes, even device steps.
void PreciseNodeDevices(const PreciseSide *side, int channel, int points,
                        double *device);

// The media white point (mediaWhitePointTag, D50 when absent) as XYZ.
void PreciseMediaWhite(const PreciseSide *side, double *xyz);

// The side's black point in PCS XYZ for black point compensation, detected
// as Little CMS's cmsDetectBlackPoint (source side) and
// cmsDetectDestinationBlackPoint (destination side) detect it for `intent`.
void PreciseBlackPoint(const PreciseSide *side, int32_t intent, double *xyz);

// Whether a connection into `destination` at `intent` compensates black
// points unasked: a version 4 destination at perceptual or saturation, whose
// PCS black is the perceptual reference medium's and not zero, takes the
// source's black onto that black as Little CMS's transforms do.
bool PreciseImpliesBlackPointCompensation(const PreciseSide *destination,
                                          int32_t intent);

#endif  // TCM_PRECISE_PRECISE_SIDE_H
