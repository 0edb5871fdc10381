#!/bin/sh
# The printer application against CUPS's own IPP test files and ipptool, on
# a server of its own (app_env.sh):
#   - get-printer-attributes.test and print-job.test on both printers;
#   - ipp-everywhere.test (with ipp-1.1 and ipp-2.0 it includes) from a copy
#     of Debian's folder, beside the sample documents it prints (made here);
#     its only failing expectation may be overrides-supported, which PAPPL
#     1.3 does not offer;
#   - each colour attribute: the pages at the device equal the library's
#     result for the page sent (raster_match_check), in every kind of world,
#     with tone curves, black point compensation, an intent, Adobe RGB and
#     grey raster, Apple raster, calibration, an image's own profile (JPEG,
#     PNG, TIFF), a PDF through Ghostscript, and the RGB printer's printer
#     block, once per job and world, equal to tcmatch ipb's;
#   - the profile table's qualifiers (media type, quality) choose the row;
#     printer-icc-profiles serves the profiles;
#   - pages are counted once (job-impressions-completed);
#   - faults: a cut raster stream and a profile missing fail their job and
#     say so; a cancelled job ends cancelled and leaves no Ghostscript;
#     20 jobs at once all print the same pages; the server keeps its
#     threads and files, leaves the machine's name alone, and ends by
#     itself on SIGTERM.
#
#   ipptool_test.sh APP CHECK TCMATCH PROFILES TABLES WORK PHOTO ADOBE_PHOTO
# CHECK is raster_match_check; PHOTO a JPEG; ADOBE_PHOTO the same with an
# Adobe RGB profile embedded is made here.
set -eu
app=$1 check=$2 tcmatch=$3 profiles=$4 tables=$5 work=$6 photo=$7
here=$(cd "$(dirname "$0")" && pwd)
. "$here/app_env.sh"
ipptool_dir=/usr/share/cups/ipptool
for f in get-printer-attributes.test print-job.test ipp-everywhere.test; do
  [ -f "$ipptool_dir/$f" ] || { echo "SKIP: $ipptool_dir/$f missing (cups-ipp-utils)"; exit 77; }
done
for p in ipptool gs convert curl; do
  command -v $p > /dev/null || { echo "SKIP: $p missing"; exit 77; }
