#!/bin/sh
# The print path with colord running, as on a desktop: colord on a system
# bus of its own, in a private mount namespace (tmpfs over /run/dbus and
# /var/lib/colord), both from the machine's own packages, and a private
# cupsd that registers its queues with it. gstoraster then asks colord for
# each page's profile: the printer profiles must not be handed to it (they
# are *TarvelProfile rows, which neither cupsd nor colord reads), so the
# pages are converted once, by rastertotarvel, and every printed page equals
# the rasteriser's page matched through the library; the CMYK job must not
# die in Ghostscript.
#
#   colord_test.sh FILTER CHECK PROFILES PPDDIR WORK PHOTO...
# Skipped (77) where it cannot make the namespace (not root, no unshare,
# colord or dbus-daemon, or a root that is no mount point, as in a chroot,
# so that no mount can be made private).
set -eu
[ "${TARVEL_IN_NAMESPACE:-}" = 1 ] || {
  [ "$(id -u)" = 0 ] && command -v unshare > /dev/null &&
    [ -x /usr/libexec/colord ] && command -v dbus-daemon > /dev/null || {
    echo "colord_test: needs root, unshare, colord and dbus-daemon; skipped"
    exit 77
  }
  unshare -m --propagation private true 2> /dev/null || {
    echo "colord_test: no private mount namespace here ($(unshare -m \
      --propagation private true 2>&1 | head -n 1)); skipped"
    exit 77
  }
  TARVEL_IN_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
}
filter=$1 check=$2 profiles=$3 ppddir=$4 work=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cups_env.sh"
srgb=/usr/share/color/icc/sRGB.icc
env=$work/env
mkdir -p "$work"
mount -t tmpfs tmpfs /run/dbus
mount -t tmpfs tmpfs /var/lib/colord
chown colord /var/lib/colord 2> /dev/null || true
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
dbus-daemon --system --nofork --nopidfile > "$work/dbus.log" 2>&1 &
bus=$!
n=0
until [ -S /run/dbus/system_bus_socket ]; do
  n=$((n + 1))
  [ $n -lt 100 ] || { echo "FAIL: no system bus"; kill $bus; exit 1; }
  sleep 0.1
done
/usr/libexec/colord > "$work/colord.log" 2>&1 &
colord=$!
stop_all() {
  cups_env_stop "$env"
  kill "$colord" "$bus" 2> /dev/null || true
}
trap stop_all EXIT INT TERM
n=0
until colormgr get-devices > /dev/null 2>&1; do
  n=$((n + 1))
  [ $n -lt 100 ] || { echo "FAIL: colord does not answer"; exit 1; }
  sleep 0.1
done

cups_env_make "$env" "$filter" "$profiles"
cups_env_start "$env"
"$here/make_test_pdf.sh" "$work/doc.pdf" "$@"
pages=$(($# + 1))
for model in rgb cmyk; do
  ppd=$ppddir/tarvel-photo-$model.ppd
  sed -e '/^\*cupsPreFilter:/d' -e 's/ rastertopwg"$/ -"/' "$ppd" \
    > "$work/reference-$model.ppd"
  cups_env_lpadmin -p "tarvel-$model" -E -v "file://$env/out/$model.pwg" -P "$ppd"
  cups_env_lpadmin -p "reference-$model" -E -v "file://$env/out/reference-$model.pwg" \
    -P "$work/reference-$model.ppd"
  lp -d "tarvel-$model" -o PageSize=A4.Fullbleed "$work/doc.pdf" > /dev/null
  lp -d "reference-$model" -o PageSize=A4.Fullbleed "$work/doc.pdf" > /dev/null
done
# The control: the RGB PPD with its rows as cupsICCProfile entries, which
# cupsd registers with colord; gstoraster then gets the printer profile
# back and has Ghostscript convert to it (the fault this layout avoids).
sed 's/^\*TarvelProfile \(.*\)$/&\n*cupsICCProfile \1/' "$ppddir/tarvel-photo-rgb.ppd" \
  > "$work/control.ppd"
cups_env_lpadmin -p control -E -v "file://$env/out/control.pwg" -P "$work/control.ppd"
control=$(lp -d control -o PageSize=A4.Fullbleed "$work/doc.pdf" |
  sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p')
cups_env_wait_jobs "$env" 240 || fail "jobs did not complete"
completed=$(lpstat -W completed -o | wc -l)
[ "$completed" = 5 ] || fail "$completed jobs completed, expected 5"
grep -q "\[Job $control\] Color Manager: ICC Profile: /.*rgb-printer.icc" "$env/log/error_log" ||
  fail "control: colord did not hand the cupsICCProfile entry to gstoraster"
# cupsd registered its queues with colord, and gstoraster asked it.
colormgr get-devices > "$work/devices.txt" 2>&1
for model in rgb cmyk; do
  grep -q "cups-tarvel-$model" "$work/devices.txt" ||
    fail "$model: the queue is not registered with colord"
done
# Our queues' jobs: colord answers with the profiles cupsd made for them,
# which have no file.
for job in 1 2 3 4; do
  grep -q "\[Job $job\] Color Manager: ICC Profile: *\$" "$env/log/error_log" ||
    fail "job $job: $(grep "\[Job $job\] Color Manager: ICC Profile" "$env/log/error_log")"
done
for model in rgb cmyk; do
  if result=$("$check" --flags 1 "$srgb" "$profiles/$model-printer.icc" \
      "$env/out/reference-$model.pwg" "$env/out/$model.pwg"); then
    [ "$result" = "$pages pages compared" ] || fail "$model: $result, expected $pages"
  else
    fail "$model: the printed pages differ from the library's (converted twice?)"
  fi
done
stop_all
trap - EXIT INT TERM
[ $failed = 0 ] && [ -z "${KEEP_WORK:-}" ] && cups_env_remove "$env" && rm -rf "$work"
exit $failed
