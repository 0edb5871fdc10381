#!/bin/sh
# demo.sh TCMATCH FILTER PROFILES PHOTO OUT_DIR [PRINTER_APP]
# The demo of `make demo`, on a photograph (PHOTO, a JPEG) with the printer
# profiles in PROFILES (rgb-printer.icc and cmyk-printer.icc, built by
# Argyll): the CMYK printer profile described; the photograph converted from
# sRGB to the CMYK printer as a CMYK TIFF with the printer's profile
# embedded (in the precise world, tcmatch's default), and that profile saved
# back out of the TIFF; a tone-curve set and its plot; the RGB photo
# printer's printer block (its colour grid alone: the printer takes the
# curves apart from it); a soft proof of the photograph on the CMYK printer
# with what it cannot reach; sRGB to itself, the specified world above the
# precise one and where the two differ; and the photograph printed through
# a CUPS queue on a private cupsd (FILTER is rastertotarvel), and through
# the printer application (PRINTER_APP, tarvel-printer-app, when built) to
# its RGB photo printer with the printer block ahead of the page. It ends
# with the list of what it wrote into OUT_DIR.
set -eu
[ $# = 5 ] || [ $# = 6 ] ||
  { echo "usage: $0 TCMATCH FILTER PROFILES PHOTO OUT_DIR [PRINTER_APP]" >&2; exit 2; }
tcmatch=$1 filter=$2 profiles=$3 photo=$4 out=$5 app=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
icc=/usr/share/color/icc
name=$(basename "$photo" .jpg)
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$tcmatch" info "$profiles/cmyk-printer.icc" > "$out/cmyk-printer-info.txt"
"$tcmatch" convert --quiet -s "$icc/sRGB.icc" -d "$profiles/cmyk-printer.icc" \
  "$photo" "$out/$name-cmyk.tif"
"$tcmatch" profile "$out/$name-cmyk.tif" "$out/$name-cmyk.icc"
"$tcmatch" curves 100 90 100 100 110 "$out/curves.bin" --plot "$out/curves.png"
"$tcmatch" ipb -s "$icc/sRGB.icc" -d "$profiles/rgb-printer.icc" "$out/rgb-printer.ipb"
"$tcmatch" proof --gamut -s "$icc/sRGB.icc" -d "$profiles/cmyk-printer.icc" \
  --image "$photo" "$out/$name-proof.png"
"$tcmatch" proof --compare -s "$icc/sRGB.icc" -d "$icc/sRGB.icc" \
  --image "$photo" "$out/$name-compare.png"
"$here/cups/demo_print.sh" "$filter" "$profiles" "$photo" "$out"
app_line=""
if [ -n "$app" ] && [ -x "$app" ]; then
  "$here/printer-app/demo_print.sh" "$app" "$profiles" "$photo" "$out"
  app_line="  $out/$name-app-rgb.pwg   the photograph printed through tarvel-printer-app to its RGB photo printer:
                                                  its printer block (ESC 'Z' '3') ahead of the PWG raster page, RGB"
fi

cat <<LIST

tcmatch demo outputs:
  $out/cmyk-printer-info.txt  the CMYK printer profile described
  $out/$name-cmyk.tif   the photograph as CMYK (precise world), printer profile embedded
  $out/$name-cmyk.icc   that profile, saved back out of the TIFF
  $out/curves.bin             a tone-curve set (1280 bytes)
  $out/curves.png             its plot
  $out/rgb-printer.ipb        the RGB photo printer's ESC 'Z' '3' block (29484 bytes): the colour grid; the curves go separately
  $out/$name-proof.png  original, soft proof on the CMYK printer, colour difference, what the printer cannot reach
  $out/$name-compare.png  sRGB to itself: the specified world above the precise one (an identity), each with its colour difference, and where the two differ
  $out/$name-cmyk.pwg   the photograph (and a grey ramp page) printed through a CUPS queue
                                                  made from tarvel-photo-cmyk.ppd: gstoraster, rastertotarvel, rastertopwg; PWG raster, CMYK ink
$app_line
LIST