done
[ -f "$photo" ] || { echo "SKIP: the photograph $photo is missing (mate-backgrounds)"; exit 77; }
[ -x /usr/lib/cups/filter/rastertopwg ] || { echo "SKIP: CUPS's rastertopwg missing"; exit 77; }
srgb=/usr/share/color/icc/sRGB.icc
adobe=/usr/share/color/icc/colord/AdobeRGB1998.icc
# Adobe RGB raster is matched from the first Adobe RGB profile installed,
# icc-profiles-free's before colord's.
adobe_raster=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
[ -f "$adobe_raster" ] || adobe_raster=$adobe
env=$work/env
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
rm -rf "$work"
mkdir -p "$work/tables" "$work/docs"
# The tables of this server are copies: a fault case changes one.
cp "$tables"/*.profiles "$work/tables/"
# The server leaves the machine's name alone (PAPPL's papplSystemSetHostName
# sets it and writes /etc/hostname).
host_before="$(uname -n) $(stat -c %y /etc/hostname 2> /dev/null || true)"
app_env_start "$env" "$app" "$profiles" "$work/tables"
trap 'app_env_stop "$env" > /dev/null 2>&1' EXIT INT TERM
export TMPDIR=$env/tmp
pid=$(cat "$env/pid")

# The documents: a two-page PDF (a photograph and a ramp page), its pages as
# sRGB, Adobe RGB and sGray PWG raster at 150 dpi on 4x6, a JPEG of the
# photograph with an Adobe RGB profile embedded.
"$here/../../cups/tests/make_test_pdf.sh" "$work/docs/doc.pdf" "$photo" > /dev/null
raster() {  # colour-space resolution output
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pwgraster "-r$2" \
    -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -dPDFFitPage \
    -dcupsBitsPerColor=8 -dcupsColorOrder=0 "-dcupsColorSpace=$1" \
    -sOutputFile="$3" "$work/docs/doc.pdf" 2> /dev/null
}
raster 19 150 "$work/docs/srgb.pwg"
raster 20 150 "$work/docs/adobe.pwg"
raster 18 150 "$work/docs/sgray.pwg"
convert "$photo" -resize 600x600 "$work/docs/small.jpg"
# Apple raster of the sRGB pages: CUPS raster from Ghostscript's cups device,
# turned into URF by CUPS's own rastertopwg.
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=cups -r150 -dDEVICEWIDTHPOINTS=288 \
  -dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -dPDFFitPage -dcupsBitsPerColor=8 \
  -dcupsColorOrder=0 -dcupsColorSpace=19 -sOutputFile="$work/docs/srgb.ras" \
  "$work/docs/doc.pdf" 2> /dev/null
FINAL_CONTENT_TYPE=image/urf /usr/lib/cups/filter/rastertopwg 1 user urf 1 "" \
  "$work/docs/srgb.ras" > "$work/docs/apple.urf" 2> /dev/null
"$tcmatch" convert --quiet -s "$srgb" -d "$adobe" "$work/docs/small.jpg" "$work/docs/adobe.jpg"

# The local socket of PAPPL's main loop serves IPP too, and its
# sub-commands.
socket_uri=ipp://$(printf %s "$APP_SOCKET" | sed 's|/|%2F|g')/ipp/print
ipptool -q "$socket_uri/tarvel-cmyk" get-printer-attributes.test ||
  fail "no IPP on the local socket $APP_SOCKET"
# (PAPPL's main-loop client leaves its connection to the server unfreed at
# exit; in a LeakSanitizer build that would end it before its output.)
TMPDIR=$env/tmp ASAN_OPTIONS=detect_leaks=0 "$APP_PROGRAM" status | grep -q '^Running' ||
  fail "the status sub-command does not reach the server"

# ipptool's own tests ----------------------------------------------------
for q in tarvel-rgb tarvel-cmyk; do
  ipptool -q "$APP_URI/$q" get-printer-attributes.test ||
    fail "get-printer-attributes.test on $q"
  ipptool -q -f "$work/docs/small.jpg" "$APP_URI/$q" print-job.test ||
    fail "print-job.test on $q"
done
# ipp-everywhere.test prints the PWG samples next to it, those of the
# resolutions and types the printer has; ipptool wants every file it names
# to be there, printed or not. Each is one of the pages made above.
mkdir -p "$work/ipptool"
cp "$ipptool_dir"/*.test "$work/ipptool/"
grep -h '^[[:space:]]*FILE pwg-raster-samples' "$work/ipptool"/*.test | awk '{ print $2 }' |
  sort -u | while read -r f; do
  case $f in
    */sgray-8/*) src=sgray ;;
    */adobe-rgb-8/*) src=adobe ;;
    *) src=srgb ;;
  esac
  mkdir -p "$work/ipptool/$(dirname "$f")"
  ln -sf "$work/docs/$src.pwg" "$work/ipptool/$f"
done
cp "$work/docs/doc.pdf" "$work/ipptool/document-a4.pdf"
cp "$work/docs/doc.pdf" "$work/ipptool/document-letter.pdf"
cp "$work/docs/small.jpg" "$work/ipptool/color.jpg"
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ps2write -sOutputFile="$work/ipptool/document-a4.ps" \
  "$work/docs/doc.pdf" 2> /dev/null
ipptool -V 2.0 -I -t -f "$work/docs/small.jpg" "$APP_URI/tarvel-rgb" \
  "$work/ipptool/ipp-everywhere.test" > "$work/everywhere.txt" 2>&1 || true
# Every test passed or was skipped, but for the one listing overrides-supported.
bad=$(grep -E '\[FAIL\]' "$work/everywhere.txt" | grep -v 'PWG 5100.14 section 5.1/5.2' || true)
[ -z "$bad" ] || fail "ipp-everywhere.test: $bad"
missing=$(sed -n '/PWG 5100.14 section 5.1\/5.2.*\[FAIL\]/,/^    [A-Z]/p' "$work/everywhere.txt" |
  grep 'EXPECTED:' | grep -v 'EXPECTED: overrides-supported' || true)
[ -z "$missing" ] || fail "ipp-everywhere.test expectations: $missing"
grep -q 'Print color.jpg-4x6 @ 150dpi, srgb-8 .*\[PASS\]' "$work/everywhere.txt" ||
  fail "ipp-everywhere.test did not print its sRGB sample"
grep -c '\[PASS\]' "$work/everywhere.txt" | sed 's/^/ipp-everywhere.test passed: /'

# Colour attributes: the pages at the device equal the library's ----------
# printed NAME QUEUE DOC PAGES [ATTR=VALUE...]: the job completes with PAGES
# pages counted once; its pages are in $env/out/NAME.pwg.
printed() {
  name=$1 queue=$2 doc=$3 pages=$4
  shift 4
  job=$(app_env_print "$queue" "$doc" "$name" "$@") || { fail "$name: not accepted"; return 1; }
  result=$(app_env_wait "$queue" "$job")
  case $result in
    "completed $pages "*) return 0 ;;
  esac
  fail "$name: job $job ended '$result', not completed with $pages pages"
  return 1
}
# same NAME CHECK-ARGS...: NAME's pages are the library's (raster_match_check).
same() {
  name=$1
  shift
  "$check" "$@" "$env/out/$name.pwg" > "$work/$name.check" 2>&1 ||
    fail "$name: not the library's pages: $(cat "$work/$name.check")"
}
# differ WHY NAME CHECK-ARGS...: NAME's pages are not those.
differ() {
  why=$1 name=$2
  shift 2
  if "$check" "$@" "$env/out/$name.pwg" > /dev/null 2>&1; then fail "$name: $why"; fi
}
rgb=$profiles/rgb-printer.icc cmyk=$profiles/cmyk-printer.icc
ras=$work/docs/srgb.pwg
printed default-rgb tarvel-rgb "$ras" 2 &&
  same default-rgb --flags 1 --paper-white "$srgb" "$rgb" "$ras"
# One matching thread for each CPU of the server's CPU set (this shell's).
grep -q "\[Job $job\] matching threads: $(nproc)\$" "$env/log" ||
  fail "threads: the job did not match on the $(nproc) CPUs of its set"
printed default-cmyk tarvel-cmyk "$ras" 2 &&
  same default-cmyk --flags 1 --paper-white "$srgb" "$cmyk" "$ras"
printed specified tarvel-cmyk "$ras" 2 tarvel-precise=false &&
  same specified --flags 0 --paper-white "$srgb" "$cmyk" "$ras"
# The specified world makes white a level of yellow ink; the page's white
# prints as the paper.
differ "white printed as the world makes it, with ink" \
  specified --flags 0 "$srgb" "$cmyk" "$ras"
printed bpc-relative tarvel-cmyk "$ras" 2 tarvel-black-point-compensation=true \
  print-rendering-intent=relative &&
  same bpc-relative --intent 1 --flags 3 --paper-white "$srgb" "$cmyk" "$ras"
printed relative-bpc tarvel-rgb "$ras" 2 print-rendering-intent=relative-bpc &&
  same relative-bpc --intent 1 --flags 3 --paper-white "$srgb" "$rgb" "$ras"
printed saturation tarvel-rgb "$ras" 2 print-rendering-intent=saturation &&
  same saturation --intent 2 --flags 1 --paper-white "$srgb" "$rgb" "$ras"
# Lighter by 10 % on the source side (exponent 90), red 20 % darker (120),
# 20 % denser on the printer side (120).
printed tones tarvel-cmyk "$ras" 2 tarvel-brightness=10 tarvel-red=-20 \
  tarvel-density=20 &&
  same tones --flags 1 --paper-white --in-curves 90,120,100,100,100 \
    --out-curves 120,100,100,100,100 "$srgb" "$cmyk" "$ras"
printed apple-raster tarvel-cmyk "$work/docs/apple.urf" 2 &&
  same apple-raster --flags 1 --paper-white "$srgb" "$cmyk" "$work/docs/srgb.ras"
printed adobe-raster tarvel-cmyk "$work/docs/adobe.pwg" 2 &&
  same adobe-raster --flags 1 --paper-white "$adobe_raster" "$cmyk" "$work/docs/adobe.pwg"
printed grey-raster tarvel-rgb "$work/docs/sgray.pwg" 2 &&
  same grey-raster --flags 1 --paper-white "$srgb" "$rgb" "$work/docs/sgray.pwg"
printed calibration tarvel-cmyk "$ras" 2 tarvel-calibration=true &&
  same calibration --device "$srgb" "$cmyk" "$ras"
# A tagged JPEG and a PDF: a calibration job on the RGB printer gives the
# page as laid out (the image) or rasterised (Ghostscript), which the
# library then matches: the JPEG from its own profile, not as sRGB.
layout=$env/out/jpeg-layout.pwg
printed jpeg-layout tarvel-rgb "$work/docs/adobe.jpg" 1 tarvel-calibration=true
printed jpeg-adobe tarvel-cmyk "$work/docs/adobe.jpg" 1 &&
  same jpeg-adobe --flags 1 --paper-white "$adobe" "$cmyk" "$layout"
differ "printed as sRGB, the image's profile ignored" \
  jpeg-adobe --flags 1 --paper-white "$srgb" "$cmyk" "$layout"
printed pdf-layout tarvel-rgb "$work/docs/doc.pdf" 2 tarvel-calibration=true
printed pdf tarvel-cmyk "$work/docs/doc.pdf" 2 &&
  same pdf --flags 1 --paper-white "$srgb" "$cmyk" "$env/out/pdf-layout.pwg"
printed pdf-mono-layout tarvel-rgb "$work/docs/doc.pdf" 2 tarvel-calibration=true \
  print-color-mode=monochrome
printed pdf-mono tarvel-cmyk "$work/docs/doc.pdf" 2 print-color-mode=monochrome &&
  same pdf-mono --flags 1 --paper-white "$srgb" "$cmyk" "$env/out/pdf-mono-layout.pwg"
# PNG and TIFF, tagged as the JPEG is, through the same filter.
for format in png tiff; do
  "$tcmatch" convert --quiet --format $format -s "$srgb" -d "$adobe" \
    "$work/docs/small.jpg" "$work/docs/adobe.$format"
  printed $format-layout tarvel-rgb "$work/docs/adobe.$format" 1 tarvel-calibration=true
  printed $format tarvel-cmyk "$work/docs/adobe.$format" 1 &&
    same $format --flags 1 --paper-white "$adobe" "$cmyk" "$env/out/$format-layout.pwg"
done
# Copies of a photograph are pages: two copies, two impressions.
printed jpeg-copies tarvel-cmyk "$work/docs/adobe.jpg" 2 copies=2

# The RGB printer's printer block: ahead of the pages, once per job and
# world, the library's block of the page's world (tcmatch ipb); the pages
# after it the library's. The CMYK printer has none.
printed block tarvel-rgb "$ras" 2 tarvel-printer-block=true
"$tcmatch" ipb --precise -s "$srgb" -d "$rgb" "$work/srgb.ipb"
ipb=29484
head -c $ipb "$env/out/block.pwg" | cmp -s - "$work/srgb.ipb" ||
  fail "block: the stream does not begin with the world's printer block"
tail -c +$((ipb + 1)) "$env/out/block.pwg" > "$env/out/block-pages.pwg"
same block-pages --flags 1 --paper-white "$srgb" "$rgb" "$ras"
blocks=$(grep -a -c "$(printf '\033Z3')" "$env/out/block.pwg" || true)
[ "$blocks" = 1 ] || fail "block: $blocks blocks for one world"
# Two worlds in one job (sRGB pages, then Adobe RGB ones): each block ahead
# of its first page. Without the blocks the stream is the job's without
# the option; the second block follows the sRGB pages, as long as the
# sRGB pages printed alone.
tail -c +5 "$work/docs/adobe.pwg" | cat "$ras" - > "$work/docs/two-worlds.pwg"
"$tcmatch" ipb --precise -s "$adobe_raster" -d "$rgb" "$work/adobe.ipb"
if printed two-blocks tarvel-rgb "$work/docs/two-worlds.pwg" 4 tarvel-printer-block=true &&
  printed two-worlds tarvel-rgb "$work/docs/two-worlds.pwg" 4; then
  first=$(wc -c < "$env/out/default-rgb.pwg")
  two=$env/out/two-blocks.pwg
  { head -c $ipb "$two" | cmp -s - "$work/srgb.ipb" &&
    tail -c +$((ipb + first + 1)) "$two" | head -c $ipb | cmp -s - "$work/adobe.ipb" &&
    { tail -c +$((ipb + 1)) "$two" | head -c "$first"
      tail -c +$((2 * ipb + first + 1)) "$two"; } | cmp -s - "$env/out/two-worlds.pwg"; } ||
    fail "two-blocks: not each world's block ahead of its first page"
fi
printed no-block tarvel-cmyk "$ras" 2 tarvel-printer-block=true
if grep -a -q "$(printf '\033Z3')" "$env/out/no-block.pwg"; then
  fail "no-block: the CMYK printer sent a printer block"
fi

# The profile table's print-quality, and printer-icc-profiles ---------------
# A row for high quality names another profile (sRGB as a stand-in
# printer): only a high-quality job uses it.
cp "$work/tables/tarvel-photo-rgb.profiles" "$work/rgb.profiles"
printf 'color.photographic-glossy.*.high %s\n' "$srgb" >> "$work/tables/tarvel-photo-rgb.profiles"
printed quality-high tarvel-rgb "$ras" 2 print-quality=5 &&
  same quality-high --flags 1 --paper-white "$srgb" "$srgb" "$ras"
printed quality-normal tarvel-rgb "$ras" 2 print-quality=4 &&
  same quality-normal --flags 1 --paper-white "$srgb" "$rgb" "$ras"
cp "$work/rgb.profiles" "$work/tables/tarvel-photo-rgb.profiles"
url=$(ipptool -tv "$APP_URI/tarvel-rgb" get-printer-attributes.test |
  sed -n 's/.*printer-icc-profiles (collection) = {profile-name=rgb-printer.icc profile-url=\([^ }]*\)}.*/\1/p')
