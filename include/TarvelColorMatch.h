/*
 * TarvelColorMatch: colour matching for photo printer drivers.
 *
 * A host opens an ICC source and destination profile, builds a colour world
 * from them for one rendering intent, matches 8-bit pixel data through it
 * (interleaved or planar, three or four channels on either side; 16-bit data
 * too through a precise world), may export it as the printer's ESC 'Z' '3'
 * lookup-table block, and disposes of it.
 *
 * Every function exists twice: under its plain name in the caller-cleans
 * convention (SDKCM_CDECL) and under the same name with a trailing underscore
 * in the callee-cleans convention (SDKCM_STDCALL). On platforms with a single
 * calling convention both macros are empty and the two forms are identical.
 *
 * Results are plain values; each function states its own convention. Nothing
 * is logged and no error code is kept. A null pointer where a function needs
 * one gives that function's failure result and nothing is written; the
 * pointers that may be null say so.
 *
 * This header is valid C and C++.
 */
#ifndef TARVEL_COLOR_MATCH_H
#define TARVEL_COLOR_MATCH_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define SDKCM_CDECL __cdecl
#define SDKCM_STDCALL __stdcall
#else
#define SDKCM_CDECL
#define SDKCM_STDCALL
#endif

#if defined(_WIN32)
#define SDKCM_API
#elif defined(__GNUC__)
#define SDKCM_API __attribute__((visibility("default")))
#else
#define SDKCM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The handle of an open profile file. The host owns the variable that holds
 * it and passes its address to every profile operation. */
typedef void *ProfileHandle;

/* The handle of a colour world: opaque, never an address. Null means none. */
typedef void *ColorWorldHandle;

/* An interleaved 8-bit buffer. A pixel is `channels` bytes (3 or 4); a row is
 * `width` pixels followed by `rowBytes - width * channels` bytes of padding,
 * which matching never reads or writes. */
typedef struct PixelMap {
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t rowBytes;
  uint8_t *baseAddr;
} PixelMap;

/* A planar 8-bit buffer: plane k holds channel k, one byte per pixel. All
 * planes share `rowBytes`; a row is `width` bytes and then padding. Only the
 * first `channels` plane addresses are used. */
typedef struct PlaneMap {
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t rowBytes;
  uint8_t *planeAddr[4];
} PlaneMap;

/* An interleaved 16-bit buffer: as PixelMap, with samples of two bytes in the
 * host's byte order (0 .. 65535). A pixel is `channels` samples (3 or 4) of
 * 2 bytes; `rowBytes` counts bytes and must be even; a row is `width` pixels
 * followed by `rowBytes - 2 * width * channels` bytes of padding, which
 * matching never reads or writes. */
typedef struct PixelMap16 {
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t rowBytes;
  uint16_t *baseAddr;
} PixelMap16;

/* A planar 16-bit buffer: plane k holds channel k, one 16-bit sample per
 * pixel. All planes share `rowBytes` (bytes, even); a row is `width` samples
 * and then padding. Only the first `channels` plane addresses are used. */
typedef struct PlaneMap16 {
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t rowBytes;
  uint16_t *planeAddr[4];
} PlaneMap16;

/* Size of a tone-curve set: five 256-byte curves. Curve 0 acts on every
 * channel first, then curve c + 1 on channel c. */
#define SDKCM_TONE_CURVE_SET_BYTES 1280
/* Size of the printer lookup-table block (begins ESC 'Z' '3'). */
#define SDKCM_IPB_BYTES 29484

#define SDKCM_DECLARE_BOTH(ret, name, params) \
  SDKCM_API ret SDKCM_CDECL name params;      \
  SDKCM_API ret SDKCM_STDCALL name##_ params;

/* Opens `fileName` for reading (others may read it too) and stores the file
 * handle in *profile. Returns 0 when the profile is open and its data colour
 * space is RGB, CMYK or Lab and its connection space XYZ or Lab; otherwise -1.
 * When the file could not be opened *profile is untouched; when it was opened
 * but refused it has been closed again and *profile must not be used. A null
 * `fileName` or `profile` gives -1. */
