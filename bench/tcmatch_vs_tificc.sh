#!/usr/bin/env bash
# tcmatch convert against Little CMS's tificc and jpgicc and ImageMagick's
# -profile on one large photograph, sRGB to the Argyll-built CMYK printer
# profile, perceptual intent, tcmatch in its default precise world
# (WORLD=--specified for the library's specified one): wall-clock times
# (median of RUNS runs), tcmatch's match stage from -j 1 to all cores, the
# peak resident memory of each tool (/usr/bin/time's %M; for tcmatch also on
# a progressive copy of the JPEG, which libjpeg decodes whole), and the colour
# difference of the results through the printer profile back to Lab.
# BEFORE=path/to/an/older/tcmatch times that one beside it, run for run.
#
# The TIFF is made clean with libtiff's raw2tiff: no embedded profile and no
# WhitePoint or PrimaryChromaticities tags (which ImageMagick writes, and from
# which tificc would build its own source profile in place of -i). tificc and
# jpgicc run with -n as well, so that nothing but -i is their source.
#
# Usage: bench/tcmatch_vs_tificc.sh [BUILD_DIR] (after make build)
#   [RUNS=5] [WORK=folder] [WORLD=--specified] [BEFORE=older-tcmatch]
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
WORLD=${WORLD:-}
BEFORE=${BEFORE:-}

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
[ -e "$WORK/progressive.jpg" ] ||
  jpegtran -progressive "$WORK/big.jpg" >"$WORK/progressive.jpg"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall() { # prints the median wall-clock seconds of the command
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1
  done | median
}
peak() { # prints the peak resident memory of the command in MiB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.0f", $1 / 1024}'
}
match_stage() { # the median match-stage seconds of tcmatch ($2, or ours) -j $1
  for _ in $(seq "$RUNS"); do
    "${2:-$TCMATCH}" convert --quiet $WORLD --timing -j "$1" -i "$SRGB" -o "$PRINTER" \
      "$WORK/big.tif" "$WORK/tcmatch.tif" 2>&1 |
      sed -E 's/.*match ([0-9.]+) s.*/\1/'
  done | median
}

tificc_cmd=(tificc -n -t0 -i"$SRGB" -o"$PRINTER" "$WORK/big.tif" "$WORK/tificc.tif")
magick_cmd=(convert "$WORK/big.tif" -intent Perceptual -profile "$SRGB"
  -profile "$PRINTER" -compress none "$WORK/magick.tif")
jpgicc_cmd=(jpgicc -n -t0 -q"$QUALITY" -i"$SRGB" -o"$PRINTER" "$WORK/big.jpg"
  "$WORK/jpgicc.jpg")
# tcmatch ($2, or ours) -j $1, TIFF to TIFF; and on JPEG $1 (big or
# progressive). Each puts the command in CMD.
tcmatch_tiff() {
  CMD=("${2:-$TCMATCH}" convert --quiet $WORLD -j "$1" -i "$SRGB" -o "$PRINTER"
    "$WORK/big.tif" "$WORK/tcmatch.tif")
}
tcmatch_jpeg() {
  CMD=("${2:-$TCMATCH}" convert --quiet $WORLD -q "$QUALITY" --sampling 420
    -i "$SRGB" -o "$PRINTER" "$WORK/$1.jpg" "$WORK/tcmatch.jpg")
}

echo "image: $(tiffinfo "$WORK/big.tif" 2>/dev/null | grep -m1 'Image Width')"
if tiffinfo "$WORK/big.tif" 2>/dev/null | grep -qE 'White Point|Primary Chrom|ICC'; then
  echo "the TIFF is not clean: it carries colour tags" >&2
  exit 1
fi
echo "cores: $CORES, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "TIFF to TIFF"
echo "  tificc wall s:          $(wall "${tificc_cmd[@]}")"
echo "  ImageMagick wall s:     $(wall "${magick_cmd[@]}")"
for j in 1 "$CORES"; do
  tcmatch_tiff "$j"
  echo "  tcmatch -j $j wall s:    $(wall "${CMD[@]}")"
  if [ -n "$BEFORE" ]; then
    tcmatch_tiff "$j" "$BEFORE"
    echo "  before -j $j wall s:     $(wall "${CMD[@]}")"
  fi
done
for j in 1 2 4 8 "$CORES"; do
  echo "  tcmatch match stage -j $j s: $(match_stage "$j")"
  [ -z "$BEFORE" ] || echo "  before match stage -j $j s:  $(match_stage "$j" "$BEFORE")"
done
echo "JPEG to JPEG (quality $QUALITY, 4:2:0)"
echo "  jpgicc wall s:          $(wall "${jpgicc_cmd[@]}")"
tcmatch_jpeg big
echo "  tcmatch wall s:         $(wall "${CMD[@]}")"
if [ -n "$BEFORE" ]; then
  tcmatch_jpeg big "$BEFORE"
  echo "  before wall s:          $(wall "${CMD[@]}")"
fi
echo "peak resident memory, MiB"
echo "  tificc:                 $(peak "${tificc_cmd[@]}")"
echo "  jpgicc:                 $(peak "${jpgicc_cmd[@]}")"
for who in tcmatch ${BEFORE:+before}; do
  bin=$TCMATCH; [ "$who" = tcmatch ] || bin=$BEFORE
  tcmatch_tiff "$CORES" "$bin"
  echo "  $who TIFF -j $CORES:      $(peak "${CMD[@]}")"
  tcmatch_jpeg big "$bin"
  echo "  $who JPEG:            $(peak "${CMD[@]}")"
  tcmatch_jpeg progressive "$bin"
  echo "  $who progressive JPEG: $(peak "${CMD[@]}")"
done

tcmatch_tiff 1
"${CMD[@]}"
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
