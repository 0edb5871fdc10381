#!/bin/sh
# The print path through a real cupsd, started here on a private
# configuration (a local socket only, a file: device per queue): queues made
# with lpadmin from both PPDs, and a reference queue that stops before
# rastertotarvel. A job sent with lp to each must complete, and each
# printer's output must equal the reference queue's pages matched directly
# through the library; a queue set to print in a precise world, sent a job
# that asks for black point compensation, prints the reference pages
# matched through the library's precise world with it. Then a long job is
# cancelled while rastertotarvel runs: the filter must end at once by
# itself, and the job end as cancelled.
#
# Also: pages are counted once (page_log, and a queue's page quota lets the
# next job through); a monochrome job on a queue with deep colour on prints
# the rasteriser's 8-bit sGray pages, neutral through the printer profile; a
# calibration job prints its device values; TarvelDensity=20 prints darker
# on the CMYK printer; an Adobe RGB JPEG prints as the library's result from
# its embedded profile; deep colour (as the queue's default and as the
# job's choice) prints a wide-gamut PDF as 16-bit PWG raster equal to the
# library's 16-bit result from the PDF's Adobe RGB values, its green other
# than the default job's.
#
#   cupsd_test.sh FILTER CHECK PROFILES PPDDIR WORK PHOTO...
# (printed_lab and wide_gamut_pdf beside CHECK, tcmatch in the build tree)
#
# TARVEL_TEST_RESOLUTION (such as 150dpi) prints the compared jobs at that
# PPD resolution instead of the default 300 dpi, as cupsfilter_test.sh does.
set -eu
filter=$1 check=$2 profiles=$3 ppddir=$4 work=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cups_env.sh"
srgb=/usr/share/color/icc/sRGB.icc
adobe=/usr/share/color/icc/colord/AdobeRGB1998.icc
adobe_filter=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
lab=$(dirname "$check")/printed_lab
wide=$(dirname "$check")/wide_gamut_pdf
tcmatch=$(dirname "$check")/../../tcmatch/tcmatch
env=$work/env
resolution=${TARVEL_TEST_RESOLUTION:+-o Resolution=$TARVEL_TEST_RESOLUTION}