SDKCM_DECLARE_BOTH(int32_t, SDKCMOpenProfile,
                   (const char *fileName, ProfileHandle *profile))

/* Closes the profile. Returns nonzero when the handle was closed, 0 when not
 * (also for a null `profile`). *profile is not cleared. */
SDKCM_DECLARE_BOTH(int32_t, SDKCMCloseProfile, (ProfileHandle * profile))

/* Fills `table` (1280 bytes) with five 256-entry power curves. Each exponent is
 * a signed 16-bit number of hundredths (100 = 1.0, 220 = 2.2); only the low 16
 * bits of each argument are read. Returns 256, or 0 for a null `table`. */
SDKCM_DECLARE_BOTH(int32_t, SDKCMCreatLUT,
                   (int32_t exponent0, int32_t exponent1, int32_t exponent2,
                    int32_t exponent3, int32_t exponent4, uint8_t *table))

/* Builds a colour world for `intent` (0 perceptual, 1 relative colorimetric,
 * 2 saturation, 3 absolute colorimetric, which equals 1) from two open
 * profiles. Each tone-curve set is 1280 bytes or null. Returns the handle, or
 * null when the profiles cannot be combined (a lookup-table tag with 1, 2 or
 * 5 to 15 channels where a colour world needs 3 or 4, for example), memory
 * ran out or a profile reference is null. The profiles may be closed as soon
 * as this returns. */
SDKCM_DECLARE_BOTH(ColorWorldHandle, SDKCMCreateColorWorld,
                   (int32_t intent, ProfileHandle *sourceProfile,
                    const uint8_t *inToneCurves,
                    ProfileHandle *destinationProfile,
                    const uint8_t *outToneCurves))

/* Releases a colour world. A null or unknown handle is ignored. */
SDKCM_DECLARE_BOTH(void, SDKCMDisposeColorWorld, (ColorWorldHandle world))

/* Matches an interleaved buffer. With `dst` null the results are written back
 * into `src` (a 4-to-3 world packs its 3-byte results from the start of each
 * row; a 3-to-4 world is refused). The pixel count comes from `src`; `dst`
 * must hold as many rows and pixels. Returns 0 when matched, -1 when refused
 * (channel counts that do not fit the world, negative sizes, rows shorter
 * than `rowBytes` allows, missing buffers, a handle that is not a world); a
 * refused call writes nothing. */
SDKCM_DECLARE_BOTH(int32_t, SDKCMMatchPixelMap,
                   (ColorWorldHandle world, const PixelMap *src,
                    const PixelMap *dst))

/* Matches a planar buffer, as SDKCMMatchPixelMap. In place, a 4-to-3 world
 * writes planes 0 to 2 and leaves plane 3 as it was. */
SDKCM_DECLARE_BOTH(int32_t, SDKCMMatchPlaneMap,
                   (ColorWorldHandle world, const PlaneMap *src,
                    const PlaneMap *dst))

/* Matches an interleaved 16-bit buffer through a precise world
 * (SDKCM_WORLD_PRECISE, below); every other world refuses it (-1). The
 * buffers, the in-place rules (`dst` null: a 4-to-3 world packs its 6-byte
 * results from the start of each row; a 3-to-4 world is refused), the
 * results (0 matched, -1 refused) and the refusals are SDKCMMatchPixelMap's,
 * and an odd `rowBytes` in either map is refused too, even for an empty map.
 * A refused call writes nothing.
 *
 * Four-channel values are complements (v stands for the device value
 * 65535 - v) on both sides. A sample v stands at the pixel value v / 257 of
 * the world's 8-bit scale, and the grid is interpolated there at the full
 * precision of the sample: the cell that holds it and its place in the cell
 * come from where the world's nodes lie (three inputs: 33 even steps; four
 * inputs: the node placement described under SDKCMCreateColorWorldEx),
 * weights in 1/16384, the interpolation exact in integers (four inputs:
 * tetrahedral over channels 1 to 3 at both cells along channel 0, combined
 * linearly along it), and every output value is the interpolated
 * destination value times 257, rounded half up. Pixels of three equal
 * values take the grid's interpolation like any other: a world's grey axis
 * (SDKCMCreateColorWorldEx) holds 8-bit results, and the grid is the better
 * answer at 16 bits. A per-channel world that looks up evaluates each channel's
 * transform at every 16-bit value at creation (rounded half up); one that
 * copies at 8 bits (every channel the identity) copies at 16 bits too.
 *
 * Tone-curve sets act as on 8-bit data, read at 16 bits by linear
 * interpolation between their entries: where the world applies the 8-bit
 * table c to a channel (curve 0 followed by that channel's curve), a 16-bit
 * value v = 257 i + r (0 <= r < 257) becomes 257 c[i] + (c[i + 1] - c[i]) r
 * (257 c[255] for v = 65535): the input curves before the grid, the output
 * curves on the rounded result. So an 8-bit value v given as 257 v takes the
 * grid where the 8-bit v does, and comes out within one 8-bit level of the
 * 8-bit maps' result times 257, except on grey pixels where the world has a
 * grey axis, and where output curves rise by more than a level between the
 * entries the two results fall between. */
