#!/bin/sh
# bench_pipeline.sh FILTER PROFILES PHOTO WORK
# Pages per minute of an A4 photograph page at 300 and 600 dpi:
#   raster      Ghostscript's cups device alone, 8-bit RGB (as gstoraster
#               runs it), the rasterising that every pipeline pays;
#   filter      rastertotarvel alone on that raster, to CMYK, on one thread
#               and on every core, in the precise world (the PPDs' default)
#               and in the specified world;
#   pipeline    the two joined by a pipe, as CUPS runs them;
#   gs CMS      Ghostscript rasterising straight to CMYK through the same
#               printer profile with its own colour management
#               (-sOutputICCProfile), the pipeline without our filter;
#   deep colour the same rows for the PPDs' TarvelDeepColor: Ghostscript
#               rendering 16-bit Adobe RGB into the Adobe RGB profile, and
#               rastertotarvel matching it at 16 bits (precise world).
# Each figure is the best of three runs over a document of several pages.
set -eu
filter=$(realpath "$1") profiles=$(realpath "$2") photo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
pages=4
rm -rf "$work"
mkdir -p "$work/data/profiles"
work=$(cd "$work" && pwd)
ln -s "$profiles" "$work/data/profiles/Tarvel"
set -- "$photo" "$photo" "$photo" "$photo"
"$here/tests/make_test_pdf.sh" "$work/full.pdf" "$@"
# The photographs only (the ramp page is not a photograph).
gs -q -dSAFER -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=$pages \
  -o "$work/doc.pdf" "$work/full.pdf"
cores=$(nproc)  # the CPUs this process may run on, as the filter counts them
ppd=$here/tarvel-photo-cmyk.ppd
adobe=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc

gs_raster() {  # resolution colour-space [extra gs arguments]
  res=$1 space=$2
  shift 2
  gs_raster_bits "$res" "$space" 8 "$@"
}
gs_raster_bits() {  # resolution colour-space bits [extra gs arguments]
  res=$1 space=$2 bits=$3
  shift 3
  gs -dQUIET -dSAFER -dNOPAUSE -dBATCH -dNOINTERPOLATE -dNOMEDIAATTRS \
    -sstdout=%stderr -sOutputFile=%stdout -sDEVICE=cups "-r${res}x$res" \
    -dDEVICEWIDTHPOINTS=595 -dDEVICEHEIGHTPOINTS=842 "-dcupsBitsPerColor=$bits" \
    -dcupsColorOrder=0 "-dcupsColorSpace=$space" -scupsPageSizeName=A4 "$@" \
    -f "$work/doc.pdf" 2> /dev/null
}
deep_raster() {  # resolution: the deep-colour pages, 16-bit Adobe RGB
  gs_raster_bits "$1" 20 16 "-sOutputICCProfile=$adobe"
}
run_filter() {  # threads precise [raster file]; else stdin
  PPD=$ppd CUPS_DATADIR=$work/data "$filter" 1 bench bench 1 \
    "TarvelThreads=$1 TarvelPrecise=$2" ${3:+"$3"} 2> /dev/null
}
pipeline() {  # resolution threads precise
  gs_raster "$1" 1 | run_filter "$2" "$3"
}
deep_pipeline() {  # resolution threads
  deep_raster "$1" | run_filter "$2" True
}
# Seconds of the best of three runs of "$@".
best() {
  b=""
  for _ in 1 2 3; do
    s=$(date +%s.%N)
    "$@" > /dev/null
    e=$(date +%s.%N)
    t=$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}
ppm() { awk -v p=$pages -v t="$1" 'BEGIN { printf "%.1f", 60 * p / t }'; }

printf '%-44s %9s %9s\n' "A4 photograph, pages per minute" "300 dpi" "600 dpi"
for row in raster filter1 filterN spec1 specN pipe1 pipeN pipeSpecN gscms \
  raster16 deep1 deepN pipeDeepN; do
  line=""
  for res in 300 600; do
    raster=$work/page-$res.ras
    [ -f "$raster" ] || gs_raster $res 1 > "$raster"
    deep=$work/deep-$res.ras
    [ -f "$deep" ] || deep_raster $res > "$deep"
    case $row in
      raster) t=$(best gs_raster $res 1) ;;
      filter1) t=$(best run_filter 1 True "$raster") ;;
      filterN) t=$(best run_filter "$cores" True "$raster") ;;
      spec1) t=$(best run_filter 1 False "$raster") ;;
      specN) t=$(best run_filter "$cores" False "$raster") ;;
      pipe1) t=$(best pipeline $res 1 True) ;;
      pipeN) t=$(best pipeline $res "$cores" True) ;;
      pipeSpecN) t=$(best pipeline $res "$cores" False) ;;
      gscms) t=$(best gs_raster $res 6 "-sOutputICCProfile=$profiles/cmyk-printer.icc") ;;
      raster16) t=$(best deep_raster $res) ;;
      deep1) t=$(best run_filter 1 True "$deep") ;;
      deepN) t=$(best run_filter "$cores" True "$deep") ;;
      pipeDeepN) t=$(best deep_pipeline $res "$cores") ;;
    esac
    line="$line $(printf '%9s' "$(ppm "$t")")"
  done
  case $row in
    raster) label="raster alone (gs, RGB)" ;;
    filter1) label="rastertotarvel alone, precise, 1 thread" ;;
    filterN) label="rastertotarvel alone, precise, $cores threads" ;;
    spec1) label="rastertotarvel alone, specified, 1 thread" ;;
    specN) label="rastertotarvel alone, specified, $cores threads" ;;
    pipe1) label="gs | rastertotarvel, precise, 1 thread" ;;
    pipeN) label="gs | rastertotarvel, precise, $cores threads" ;;
    pipeSpecN) label="gs | rastertotarvel, specified, $cores threads" ;;
    gscms) label="gs to CMYK with its own CMS" ;;
    raster16) label="raster alone (gs, 16-bit Adobe RGB)" ;;
    deep1) label="rastertotarvel alone, deep colour, 1 thread" ;;
    deepN) label="rastertotarvel alone, deep colour, $cores threads" ;;
    pipeDeepN) label="gs | rastertotarvel, deep colour, $cores threads" ;;
  esac
  printf '%-44s%s\n' "$label" "$line"
done
rm -rf "$work"