cups_env_make "$env" "$filter" "$profiles"
trap 'cups_env_stop "$env"' EXIT INT TERM
cups_env_start "$env"
"$here/make_test_pdf.sh" "$work/doc.pdf" "$@"
pages=$(($# + 1))
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The reference queue: the same PPD without pdftotarvel, rastertotarvel and
# rastertopwg, so its device receives the rasteriser's own pages, rendered
# for the same final format.
for model in rgb cmyk; do
  ppd=$ppddir/tarvel-photo-$model.ppd
  sed -e '/^\*cupsPreFilter:/d' -e '/ pdftotarvel"$/d' -e 's/ rastertopwg"$/ -"/' "$ppd" \
    > "$work/reference-$model.ppd"
  cups_env_lpadmin -p "tarvel-$model" -E -v "file://$env/out/$model.pwg" -P "$ppd"
  cups_env_lpadmin -p "reference-$model" -E -v "file://$env/out/reference-$model.pwg" \
    -P "$work/reference-$model.ppd"
  # shellcheck disable=SC2086
  lp -d "tarvel-$model" -t "photos on $model" $resolution "$work/doc.pdf" |
    sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p' > "$work/job-$model"
  # shellcheck disable=SC2086
  lp -d "reference-$model" $resolution "$work/doc.pdf" > /dev/null
done
# The precise queue: its default (lpadmin -o) is the precise world.
cups_env_lpadmin -p tarvel-precise -E -v "file://$env/out/precise.pwg" \
  -P "$ppddir/tarvel-photo-cmyk.ppd" -o TarvelPrecise=True
# shellcheck disable=SC2086
lp -d tarvel-precise -o TarvelBPC=True -o TarvelIntent=Relative $resolution \
  "$work/doc.pdf" > /dev/null
# Greyscale, calibration and density jobs, and their references. The
# greyscale queue has deep colour on: a greyscale job still prints from the
# rasteriser's 8-bit sGray pages.
# shellcheck disable=SC2086
cups_env_lpadmin -p tarvel-mono -E -v "file://$env/out/mono.pwg" -P "$ppddir/tarvel-photo-cmyk.ppd" \
  -o TarvelDeepColor=True
cups_env_lpadmin -p reference-mono -E -v "file://$env/out/reference-mono.pwg" \
  -P "$work/reference-cmyk.ppd"
lp -d tarvel-mono -o print-color-mode=monochrome $resolution "$work/doc.pdf" |
  sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p' > "$work/job-mono"
lp -d reference-mono -o print-color-mode=monochrome $resolution "$work/doc.pdf" > /dev/null
for model in rgb cmyk; do
  cups_env_lpadmin -p "calibrate-$model" -E -v "file://$env/out/calibrate-$model.pwg" \
    -P "$ppddir/tarvel-photo-$model.ppd"
  cups_env_lpadmin -p "reference-calibrate-$model" -E \
    -v "file://$env/out/reference-calibrate-$model.pwg" -P "$work/reference-$model.ppd"
  lp -d "calibrate-$model" -o cm-calibration=true $resolution "$work/doc.pdf" > /dev/null
  lp -d "reference-calibrate-$model" -o cm-calibration=true $resolution "$work/doc.pdf" > /dev/null
done
cups_env_lpadmin -p tarvel-dense -E -v "file://$env/out/dense.pwg" -P "$ppddir/tarvel-photo-cmyk.ppd"
lp -d tarvel-dense -o TarvelDensity=20 $resolution "$work/doc.pdf" > /dev/null
# An Adobe RGB JPEG (its profile embedded) on a 4x6 page: to the CMYK
# printer, and in calibration mode to the RGB one, which gives the laid-out
# page's own values.
"$tcmatch" convert --quiet -s "$srgb" -d "$adobe" "$1" "$work/adobe.jpg"
cups_env_lpadmin -p jpeg-cmyk -E -v "file://$env/out/jpeg-cmyk.pwg" \
  -P "$ppddir/tarvel-photo-cmyk.ppd"
cups_env_lpadmin -p jpeg-layout -E -v "file://$env/out/jpeg-layout.pwg" \
  -P "$ppddir/tarvel-photo-rgb.ppd"
lp -d jpeg-cmyk -o PageSize=4x6.Fullbleed -o Resolution=150dpi "$work/adobe.jpg" > /dev/null
lp -d jpeg-layout -o PageSize=4x6.Fullbleed -o Resolution=150dpi -o cm-calibration=true \
  "$work/adobe.jpg" > /dev/null
# The wide-gamut PDF on 4 x 6 in at 150 dpi (as its reference is rendered):
# deep colour as the CMYK queue's default and as an RGB job's
# choice, and the CMYK queue's default model.
"$wide" "$work/wide.pdf" "$work/wide.ras" "$adobe_filter" ||
  fail "Ghostscript's 16-bit Adobe RGB raster does not hold the PDF's values"
cups_env_lpadmin -p deep-cmyk -E -v "file://$env/out/deep-cmyk.pwg" \
  -P "$ppddir/tarvel-photo-cmyk.ppd" -o TarvelDeepColor=True
cups_env_lpadmin -p deep-rgb -E -v "file://$env/out/deep-rgb.pwg" \
  -P "$ppddir/tarvel-photo-rgb.ppd"
cups_env_lpadmin -p gamut-srgb -E -v "file://$env/out/gamut-srgb.pwg" \
  -P "$ppddir/tarvel-photo-cmyk.ppd"
gamut="-o PageSize=4x6.Fullbleed -o Resolution=150dpi"
# shellcheck disable=SC2086
lp -d deep-cmyk $gamut "$work/wide.pdf" |
  sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p' > "$work/job-deep-cmyk"
# shellcheck disable=SC2086
lp -d deep-rgb -o TarvelDeepColor=True $gamut "$work/wide.pdf" > /dev/null
# shellcheck disable=SC2086
lp -d gamut-srgb $gamut "$work/wide.pdf" > /dev/null
if ! cups_env_wait_jobs "$env" 240; then
  # The checks below need the printed pages, and the cancelling needs
  # working queues.
  echo "FAIL: jobs did not complete"
  exit 1
fi
completed=$(lpstat -W completed -o | wc -l)
[ "$completed" = 17 ] || fail "$completed jobs completed, expected 17"
# check_queue QUEUE MODEL [CHECK-OPTIONS]: the queue's output equals the
# reference pages ($reference, else reference-MODEL) matched through the library (--flags 3: a precise world
# with black point compensation).
check_queue() {
  queue=$1 model=$2
  shift 2
  if result=$("$check" "$@" "$srgb" "$profiles/$model-printer.icc" \
      "$env/out/${reference:-reference-$model}.pwg" "$env/out/$queue.pwg"); then
    [ "$result" = "$pages pages compared" ] || fail "$queue: $result, expected $pages"
  else
    fail "$queue: the printed pages differ from the library's"
  fi
}
# The PPDs' default is the precise world (--flags 1).
check_queue rgb rgb --flags 1
check_queue cmyk cmyk --flags 1
check_queue precise cmyk --intent 1 --flags 3
if cmp -s "$env/out/cmyk.pwg" "$env/out/precise.pwg"; then
  fail "black point compensation prints the pages of the world without it"
fi
# Greyscale: the rasteriser's sGray pages printed as neutral sRGB, and
# neutral through the printer profile (the colour photographs too).
reference=reference-mono
check_queue mono cmyk --flags 1
n=1
while [ $n -le "$pages" ]; do
  chroma=$("$lab" "$profiles/cmyk-printer.icc" "$env/out/mono.pwg" $n | cut -d' ' -f4)
  awk -v c="$chroma" 'BEGIN { exit !(c < 3) }' ||
    fail "mono: page $n has a chroma of $chroma through the printer profile"
  n=$((n + 1))
done
# Calibration: the device values unmatched.
reference=reference-calibrate-rgb
check_queue calibrate-rgb rgb --device
reference=reference-calibrate-cmyk
check_queue calibrate-cmyk cmyk --device
reference=""
# Density +20: darker on the CMYK printer, each page (the mean L* over the
# page, paper white included).
n=1
while [ $n -le "$pages" ]; do
  plain=$("$lab" "$profiles/cmyk-printer.icc" "$env/out/cmyk.pwg" $n | cut -d' ' -f1)
  dense=$("$lab" "$profiles/cmyk-printer.icc" "$env/out/dense.pwg" $n | cut -d' ' -f1)
  awk -v p="$plain" -v d="$dense" 'BEGIN { exit !(d < p - 1) }' ||
    fail "density +20: page $n L* $plain before, $dense after"
  n=$((n + 1))
done
# The JPEG: its laid-out page (the calibration job's) matched from its own
# profile is what the CMYK printer received, and not its sRGB match.
if result=$("$check" --flags 1 "$adobe" "$profiles/cmyk-printer.icc" \
    "$env/out/jpeg-layout.pwg" "$env/out/jpeg-cmyk.pwg"); then
  [ "$result" = "1 pages compared" ] || fail "jpeg: $result, expected 1"
else
  fail "jpeg: the printed page differs from the library's from its embedded profile"
fi
"$check" --flags 1 "$srgb" "$profiles/cmyk-printer.icc" "$env/out/jpeg-layout.pwg" \
  "$env/out/jpeg-cmyk.pwg" > /dev/null 2>&1 && fail "jpeg: printed as sRGB"
grep -q 'imagetotarvel) exited with no errors' "$env/log/error_log" ||
  fail "imagetotarvel did not print the JPEG"
# The deep-colour jobs: 16-bit PWG raster, the library's 16-bit result from
# the reference's Adobe RGB values (raster_match_check also reads the PWG
# file's samples as big-endian); Adobe RGB's green (the first patch, whose
# inner half is measured) prints apart from the default job's, and more
# saturated: the sRGB page could not hold it.
for q in deep-cmyk deep-rgb; do
  if result=$("$check" --flags 1 "$adobe_filter" "$profiles/${q#deep-}-printer.icc" \
      "$work/wide.ras" "$env/out/$q.pwg"); then
    [ "$result" = "1 pages compared" ] || fail "$q: $result, expected 1"
  else
    fail "$q: the printed page differs from the library's 16-bit result"
  fi
done
[ "$(head -c 4 "$env/out/deep-cmyk.pwg")" = RaS2 ] || fail "deep-cmyk: not PWG raster"
deep=$("$lab" "$profiles/cmyk-printer.icc" "$env/out/deep-cmyk.pwg" 1 25 25 75 75)
squeezed=$("$lab" "$profiles/cmyk-printer.icc" "$env/out/gamut-srgb.pwg" 1 25 25 75 75)
echo "$deep $squeezed" | awk '{
  de = sqrt(($1 - $5) ^ 2 + ($2 - $6) ^ 2 + ($3 - $7) ^ 2)
  exit !(de > 5 && sqrt($2 ^ 2 + $3 ^ 2) > sqrt($6 ^ 2 + $7 ^ 2) + 2) }' ||
  fail "deep colour: the green ($deep) is not apart from and more saturated than the sRGB job's ($squeezed)"
# Every page counted once in each printer's job: the driver's PAGE: lines
# alone reach page_log.
for q in rgb cmyk mono deep-cmyk; do
  id=$(cat "$work/job-$q")
  n=$(awk -v id="$id" '$3 == id && $6 == "total" { print $7 }' "$env/log/page_log")
  want=$pages
  [ "$q" != deep-cmyk ] || want=1
  [ "$n" = "$want" ] || fail "$q: job $id has $n pages in page_log, expected $want"
done
# A page quota of 5 an hour: a job of $pages pages, then one of a page, both
# print (with every page counted twice the second was held).
cups_env_lpadmin -p quota -E -v "file://$env/out/quota.pwg" -P "$ppddir/tarvel-photo-rgb.ppd" \
  -o job-page-limit=5 -o job-quota-period=3600
gs -q -dSAFER -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=1 -o "$work/single.pdf" "$work/doc.pdf"
lp -d quota "$work/doc.pdf" > /dev/null
cups_env_wait_jobs "$env" 120 || fail "the quota's first job did not complete"
lp -d quota "$work/single.pdf" > /dev/null 2> "$work/quota.err" ||
  fail "the quota refused the second job: $(cat "$work/quota.err")"
cups_env_wait_jobs "$env" 120 || fail "the quota's second job did not complete"
quota_done=$(lpstat -W completed -o quota | wc -l)
[ "$quota_done" = 2 ] || fail "$quota_done of the quota queue's 2 jobs completed"

# Cancelling: a long job (many pages at 600 dpi, one thread), cancelled as
# soon as rastertotarvel runs for it (started by pdftotarvel, which cupsd
# started).
cupsd=$(cat "$env/cupsd.pid")
filters_of_cupsd() {
  # pdftotarvel processes whose parent is this test's cupsd, and the
  # rastertotarvel processes they started: "PID NAME" lines.
  ps -eo pid=,ppid=,comm= | awk -v p="$cupsd" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (pid in name)
        if ((name[pid] == "pdftotarvel" && parent[pid] == p) ||
            (name[pid] == "rastertotarvel" && name[parent[pid]] == "pdftotarvel" &&
             parent[parent[pid]] == p))
          print pid, name[pid]
    }'
}
long=$work/long.pdf
set -- "$@" "$@" "$@" "$@" "$@" "$@" "$@" "$@"
"$here/make_test_pdf.sh" "$long" "$@"
job=$(lp -d tarvel-cmyk -o Resolution=600dpi -o TarvelThreads=1 "$long" |
  sed -n 's/^request id is \([^ ]*\).*/\1/p')
n=0
while ! filters_of_cupsd | grep -q ' rastertotarvel$'; do
  n=$((n + 1))
  [ $n -lt 600 ] || { fail "rastertotarvel never started for $job"; break; }
  sleep 0.1
done
running=$(filters_of_cupsd | cut -d' ' -f1)
cancel "$job"
n=0
while [ -n "$(filters_of_cupsd)" ] || [ -n "$(lpstat -o tarvel-cmyk)" ]; do
  n=$((n + 1))
  [ $n -lt 200 ] || { fail "the cancelled job's filter still runs: $(filters_of_cupsd)"; break; }
  sleep 0.1
done
for pid in $running; do
  grep -q "PID $pid (.*\(pdf\|raster\)totarvel) \(stopped with status\|exited with no errors\)" \
    "$env/log/error_log" ||
    fail "filter $pid did not end by itself: $(grep "PID $pid " "$env/log/error_log" | tail -1)"
done
lpstat -W completed -o tarvel-cmyk | grep -q "^$job " || fail "$job is not among the ended jobs"

cups_env_stop "$env"
trap - EXIT INT TERM
[ $failed = 0 ] && [ -z "${KEEP_WORK:-}" ] && cups_env_remove "$env" && rm -rf "$work"
exit $failed