SDKCM_DECLARE_BOTH(int32_t, SDKCMMatchPixelMap16,
                   (ColorWorldHandle world, const PixelMap16 *src,
                    const PixelMap16 *dst))

/* Matches a planar 16-bit buffer, as SDKCMMatchPixelMap16 (and the planar
 * rules of SDKCMMatchPlaneMap: in place, a 4-to-3 world writes planes 0 to 2
 * and leaves plane 3 as it was). */
SDKCM_DECLARE_BOTH(int32_t, SDKCMMatchPlaneMap16,
                   (ColorWorldHandle world, const PlaneMap16 *src,
                    const PlaneMap16 *dst))

/* The world's input and output channel counts (3 or 4); 0 for a handle that is
 * not a world. */
SDKCM_DECLARE_BOTH(int32_t, SDKCMGetNumsOfInPixComp, (ColorWorldHandle world))
SDKCM_DECLARE_BOTH(int32_t, SDKCMGetNumsOfOutPixComp, (ColorWorldHandle world))

/* Reads part of a tag. With `buffer` null, stores the tag's whole size in
 * *size. Otherwise reads *size bytes from `offset` bytes into the tag's data
 * (the type signature is at offset 0) and stores the count actually read; a
 * read ends at the end of the file. Returns 0 when the tag exists, -1 when it
 * does not or `profile` or `size` is null (then *size and the buffer are
 * untouched). */
SDKCM_DECLARE_BOTH(int32_t, SDKCMGetPartialProfileElement,
                   (ProfileHandle * profile, uint32_t tagSignature,
                    uint32_t offset, uint32_t *size, void *buffer))

/* Fills `header` (128 bytes) with the profile header, its first 84 bytes
 * converted to host byte order field by field. Returns the creator field; 0,
 * writing nothing, when `profile` or `header` is null. */
SDKCM_DECLARE_BOTH(uint32_t, SDKCMGetProfileHeader,
                   (ProfileHandle * profile, void *header))

/* Exports a colour world with three inputs and three outputs as the 29484-byte
 * printer block. Returns 29484 when the world can be exported (and fills
 * `buffer` unless it is null), 0 when it cannot (nothing written). */
SDKCM_DECLARE_BOTH(int32_t, SDKCMConvertColorWorldToIPB,
                   (ColorWorldHandle world, uint8_t *buffer))

/* Stores the tag count in *count and returns it. With `table` given
 * (4 + 12 * count bytes), also fills it with the count and the entries
 * (signature, offset, size), each in host byte order; `table` may be null.
 * Returns 0, writing nothing, when `profile` or `count` is null. */
SDKCM_DECLARE_BOTH(uint32_t, SDKCMGetTagTableInfo,
                   (ProfileHandle * profile, uint32_t *count, void *table))

/* Flags of SDKCMCreateColorWorldEx. */
#define SDKCM_WORLD_PRECISE 0x00000001u
#define SDKCM_WORLD_BLACK_POINT_COMPENSATION 0x00000002u

