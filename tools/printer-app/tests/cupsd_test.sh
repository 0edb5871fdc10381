#!/bin/sh
# The printer application behind a private cupsd (tools/cups/cups_env.sh), as
# a desktop would use it: driverless queues made by lpadmin -m everywhere
# from what the application's printers say of themselves, and jobs sent with
# lp: a PDF (CUPS sends it on as PDF, the application rasterises it), an
# Adobe RGB JPEG (sent as it is; matched from its own profile), PWG raster,
# and a monochrome PDF. The pages that reach the application's device equal
# the library's result for the rasterised pages: the references are the
# same jobs printed with the RGB printer's calibration mode as its default
# (set through IPP, as a user sets a queue's defaults), which gives the
# device values as laid out or rasterised. A default changed through IPP
# (the specified world on the CMYK printer) reaches CUPS's jobs too. Each
# job's pages are counted once (job-impressions-completed).
#
#   cupsd_test.sh APP CHECK TCMATCH PROFILES TABLES WORK PHOTO
set -eu
app=$1 check=$2 tcmatch=$3 profiles=$4 tables=$5 work=$6 photo=$7
here=$(cd "$(dirname "$0")" && pwd)
. "$here/app_env.sh"
. "$here/../../cups/cups_env.sh"
for p in cupsd lpadmin lp ipptool gs convert; do
  command -v $p > /dev/null || [ -x /usr/sbin/$p ] || { echo "SKIP: $p missing"; exit 77; }
done
[ -f "$photo" ] || { echo "SKIP: the photograph $photo is missing (mate-backgrounds)"; exit 77; }
[ -x /usr/lib/cups/backend/ipp ] || { echo "SKIP: CUPS's ipp backend missing"; exit 77; }
PATH=$PATH:/usr/sbin
srgb=/usr/share/color/icc/sRGB.icc
adobe=/usr/share/color/icc/colord/AdobeRGB1998.icc
rgb=$profiles/rgb-printer.icc cmyk=$profiles/cmyk-printer.icc
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
rm -rf "$work"
mkdir -p "$work/docs"
app_env_start "$work/app" "$app" "$profiles" "$tables"
cups=$work/cups
cups_env_make "$cups" "$(dirname "$check")/../rastertotarvel" "$profiles"
trap 'cups_env_stop "$cups"; app_env_stop "$work/app" > /dev/null 2>&1' EXIT INT TERM
cups_env_start "$cups"
out=$work/app/out

"$here/../../cups/tests/make_test_pdf.sh" "$work/docs/doc.pdf" "$photo" > /dev/null
convert "$photo" -resize 600x600 "$work/docs/small.jpg"
"$tcmatch" convert --quiet -s "$srgb" -d "$adobe" "$work/docs/small.jpg" "$work/docs/adobe.jpg"
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r300 -dDEVICEWIDTHPOINTS=288 \
  -dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -dPDFFitPage -dcupsBitsPerColor=8 \
  -dcupsColorOrder=0 -dcupsColorSpace=19 -sOutputFile="$work/docs/page.pwg" \
  "$work/docs/doc.pdf" 2> /dev/null

# The driverless queues: CUPS asks each printer for its attributes.
for model in rgb cmyk; do
  cups_env_lpadmin -p "app-$model" -E -m everywhere -v "$APP_URI/tarvel-$model" ||
    { echo "FAIL: lpadmin -m everywhere for tarvel-$model"; exit 1; }
done
# lp TITLE QUEUE FILE [OPTION...]; then batch waits for every job sent.
send() {
  title=$1 queue=$2 file=$3
  shift 3
  lp -d "$queue" -t "$title" "$@" "$file" > /dev/null || fail "lp $title"
}
batch() {
  cups_env_wait_jobs "$cups" 240 || { echo "FAIL: CUPS's jobs did not complete"; exit 1; }
}

# The references: device values, from the RGB printer in calibration mode.
app_env_set tarvel-rgb tarvel-calibration-default boolean true
send ref-pdf app-rgb "$work/docs/doc.pdf"
send ref-mono app-rgb "$work/docs/doc.pdf" -o print-color-mode=monochrome
send ref-jpeg app-rgb "$work/docs/adobe.jpg"
batch
app_env_set tarvel-rgb tarvel-calibration-default boolean false
send pdf app-cmyk "$work/docs/doc.pdf"
send mono app-cmyk "$work/docs/doc.pdf" -o print-color-mode=monochrome
send jpeg app-cmyk "$work/docs/adobe.jpg"
send raster app-rgb "$work/docs/page.pwg"
batch
app_env_set tarvel-cmyk tarvel-precise-default boolean false
send specified app-cmyk "$work/docs/doc.pdf"
batch
app_env_set tarvel-cmyk tarvel-precise-default boolean true

# compare NAME REFERENCE CHECK-ARGS...
compare() {
  name=$1 ref=$2
  shift 2
  if [ ! -s "$out/$name.pwg" ]; then
    fail "$name: nothing reached the printer"
  elif ! "$check" "$@" "$ref" "$out/$name.pwg" > "$work/$name.check" 2>&1; then
    fail "$name: not the library's pages: $(cat "$work/$name.check")"
  fi
}
compare pdf "$out/ref-pdf.pwg" --flags 1 --paper-white "$srgb" "$cmyk"
compare mono "$out/ref-mono.pwg" --flags 1 --paper-white "$srgb" "$cmyk"
compare jpeg "$out/ref-jpeg.pwg" --flags 1 --paper-white "$adobe" "$cmyk"
compare raster "$work/docs/page.pwg" --flags 1 --paper-white "$srgb" "$rgb"
compare specified "$out/ref-pdf.pwg" --flags 0 --paper-white "$srgb" "$cmyk"
# Not as sRGB: the JPEG's own profile was used.
if "$check" --flags 1 --paper-white "$srgb" "$cmyk" "$out/ref-jpeg.pwg" "$out/jpeg.pwg" > /dev/null 2>&1; then
  fail "jpeg: printed as sRGB, its profile ignored"
fi

# Each job's pages once, at the application.
cat > "$work/jobs.test" <<'TEST'
{
  NAME "Completed jobs"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs completed
  ATTR keyword requested-attributes job-name,job-impressions-completed,job-state
  STATUS successful-ok
  DISPLAY job-name
  DISPLAY job-impressions-completed
}
TEST
for q in tarvel-rgb tarvel-cmyk; do
  ipptool -t "$APP_URI/$q" "$work/jobs.test" | sed -n 's/^ *job-name ([^)]*) = //p; s/^ *job-impressions-completed (integer) = //p' |
    paste - - >> "$work/impressions.txt"
done
for job in "ref-pdf 2" "ref-mono 2" "ref-jpeg 1" "pdf 2" "mono 2" "jpeg 1" "raster 2" "specified 2"; do
  grep -q "^$(echo "$job" | tr ' ' '\t')\$" "$work/impressions.txt" ||
    fail "pages: $job expected, the application says $(grep "^${job% *}	" "$work/impressions.txt" || echo nothing)"
done
cups_env_stop "$cups"
trap - EXIT INT TERM
app_env_stop "$work/app" || fail "the application did not end on SIGTERM"
[ $failed = 0 ] && echo "the driverless queues printed the library's pages"
exit $failed
