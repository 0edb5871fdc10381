#!/usr/bin/env bash
# As root: builds the Debian package from a build tree with CPack, installs
# it with apt-get, checks /usr as an installed tree (check_tree.sh) and
# removes the package again, which must take its files with it.
#
# It changes the machine, so it runs only where it cannot harm: when asked
# for (TCM_TEST_SYSTEM=1, as CI sets it) or in a chroot, such as a
# throw-away machine made for a test run; and never where the package, or any
# file it would put in place, is there already (a print server with the
# driver installed would lose it). Otherwise it exits 77 (skipped), saying why.
#
# Usage: check_apt.sh BUILD_DIR LIBDIR VERSION SOURCE_DIR WORK_DIR WITH_TOOL
#                     DIGEST_TOOL INTENT SOURCE DESTINATION [...]
set -euo pipefail
build=$1 libdir=$2 version=$3 src=$4 work=$5 with_tool=$6 digest=$7
shift 7
skip() {
  echo "apt-get install of the package skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "not root"
if [ "${TCM_TEST_SYSTEM:-}" != 1 ] && ! ischroot 2> /dev/null; then
  skip "it installs and removes tarvelcolormatch on this machine; set TCM_TEST_SYSTEM=1 to run it"
fi
if dpkg-query -W -f '${Status}' tarvelcolormatch 2> /dev/null | grep -q ' installed$'; then
  skip "tarvelcolormatch is installed on this machine, and removing it would take its files away"
fi
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; exit 1; }
deb=$work/cpack/tarvelcolormatch_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAILED: no $deb"; exit 1; }
# Nothing of the package may be there before: it would be overwritten and
# then removed.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print "/" $6 }' > "$work/files.txt"
while read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    skip "$f is there already, and removing the package would take it away"
  fi
done < "$work/files.txt"
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=300 "$@"; }
apt_get install "$deb"
status=0
"$src/tests/install/check_tree.sh" --packaged /usr "$libdir" "$version" "$src" "$work/tree" \
  "$with_tool" "$digest" "$@" || status=1
apt_get remove --purge tarvelcolormatch || status=1
while read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    echo "FAILED: apt-get remove left $f"
    status=1
  fi
done < "$work/files.txt"
[ ! -e /usr/share/ppd/tarvel ] || { echo "FAILED: apt-get remove left /usr/share/ppd/tarvel"; status=1; }
exit "$status"
