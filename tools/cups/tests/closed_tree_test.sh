#!/bin/sh
# The private CUPS from a tree that lp, as whom a root cupsd runs filters,
# cannot reach (a clone under /root, a umask of 077): the demo's print job
# must still complete, through copies of the filter, its library and the
# profiles in a folder of its own, which goes again with the CUPS.
#
#   closed_tree_test.sh FILTER PROFILES WORK PHOTO
set -eu
filter=$1 profiles=$2 work=$3 photo=$4
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "not root: cupsd runs the filters as this user, who reaches the tree"
  exit 77
fi
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$work"
mkdir -p "$work/closed/profiles"
chmod 700 "$work/closed"
cp "$filter" "$work/closed/rastertotarvel"
cp "$(dirname "$filter")/pdftotarvel" "$work/closed/pdftotarvel"
cp "$profiles/rgb-printer.icc" "$profiles/cmyk-printer.icc" "$work/closed/profiles/"
"$here/../demo_print.sh" "$work/closed/rastertotarvel" "$work/closed/profiles" \
  "$photo" "$work/closed/out" 2> "$work/print.log" ||
  { cat "$work/print.log"; fail "the job from the closed tree did not complete"; }
copies=$(sed -n 's/.*this CUPS runs in \([^ ]*\) with copies.*/\1/p' "$work/print.log")
[ -n "$copies" ] || { cat "$work/print.log"; fail "the CUPS did not move out of the closed tree"; }
[ ! -e "$copies" ] || fail "$copies is left behind"
out=$work/closed/out/$(basename "$photo" .jpg)-cmyk.pwg
[ "$(head -c 4 "$out" 2> /dev/null)" = RaS2 ] || fail "no PWG raster in $out"
rm -rf "$work"