case $url in
  http://localhost:$APP_PORT/*) ;;
  *) fail "printer-icc-profiles: '$url' is not this server's" ;;
esac
curl -s -o "$work/served.icc" "$url" && cmp -s "$work/served.icc" "$rgb" ||
  fail "printer-icc-profiles: $url does not serve rgb-printer.icc"

# Faults --------------------------------------------------------------------
threads_before=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
fds_before=$(ls "/proc/$pid/fd" | wc -l)
# A raster stream cut inside its second page: the job fails, and says so.
size=$(wc -c < "$ras")
head -c $((size * 3 / 4)) "$ras" > "$work/docs/cut.pwg"
job=$(app_env_print tarvel-rgb "$work/docs/cut.pwg" cut) &&
  case $(app_env_wait tarvel-rgb "$job") in
    aborted*document-format-error*) ;;
    *) fail "cut: job $job did not fail as a damaged document: $(app_env_wait tarvel-rgb "$job")" ;;
  esac
grep -q "\[Job $job\] page [12]: the document ends inside the page" "$env/log" ||
  fail "cut: the log does not say where the stream ended"
# A profile the table names that is not there: the job fails with its name.
sed "s/cmyk-printer.icc/missing.icc/" "$tables/tarvel-photo-cmyk.profiles" \
  > "$work/tables/tarvel-photo-cmyk.profiles"
