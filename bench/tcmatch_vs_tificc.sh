#!/usr/bin/env bash
# tcmatch convert against Little CMS's tificc on one large TIFF, sRGB to the
# Argyll-built CMYK printer profile: wall-clock times (median of RUNS runs),
# tcmatch's match stage from -j 1 to all cores, and the colour difference of
# the two results through the printer profile back to Lab.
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

# The photograph at 150 %: 8460 x 4758 pixels (40.3 megapixels), uncompressed.
[ -e "$WORK/big.tif" ] ||
  convert "$PHOTO" -resize 150% +profile '*' -compress none "$WORK/big.tif"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall() { # prints the median wall-clock seconds of the command
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1
  done | median
}
match_stage() { # the median match-stage seconds of tcmatch -j $1
  for _ in $(seq "$RUNS"); do
    "$TCMATCH" convert --quiet --timing -j "$1" -s "$SRGB" -d "$PRINTER" \
      "$WORK/big.tif" "$WORK/tcmatch.tif" 2>&1 |
      sed -E 's/.*match ([0-9.]+) s.*/\1/'
  done | median
}

echo "image: $(tiffinfo "$WORK/big.tif" 2>/dev/null | grep -m1 'Image Width')"
echo "cores: $CORES, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tificc wall s:          $(wall tificc -i"$SRGB" -o"$PRINTER" "$WORK/big.tif" "$WORK/tificc.tif")"
echo "tcmatch -j 1 wall s:    $(wall "$TCMATCH" convert --quiet -j 1 -s "$SRGB" -d "$PRINTER" "$WORK/big.tif" "$WORK/tcmatch.tif")"
echo "tcmatch -j $CORES wall s:   $(wall "$TCMATCH" convert --quiet -j "$CORES" -s "$SRGB" -d "$PRINTER" "$WORK/big.tif" "$WORK/tcmatch.tif")"
for j in 1 2 4 8 "$CORES"; do
  echo "tcmatch match stage -j $j s: $(match_stage "$j")"
done
"$TCMATCH" convert --quiet -s "$SRGB" -d "$PRINTER" "$WORK/big.tif" "$WORK/tcmatch.tif"
tificc -i"$SRGB" -o"$PRINTER" "$WORK/big.tif" "$WORK/tificc.tif" >/dev/null 2>&1
echo "dE76 tcmatch against tificc (through the printer profile to Lab):"
"$DELTA_E" "$PRINTER" "$WORK/tcmatch.tif" "$WORK/tificc.tif"
