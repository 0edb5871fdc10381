#!/bin/sh
# demo_print.sh FILTER PROFILES PHOTO OUT_DIR
# Prints PHOTO through a CMYK queue made from tarvel-photo-cmyk.ppd on a
# private cupsd (started here, stopped again), into OUT_DIR/<photo>-cmyk.pwg:
# the PWG raster the printer would receive, CMYK ink amounts matched by
# rastertotarvel.
set -eu
filter=$1 profiles=$2 photo=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cups_env.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
env=$out/cups
name=$(basename "$photo" .jpg)
cups_env_make "$env" "$filter" "$profiles"
trap 'cups_env_stop "$env"' EXIT INT TERM
cups_env_start "$env"
cups_env_lpadmin -p tarvel-cmyk -E -v "file://$env/out/printed.pwg" \
  -P "$here/tarvel-photo-cmyk.ppd"
"$here/tests/make_test_pdf.sh" "$out/$name.pdf" "$photo"
lp -d tarvel-cmyk -t "$name" -o Resolution=300dpi "$out/$name.pdf" > /dev/null
if ! cups_env_wait_jobs "$env" 300 || ! lpstat -W completed -o tarvel-cmyk | grep -q .; then
  echo "the job did not complete; see $env/log/error_log" >&2
  exit 1
fi
mv "$env/out/printed.pwg" "$out/$name-cmyk.pwg"
chmod 644 "$out/$name-cmyk.pwg"
cups_env_stop "$env"
trap - EXIT INT TERM
cups_env_remove "$env"
