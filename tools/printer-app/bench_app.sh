#!/bin/sh
# bench_app.sh APP PROFILES TABLES PHOTO WORK
# Pages per minute of the printer application on an A4 photograph page at
# 300 and 600 dpi, beside the CUPS filter's (tools/cups/bench_pipeline.sh):
#   raster in    PWG raster (sRGB) sent by ipptool, matched to the CMYK
#                printer and written to /dev/null: the IPP stream, PAPPL's
#                raster reading a line at a time, the banded matching and
#                the PWG raster written; on every CPU and on one
#                (taskset -c 0: one matching thread);
#   PDF in       the same page as a PDF, rasterised by the application's
#                Ghostscript, then matched: as gs | rastertotarvel is for
#                CUPS.
# A job of four pages; each figure the best of three jobs, each timed by the
# server's log, from "Starting print job" to "Completed" (the client's
# polling would round the times to its interval).
set -eu
app=$(realpath "$1") profiles=$(realpath "$2") tables=$(realpath "$3") photo=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
APP_ENV_SCRIPT=$here/tests/app_env.sh
. "$APP_ENV_SCRIPT"
pages=4
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
"$here/../cups/tests/make_test_pdf.sh" "$work/full.pdf" "$photo" "$photo" "$photo" "$photo" > /dev/null
gs -q -dSAFER -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=$pages -o "$work/doc.pdf" "$work/full.pdf"
for res in 300 600; do
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pwgraster "-r$res" -dDEVICEWIDTHPOINTS=595 \
    -dDEVICEHEIGHTPOINTS=842 -dcupsBitsPerColor=8 -dcupsColorOrder=0 -dcupsColorSpace=19 \
    -sOutputFile="$work/page-$res.pwg" "$work/doc.pdf" 2> /dev/null
done

# start [taskset -c 0]: the server, printing to /dev/null.
start() {
  ae_d=$work/app
  rm -rf "$ae_d"
  mkdir -p "$ae_d/tmp"
  APP_PORT=$((20000 + ($$ * 13) % 30000))
  # A local socket of its own (app_env.sh says why).
  ln -s "$app" "$ae_d/tarvel-printer-app-$$"
  if [ "$(id -u)" = 0 ]; then
    echo "/run/tarvel-printer-app-$$.sock" > "$ae_d/socket"
  else
    echo "$ae_d/tmp/tarvel-printer-app-$$$(id -u).sock" > "$ae_d/socket"
  fi
  TMPDIR=$ae_d/tmp "$@" "$ae_d/tarvel-printer-app-$$" server -o server-port=$APP_PORT -o log-level=info \
    -o log-file="$ae_d/log" -o spool-directory="$ae_d/spool" -o state-file="$ae_d/state" \
    -o profile-directory="$profiles" -o table-directory="$tables" \
    -o cmyk-device-uri=file:///dev/null > "$ae_d/server.out" 2>&1 &
  echo $! > "$ae_d/pid"
  APP_URI=ipp://localhost:$APP_PORT/ipp/print
  n=0
  until ipptool -q "$APP_URI/tarvel-cmyk" get-printer-attributes.test 2> /dev/null; do
    n=$((n + 1))
    [ $n -lt 100 ] || { echo "the server did not start" >&2; exit 1; }
    sleep 0.1
  done
}
# seconds DOC ATTR...: the best of three jobs.
seconds() {
  b=""
  for _ in 1 2 3; do
    job=$(TMPDIR=$work/app/tmp app_env_print tarvel-cmyk "$@" bench)
    state=$(app_env_wait tarvel-cmyk "$job")
    case $state in "completed $pages "*) ;; *) echo "job ended '$state'" >&2; exit 1 ;; esac
    t=$(awk -v j="[Job $job]" '
      function at(s) { split(substr(s, 13, 12), t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] }
      index($0, j " Starting print job.") { s = at($2) }
      index($0, j " Completed,") { e = at($2) }
      END { print e - s }' "$work/app/log")
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}
ppm() { awk -v p=$pages -v t="$1" 'BEGIN { printf "%9.1f", 60 * p / t }'; }

cores=$(nproc)
printf '%-44s %9s %9s\n' "A4 photograph, pages per minute" "300 dpi" "600 dpi"
for row in rasterN raster1 pdfN pdfSpecN; do
  case $row in
    raster1) start taskset -c 0 ;;
    *) start ;;
  esac
  line=""
  for res in 300 600; do
    case $row in
      rasterN | raster1) t=$(seconds "$work/page-$res.pwg") ;;
      pdfN) t=$(seconds "$work/doc.pdf" printer-resolution=${res}dpi media=iso_a4_210x297mm) ;;
      pdfSpecN) t=$(seconds "$work/doc.pdf" printer-resolution=${res}dpi media=iso_a4_210x297mm tarvel-precise=false) ;;
    esac
    line="$line $(ppm "$t")"
  done
  app_env_stop "$work/app"
  case $row in
    rasterN) label="app, PWG raster in, precise, $cores threads" ;;
    raster1) label="app, PWG raster in, precise, 1 thread" ;;
    pdfN) label="app, PDF in (its gs), precise, $cores threads" ;;
    pdfSpecN) label="app, PDF in (its gs), specified, $cores threads" ;;
  esac
  printf '%-44s%s\n' "$label" "$line"
done
rm -rf "$work"
