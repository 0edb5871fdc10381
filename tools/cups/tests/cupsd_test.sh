#!/bin/sh
# The print path through a real cupsd, started here on a private
# configuration (a local socket only, a file: device per queue): queues made
# with lpadmin from both PPDs, and a reference queue that stops before
# rastertotarvel. A job sent with lp to each must complete, and each
# printer's output must equal the reference queue's pages matched directly
# through the library; a queue set to print in a precise world, sent a job
# that asks for black point compensation, prints the reference pages
# matched through the library's precise world with it. Then a long job is cancelled while rastertotarvel
# runs: the filter must end at once by itself, and the job end as cancelled.
#
#   cupsd_test.sh FILTER CHECK PROFILES PPDDIR WORK PHOTO...
#
# TARVEL_TEST_RESOLUTION (such as 150dpi) prints the compared jobs at that
# PPD resolution instead of the default 300 dpi, as cupsfilter_test.sh does.
set -eu
filter=$1 check=$2 profiles=$3 ppddir=$4 work=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cups_env.sh"
srgb=/usr/share/color/icc/sRGB.icc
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

# The reference queue: the same PPD without rastertotarvel and rastertopwg,
# so its device receives the rasteriser's own pages, rendered for the same
# final format.
for model in rgb cmyk; do
  ppd=$ppddir/tarvel-photo-$model.ppd
  sed -e '/^\*cupsPreFilter:/d' -e 's/ rastertopwg"$/ -"/' "$ppd" \
    > "$work/reference-$model.ppd"
  lpadmin -p "tarvel-$model" -E -v "file://$env/out/$model.pwg" -P "$ppd" 2> /dev/null
  lpadmin -p "reference-$model" -E -v "file://$env/out/reference-$model.pwg" \
    -P "$work/reference-$model.ppd" 2> /dev/null
  # shellcheck disable=SC2086
  lp -d "tarvel-$model" -t "photos on $model" $resolution "$work/doc.pdf" |
    sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p' > "$work/job-$model"
  # shellcheck disable=SC2086
  lp -d "reference-$model" $resolution "$work/doc.pdf" > /dev/null
done
# The precise queue: its default (lpadmin -o) is the precise world.
lpadmin -p tarvel-precise -E -v "file://$env/out/precise.pwg" \
  -P "$ppddir/tarvel-photo-cmyk.ppd" -o TarvelPrecise=True 2> /dev/null
# shellcheck disable=SC2086
lp -d tarvel-precise -o TarvelBPC=True -o TarvelIntent=Relative $resolution \
  "$work/doc.pdf" > /dev/null
if ! cups_env_wait_jobs "$env" 120; then
  # The checks below need the printed pages, and the cancelling needs
  # working queues.
  echo "FAIL: jobs did not complete"
  exit 1
fi
completed=$(lpstat -W completed -o | wc -l)
[ "$completed" = 5 ] || fail "$completed jobs completed, expected 5"
# check_queue QUEUE MODEL [CHECK-OPTIONS]: the queue's output equals the
# reference pages matched through the library (--flags 3: a precise world
# with black point compensation).
check_queue() {
  queue=$1 model=$2
  shift 2
  if result=$("$check" "$@" "$srgb" "$profiles/$model-printer.icc" \
      "$env/out/reference-$model.pwg" "$env/out/$queue.pwg"); then
    [ "$result" = "$pages pages compared" ] || fail "$queue: $result, expected $pages"
  else
    fail "$queue: the printed pages differ from the library's"
  fi
}
check_queue rgb rgb
check_queue cmyk cmyk
check_queue precise cmyk --intent 1 --flags 3
if cmp -s "$env/out/cmyk.pwg" "$env/out/precise.pwg"; then
  fail "the precise queue prints the pages of the specified world"
fi
# Every page accounted for in each printer's job.
for model in rgb cmyk; do
  id=$(cat "$work/job-$model")
  n=1
  while [ $n -le "$pages" ]; do
    grep -q "\[Job $id\] PAGE: $n 1\$" "$env/log/error_log" ||
      fail "$model: no PAGE: $n in job $id"
    n=$((n + 1))
  done
done

# Cancelling: a long job (many pages at 600 dpi, one thread), cancelled as
# soon as rastertotarvel runs for it.
cupsd=$(cat "$env/cupsd.pid")
filters_of_cupsd() {
  # rastertotarvel processes whose parent is this test's cupsd.
  ps -eo pid=,ppid=,comm= | awk -v p="$cupsd" '$2 == p && $3 == "rastertotarvel" { print $1 }'
}
long=$work/long.pdf
set -- "$@" "$@" "$@" "$@" "$@" "$@" "$@" "$@"
"$here/make_test_pdf.sh" "$long" "$@"
job=$(lp -d tarvel-cmyk -o Resolution=600dpi -o TarvelThreads=1 "$long" |
  sed -n 's/^request id is \([^ ]*\).*/\1/p')
n=0
while [ -z "$(filters_of_cupsd)" ]; do
  n=$((n + 1))
  [ $n -lt 600 ] || { fail "rastertotarvel never started for $job"; break; }
  sleep 0.1
done
running=$(filters_of_cupsd)
cancel "$job"
n=0
while [ -n "$(filters_of_cupsd)" ] || [ -n "$(lpstat -o tarvel-cmyk)" ]; do
  n=$((n + 1))
  [ $n -lt 200 ] || { fail "the cancelled job's filter still runs: $(filters_of_cupsd)"; break; }
  sleep 0.1
done
for pid in $running; do
  grep -q "PID $pid (.*rastertotarvel) \(stopped with status\|exited with no errors\)" \
    "$env/log/error_log" ||
    fail "rastertotarvel ($pid) did not end by itself: $(grep "PID $pid " "$env/log/error_log" | tail -1)"
done
lpstat -W completed -o tarvel-cmyk | grep -q "^$job " || fail "$job is not among the ended jobs"

cups_env_stop "$env"
trap - EXIT INT TERM
[ $failed = 0 ] && [ -z "${KEEP_WORK:-}" ] && cups_env_remove "$env" && rm -rf "$work"
exit $failed