job=$(app_env_print tarvel-cmyk "$ras" missing) &&
  case $(app_env_wait tarvel-cmyk "$job") in
    aborted*) ;;
    *) fail "missing: job $job did not fail" ;;
  esac
grep -q "missing.icc: cannot be opened as an ICC profile" "$env/log" ||
  fail "missing: the log does not name the missing profile"
cp "$tables/tarvel-photo-cmyk.profiles" "$work/tables/tarvel-photo-cmyk.profiles"
# A long PDF job (six A4 pages at 600 dpi) cancelled while it prints: it
# ends cancelled, and no Ghostscript is left.
"$here/../../cups/tests/make_test_pdf.sh" "$work/docs/long.pdf" "$photo" "$photo" \
  "$photo" "$photo" "$photo" > /dev/null
job=$(app_env_print tarvel-cmyk "$work/docs/long.pdf" long media=iso_a4_210x297mm \
  printer-resolution=600dpi)
n=0
until grep -q "\[Job $job\] page 1: colour world" "$env/log" || [ $n -gt 200 ]; do
  n=$((n + 1))
  sleep 0.1
done
ipptool -q -d job="$job" "$APP_URI/tarvel-cmyk" "$here/cancel-job.test" ||
  fail "long: Cancel-Job refused"
case $(app_env_wait tarvel-cmyk "$job") in
  canceled*) ;;
  *) fail "long: job $job did not end cancelled: $(app_env_wait tarvel-cmyk "$job")" ;;
