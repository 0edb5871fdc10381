#!/usr/bin/env bash
# As root: builds the Debian package from a build tree with CPack, installs
# it with apt-get, checks /usr as an installed tree (check_tree.sh) and
# removes the package again, which must take its files with it. Exits 77
# (skipped) when not root.
#
# Usage: check_apt.sh BUILD_DIR LIBDIR VERSION SOURCE_DIR WORK_DIR WITH_TOOL
#                     DIGEST_TOOL INTENT SOURCE DESTINATION [...]
set -euo pipefail
build=$1 libdir=$2 version=$3 src=$4 work=$5 with_tool=$6 digest=$7
shift 7
if [ "$(id -u)" != 0 ]; then
  echo "not root: apt-get install of the package skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; exit 1; }
deb=$work/cpack/tarvelcolormatch_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAILED: no $deb"; exit 1; }
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=300 "$@"; }
apt_get install "$deb"
status=0
"$src/tests/install/check_tree.sh" /usr "$libdir" "$version" "$src" "$work/tree" \
  "$with_tool" "$digest" "$@" || status=1
apt_get remove --purge tarvelcolormatch || status=1
if [ -e /usr/include/TarvelColorMatch.h ] || [ -e /usr/lib/cups/filter/rastertotarvel ] ||
  [ -e /usr/share/ppd/tarvel ]; then
  echo "FAILED: apt-get remove left files"
  status=1
fi
exit "$status"