/* Builds a colour world as SDKCMCreateColorWorld does, with `flags`:
 *
 * - 0: exactly SDKCMCreateColorWorld's world, the same bytes in every use.
 * - SDKCM_WORLD_PRECISE: a precise world. Its grid is indexed by the source
 *   pixel values and holds destination pixel values as 16-bit nodes
 *   (1/128 of an 8-bit level), sampled in double precision from the
 *   profiles' full-precision data: lut16 and lut8 tags at full length,
 *   lutAtoBType and lutBtoAType tags, matrix/TRC profiles (curv of any
 *   length, every para type, inverted analytically or densely), Lab (v2 and
 *   v4 encodings) and XYZ connection spaces. A missing intent tag falls back
 *   to the 0 tag; intent 3 is absolute colorimetric (the source's media
 *   white scaled to the destination's). Into a version 4 destination at
 *   intents 0 and 2, whose PCS black is the perceptual reference medium's,
 *   black points are compensated as with the flag below. 33 grid points
 *   per axis for three inputs (tetrahedral interpolation), 17 for four
 *   (tetrahedral over channels 1 to 3, linear along channel 0), dividing
 *   the device range evenly (from a matrix/TRC source whose curves are
 *   gentler than a gamma of 2, evenly in linear light to the power 1/2.2;
 *   from a four-channel table source, at its table's nodes).
 *   Between two
 *   matrix/TRC RGB profiles the world
 *   has no grid: each output is the destination's curve inverse, rounded
 *   to the nearest value, of the exact sum of the source's linear values
 *   through the joined matrices (linear values in 1/2^23; per channel where
 *   the matrices cancel to a diagonal, an identity pair giving back every
 *   input). Tone-curve sets act on the pixel values before and after the
 *   grid (or the curves and matrix), as in other worlds; four-channel
 *   pixel values are complements (v stands for the device value 255 - v) on
 *   both sides. Where the grid or the rounding would let L* (seen through
 *   the destination's relative colorimetric tables) fall from one level of
 *   R = G = B of an RGB source to the next, the pixels of three equal
 *   values take results chosen to keep it rising, each the destination
 *   value nearest in colour to the exact one that does, when such a choice
 *   exists among the destination values next to the exact ones. Where the
 *   exact results themselves fall along the grey axis (a profile whose
 *   colours darken as its grey values rise, which YCC-like and some
 *   measured monitor profiles do), no choice near them rises and L* falls
 *   with them.
 * - SDKCM_WORLD_PRECISE | SDKCM_WORLD_BLACK_POINT_COMPENSATION: a precise
 *   world with black point compensation for intents 0, 1 and 2 (the
 *   source's black point, detected from its profile, mapped onto the
 *   destination's by a linear scaling in XYZ that keeps the white); intent
 *   3 is never compensated.
 *
 * Any other flag bit, and SDKCM_WORLD_BLACK_POINT_COMPENSATION without
 * SDKCM_WORLD_PRECISE, give null. A precise world is used through the same
 * exports as any other: both match functions in every layout, the 16-bit
 * ones (which only precise worlds take), the channel counts,
 * SDKCMConvertColorWorldToIPB (three inputs and outputs: the block's
 * value for lattice input values (a, b, c), each 16 m or 255, is the world's
 * grid interpolated there, before the tone curves, as its matching does (a
 * world without a grid: per channel, the exact transform; otherwise the
 * destination's curve inverse interpolated between its half levels at the
 * exact linear sum), in 1/16 of an 8-bit
 * level, 0 .. 0x0FF0: the scale of every other world's block, with four
 * more bits of precision),
 * and SDKCMDisposeColorWorld. Creating precise worlds keeps no state between
 * calls: creations may run on several threads at once, each with profiles of
 * its own. Returns null also when the profiles cannot give the sides a
 * precise world needs (three or four device channels on each side), memory
 * ran out or a profile reference is null. */
SDKCM_DECLARE_BOTH(ColorWorldHandle, SDKCMCreateColorWorldEx,
                   (int32_t intent, ProfileHandle *sourceProfile,
                    const uint8_t *inToneCurves,
                    ProfileHandle *destinationProfile,
                    const uint8_t *outToneCurves, uint32_t flags))

#undef SDKCM_DECLARE_BOTH

#ifdef __cplusplus
}
#endif

#endif /* TARVEL_COLOR_MATCH_H */
