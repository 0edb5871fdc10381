#!/bin/sh
# demo_print.sh APP PROFILES PHOTO OUT_DIR
# Prints PHOTO (a JPEG) through the printer application: a server of its own
# on a loopback port (tests/app_env.sh), a Print-Job by ipptool to the RGB
# photo printer asking for the printer block, into
# OUT_DIR/<photo>-app-rgb.pwg: the block (29484 bytes, ESC 'Z' '3'), then the
# page as PWG raster, matched from the photograph's profile to the printer's.
set -eu
app=$1 profiles=$2 photo=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
APP_ENV_SCRIPT=$here/tests/app_env.sh
. "$APP_ENV_SCRIPT"
mkdir -p "$out"
out=$(cd "$out" && pwd)
name=$(basename "$photo" .jpg)
env=$out/printer-app
app_env_start "$env" "$app" "$profiles" "$here"
trap 'app_env_stop "$env"' EXIT INT TERM
TMPDIR=$env/tmp
export TMPDIR
job=$(app_env_print tarvel-rgb "$photo" "$name-app-rgb" tarvel-printer-block=true)
case $(app_env_wait tarvel-rgb "$job") in
  "completed 1 "*) ;;
  *)
    echo "the job did not complete; see $env/log" >&2
    exit 1
    ;;
esac
mv "$env/out/$name-app-rgb.pwg" "$out/"
trap - EXIT INT TERM
app_env_stop "$env"
rm -rf "$env"
