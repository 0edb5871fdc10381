#!/usr/bin/env bash
# tcmatch convert against Little CMS's tificc and jpgicc and ImageMagick's
# -profile on one large photograph, sRGB to the Argyll-built CMYK printer
# profile, perceptual intent, tcmatch in the library's specified world:
# wall-clock times (median of RUNS runs),
# tcmatch's match stage from -j 1 to all cores, and the colour difference of
# the results through the printer profile back to Lab.
#
# The TIFF is made clean with libtiff's raw2tiff: no embedded profile and no
# WhitePoint or PrimaryChromaticities tags (which ImageMagick writes, and from
# which tificc would build its own source profile in place of -i). tificc and
# jpgicc run with -n as well, so that nothing but -i is their source.
#
# Usage: bench/tcmatch_vs_tificc.sh [BUILD_DIR] (after make build)
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-5}
WORK=${WORK:-$(mktemp -d)}
TCMATCH=$BUILD/tools/tcmatch/tcmatch
DELTA_E=$BUILD/bench/tcm_tiff_delta_e
SRGB=/usr/share/color/icc/sRGB.icc
PRINTER=$BUILD/tools/demo-profiles/cmyk-printer.icc
PHOTO=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
CORES=$(nproc)
QUALITY=90

# The photograph at 150 %: 8460 x 4758 pixels (40.3 megapixels), as an
# uncompressed TIFF with the baseline tags only, and as a JPEG (4:2:0, the
# sampling jpgicc writes, which tcmatch is told to use as well).
if [ ! -e "$WORK/big.tif" ]; then
  convert "$PHOTO" -resize 150% -strip -depth 8 "rgb:$WORK/big.rgb"
  read -r W H < <(convert "$PHOTO" -resize 150% -format '%w %h\n' info:)
  raw2tiff -w "$W" -l "$H" -b 3 -d byte -p rgb -c none "$WORK/big.rgb" \
    "$WORK/big.tif"
  rm -f "$WORK/big.rgb"
fi
[ -e "$WORK/big.jpg" ] ||
  convert "$WORK/big.tif" -quality "$QUALITY" -sampling-factor 2x2 "$WORK/big.jpg"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall() { # prints the median wall-clock seconds of the command
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1
  done | median
}
match_stage() { # the median match-stage seconds of tcmatch -j $1
  for _ in $(seq "$RUNS"); do
    "$TCMATCH" convert --quiet --specified --timing -j "$1" -i "$SRGB" -o "$PRINTER" \
      "$WORK/big.tif" "$WORK/tcmatch.tif" 2>&1 |
      sed -E 's/.*match ([0-9.]+) s.*/\1/'
  done | median
}

tificc_cmd=(tificc -n -t0 -i"$SRGB" -o"$PRINTER" "$WORK/big.tif" "$WORK/tificc.tif")
magick_cmd=(convert "$WORK/big.tif" -intent Perceptual -profile "$SRGB"
  -profile "$PRINTER" -compress none "$WORK/magick.tif")
jpgicc_cmd=(jpgicc -n -t0 -q"$QUALITY" -i"$SRGB" -o"$PRINTER" "$WORK/big.jpg"
  "$WORK/jpgicc.jpg")
tcmatch_jpeg=("$TCMATCH" convert --quiet --specified -q "$QUALITY" --sampling 420
  -i "$SRGB" -o "$PRINTER" "$WORK/big.jpg" "$WORK/tcmatch.jpg")

echo "image: $(tiffinfo "$WORK/big.tif" 2>/dev/null | grep -m1 'Image Width')"
if tiffinfo "$WORK/big.tif" 2>/dev/null | grep -qE 'White Point|Primary Chrom|ICC'; then
  echo "the TIFF is not clean: it carries colour tags" >&2
  exit 1
fi
echo "cores: $CORES, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "TIFF to TIFF"
echo "  tificc wall s:          $(wall "${tificc_cmd[@]}")"
echo "  ImageMagick wall s:     $(wall "${magick_cmd[@]}")"
echo "  tcmatch -j 1 wall s:    $(wall "$TCMATCH" convert --quiet --specified -j 1 -i "$SRGB" -o "$PRINTER" "$WORK/big.tif" "$WORK/tcmatch.tif")"
echo "  tcmatch -j $CORES wall s:   $(wall "$TCMATCH" convert --quiet --specified -j "$CORES" -i "$SRGB" -o "$PRINTER" "$WORK/big.tif" "$WORK/tcmatch.tif")"
for j in 1 2 4 8 "$CORES"; do
  echo "  tcmatch match stage -j $j s: $(match_stage "$j")"
done
echo "JPEG to JPEG (quality $QUALITY, 4:2:0)"
echo "  jpgicc wall s:          $(wall "${jpgicc_cmd[@]}")"
echo "  tcmatch wall s:         $(wall "${tcmatch_jpeg[@]}")"

"$TCMATCH" convert --quiet --specified -i "$SRGB" -o "$PRINTER" "$WORK/big.tif" "$WORK/tcmatch.tif"
"${tificc_cmd[@]}" >/dev/null 2>&1
"${magick_cmd[@]}" >/dev/null 2>&1
# A check that -i is what tificc uses: another source must change its result.
tificc -n -t0 -i/usr/share/color/icc/colord/ProPhotoRGB.icc -o"$PRINTER" \
  "$WORK/big.tif" "$WORK/tificc-prophoto.tif" >/dev/null 2>&1
if cmp -s "$WORK/tificc.tif" "$WORK/tificc-prophoto.tif"; then
  echo "tificc ignores -i on this TIFF" >&2
  exit 1
fi
echo "dE76 tcmatch against tificc (through the printer profile to Lab):"
"$DELTA_E" "$PRINTER" "$WORK/tcmatch.tif" "$WORK/tificc.tif"
echo "dE76 tcmatch against ImageMagick:"
"$DELTA_E" "$PRINTER" "$WORK/tcmatch.tif" "$WORK/magick.tif"
echo "dE76 tificc against ImageMagick:"
"$DELTA_E" "$PRINTER" "$WORK/tificc.tif" "$WORK/magick.tif"