esac
sleep 0.5
if pgrep -P "$pid" > /dev/null; then fail "long: a child of the server is left: $(pgrep -a -P "$pid")"; fi
# 20 jobs at once, ten JPEG and ten PDF, on both printers: all complete, each
# with the pages of a job printed alone.
printed alone-jpeg tarvel-cmyk "$work/docs/adobe.jpg" 1
printed alone-pdf tarvel-rgb "$work/docs/doc.pdf" 2
i=0 senders=""
while [ $i -lt 10 ]; do
  app_env_print tarvel-cmyk "$work/docs/adobe.jpg" "many-jpeg-$i" > "$work/many-jpeg-$i.id" &
  senders="$senders $!"
  app_env_print tarvel-rgb "$work/docs/doc.pdf" "many-pdf-$i" > "$work/many-pdf-$i.id" &
  senders="$senders $!"
  i=$((i + 1))
done
# The senders only: the server is a child of this shell too.
for s in $senders; do wait "$s" || fail "a Print-Job of the twenty was refused"; done
i=0
while [ $i -lt 10 ]; do
  for kind in jpeg pdf; do
    [ $kind = jpeg ] && q=tarvel-cmyk pages=1 || q=tarvel-rgb pages=2
    case $(app_env_wait $q "$(cat "$work/many-$kind-$i.id")") in
      "completed $pages "*) cmp -s "$env/out/many-$kind-$i.pwg" "$env/out/alone-$kind.pwg" ||
        fail "many-$kind-$i: not the pages of the job alone" ;;
      *) fail "many-$kind-$i: did not complete" ;;
    esac
  done
  i=$((i + 1))
