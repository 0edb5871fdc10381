#!/bin/sh
# make_test_pdf.sh OUT.pdf PHOTO.jpg... : an A4 PDF with one page per
# photograph (drawn large, in RGB) and a last page with a grey ramp of 256
# steps and a ramp of each primary, made by Ghostscript from PostScript.
set -eu
out=$1
shift
ps=$out.ps
{
  echo '%!PS'
  echo '<< /PageSize [595 842] >> setpagedevice'
  echo '/photo { /f exch def /h exch def /w exch def gsave 40 160 translate'
  echo '  515 515 h mul w div scale /DeviceRGB setcolorspace'
  echo '  << /ImageType 1 /Width w /Height h /BitsPerComponent 8'
  echo '     /Decode [0 1 0 1 0 1] /ImageMatrix [w 0 0 h neg 0 h]'
  echo '     /DataSource f (r) file /DCTDecode filter >> image grestore showpage } def'
  for p in "$@"; do
    size=$(identify -format '%w %h' "$p")
    echo "$size ($p) photo"
  done
  echo '0 1 255 { /i exch def i 255 div dup dup setrgbcolor 40 i 2 mul add 500 2 200 rectfill'
  echo '  i 255 div 0 0 setrgbcolor 40 i 2 mul add 380 2 100 rectfill'
  echo '  0 i 255 div 0 setrgbcolor 40 i 2 mul add 260 2 100 rectfill'
  echo '  0 0 i 255 div setrgbcolor 40 i 2 mul add 140 2 100 rectfill } for showpage'
} > "$ps"
read_args=""
for p in "$@"; do read_args="$read_args --permit-file-read=$p"; done
# shellcheck disable=SC2086
gs -q -dSAFER $read_args -sDEVICE=pdfwrite -o "$out" "$ps"
rm -f "$ps"
