#!/usr/bin/env bash
# Builds the Debian package from a build tree with CPack (as `make package`
# does) and checks it: control fields, the exact file list, the shlibs file
# and the ldconfig call, then the unpacked /usr as an installed tree
# (check_tree.sh --packaged: exports, no run paths, find_package and pkg-config
# hosts).
#
# Usage: check_deb.sh BUILD_DIR LIBDIR VERSION CONFIG SOURCE_DIR WORK_DIR
#                     WITH_TOOL DIGEST_TOOL INTENT SOURCE DESTINATION [...]
# (LIBDIR as CMAKE_INSTALL_LIBDIR, CONFIG the build type in lower case)
set -euo pipefail
build=$1 libdir=$2 version=$3 config=$4 src=$5 work=$6 with_tool=$7 digest=$8
shift 8
major=${version%%.*}
failed=0
fail() { echo "FAILED: $*"; failed=1; }
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/cpack/tarvelcolormatch_${version}_$arch.deb
[ -f "$deb" ] || { ls "$work/cpack"; fail "no $deb"; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = tarvelcolormatch ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "package architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libstdc++6; do
  echo "$depends" | grep -q "\b$d\b" || fail "Depends ($depends) lacks $d"
done

# Every file and link of the package, nothing else.
{
  echo usr/include/TarvelColorMatch.h
  echo "usr/$libdir/libTarvelColorMatch.so -> libTarvelColorMatch.so.$major"
  echo "usr/$libdir/libTarvelColorMatch.so.$major -> libTarvelColorMatch.so.$version"
  echo "usr/$libdir/libTarvelColorMatch.so.$version"
  for f in Config ConfigVersion Targets "Targets-$config"; do
    echo "usr/$libdir/cmake/TarvelColorMatch/TarvelColorMatch$f.cmake"
  done
  echo "usr/$libdir/pkgconfig/tarvelcolormatch.pc"
  if [ "$with_tool" = 1 ]; then echo usr/bin/tcmatch; fi
  if grep -qx 'TCM_HAS_PRINTER_APP:INTERNAL=1' "$build/CMakeCache.txt"; then
    echo usr/bin/tarvel-printer-app
    echo usr/share/man/man1/tarvel-printer-app.1
    echo usr/share/tarvel-printer-app/tarvel-photo-rgb.profiles
    echo usr/share/tarvel-printer-app/tarvel-photo-cmyk.profiles
  fi
  if grep -qx 'TCM_HAS_CUPS_FILTER:INTERNAL=1' "$build/CMakeCache.txt"; then
    echo usr/lib/cups/filter/rastertotarvel
    echo usr/lib/cups/filter/pdftotarvel
    if grep -qx 'TCM_HAS_IMAGE_FILTER:INTERNAL=1' "$build/CMakeCache.txt"; then
      echo usr/lib/cups/filter/imagetotarvel
    fi
    echo usr/share/ppd/tarvel/tarvel-photo-rgb.ppd
    echo usr/share/ppd/tarvel/tarvel-photo-cmyk.ppd
    if grep -qx 'TCM_HAS_CUPS_PROFILES:INTERNAL=1' "$build/CMakeCache.txt"; then
      echo usr/share/cups/profiles/Tarvel/rgb-printer.icc
      echo usr/share/cups/profiles/Tarvel/cmyk-printer.icc
    fi
  fi
} | sort > "$work/contents-expected.txt"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/^\.\//, ""); print }' |
  sort > "$work/contents-found.txt"
diff "$work/contents-expected.txt" "$work/contents-found.txt" || fail "package contents"

dpkg-deb -e "$deb" "$work/control"
grep -qx "libTarvelColorMatch $major tarvelcolormatch (= $version)" "$work/control/shlibs" ||
  fail "shlibs: $(cat "$work/control/shlibs" 2>/dev/null)"
grep -qx "	ldconfig" "$work/control/postinst" || fail "postinst does not run ldconfig"

dpkg-deb -x "$deb" "$work/root"
"$src/tests/install/check_tree.sh" --packaged "$work/root/usr" "$libdir" "$version" "$src" "$work/tree" \
  "$with_tool" "$digest" "$@" || failed=1
[ "$failed" = 0 ] && echo "$(basename "$deb"): $(wc -l < "$work/contents-found.txt") files and links as expected"
exit "$failed"