done
# The server holds no more threads or files than before, and no profile
# files of the images are left.
sleep 0.5
threads_after=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
fds_after=$(ls "/proc/$pid/fd" | wc -l)
[ "$threads_after" -le "$threads_before" ] ||
  fail "threads: $threads_before before the faults, $threads_after after"
[ "$fds_after" -le "$fds_before" ] || fail "files: $fds_before open before the faults, $fds_after after"
left=$(ls "$env/tmp" | grep '^tarvel-profile-' || true)
[ -z "$left" ] || fail "the images' profile files are left: $left"
# It answers still, and ends by itself.
ipptool -q "$APP_URI/tarvel-rgb" get-printer-attributes.test || fail "the server stopped answering"
trap - EXIT INT TERM
app_env_stop "$env" || fail "the server did not end on SIGTERM"
host_after="$(uname -n) $(stat -c %y /etc/hostname 2> /dev/null || true)"
[ "$host_after" = "$host_before" ] ||
  fail "the machine's name or /etc/hostname changed: '$host_before', now '$host_after'"
if grep -E '^[EF] ' "$env/log" | grep -v -e '\[Job [0-9]*\]' > "$work/errors.txt"; then
  fail "the server logged errors of its own: $(head -5 "$work/errors.txt")"
fi
[ $failed = 0 ] && echo "all printer application checks passed"
exit $failed
