#!/usr/bin/env bash
# Checks an installed tree of the library (a `cmake --install` prefix, or the
# /usr of an unpacked Debian package) the way users meet it:
#   - the files: the versioned library with its SONAME and development link,
#     exactly the 32 exports, the header, the CMake package, the .pc file and,
#     when the build has it, the tcmatch tool; when the tree has the CUPS
#     filter, the filter (loading this tree's library) and its PPDs;
#   - a C host built against it through find_package and through pkg-config,
#     run on real colour worlds: its digests must equal those of the build
#     tree's tcm_world_digest.
#
# Usage: check_tree.sh [--install-from BUILD_DIR] PREFIX LIBDIR VERSION
#          SOURCE_DIR WORK_DIR WITH_TOOL DIGEST_TOOL INTENT SOURCE DESTINATION [...]
# With --install-from, PREFIX is emptied and filled by `cmake --install` first.
set -euo pipefail
install_from=
if [ "$1" = --install-from ]; then
  install_from=$2
  shift 2
fi
prefix=$(realpath -m "$1") libdir=$2 version=$3 src=$(realpath "$4") work=$(realpath -m "$5") with_tool=$6
digest=$(realpath "$7")
shift 7
major=${version%%.*}
lib=$prefix/$libdir
failed=0
fail() { echo "FAILED: $*"; failed=1; }
# Whether program $1 loads this tree's library (the loader's path may differ
# by links, such as /lib for /usr/lib).
loads_this_library() {
  local loaded
  loaded=$(ldd "$1" | awk '$1 == "libTarvelColorMatch.so.'"$major"'" { print $3 }')
  [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$lib/libTarvelColorMatch.so.$major")" ]
}
rm -rf "$work"
mkdir -p "$work"
if [ -n "$install_from" ]; then
  rm -rf "$prefix"
  cmake --install "$install_from" --prefix "$prefix" > "$work/install.log"
fi

# The library: real file, SONAME link, development link.
[ -f "$lib/libTarvelColorMatch.so.$version" ] && [ ! -L "$lib/libTarvelColorMatch.so.$version" ] ||
  fail "no library file libTarvelColorMatch.so.$version"
[ "$(readlink "$lib/libTarvelColorMatch.so.$major")" = "libTarvelColorMatch.so.$version" ] ||
  fail "libTarvelColorMatch.so.$major does not point to libTarvelColorMatch.so.$version"
[ "$(readlink "$lib/libTarvelColorMatch.so")" = "libTarvelColorMatch.so.$major" ] ||
  fail "libTarvelColorMatch.so does not point to libTarvelColorMatch.so.$major"
soname=$(objdump -p "$lib/libTarvelColorMatch.so.$version" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libTarvelColorMatch.so.$major" ] || fail "SONAME is '$soname'"

# Exactly the names of the version script, all of them functions.
grep -o 'SDKCM[A-Za-z0-9_]*' "$src/src/api/TarvelColorMatch.map" | sort > "$work/exports-expected.txt"
nm -D --defined-only "$lib/libTarvelColorMatch.so.$version" |
  awk '$3 !~ /^TARVELCOLORMATCH_/ { sub(/@.*/, "", $3); print $2, $3 }' | sort -k2 > "$work/exports-found.txt"
[ "$(wc -l < "$work/exports-expected.txt")" = 32 ] || fail "the version script does not list 32 names"
awk '{ print $2 }' "$work/exports-found.txt" | diff "$work/exports-expected.txt" - ||
  fail "the installed library exports other names than the 32"
awk '$1 != "T" { print }' "$work/exports-found.txt" | grep . && fail "exports that are not functions"

for f in include/TarvelColorMatch.h \
  "$libdir/cmake/TarvelColorMatch/TarvelColorMatchConfig.cmake" \
  "$libdir/cmake/TarvelColorMatch/TarvelColorMatchConfigVersion.cmake" \
  "$libdir/cmake/TarvelColorMatch/TarvelColorMatchTargets.cmake" \
  "$libdir/pkgconfig/tarvelcolormatch.pc"; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
cmp -s "$prefix/include/TarvelColorMatch.h" "$src/include/TarvelColorMatch.h" ||
  fail "the installed header differs from include/TarvelColorMatch.h"

# The command-line tool: installed, runs, and loads the installed library
# when it uses the shared one.
if [ "$with_tool" = 1 ]; then
  if [ -x "$prefix/bin/tcmatch" ]; then
    if objdump -p "$prefix/bin/tcmatch" | grep -q "NEEDED *libTarvelColorMatch"; then
      LD_LIBRARY_PATH=$lib loads_this_library "$prefix/bin/tcmatch" ||
        fail "tcmatch does not load this tree's libTarvelColorMatch.so.$major"
    fi
    LD_LIBRARY_PATH=$lib "$prefix/bin/tcmatch" --help > "$work/tcmatch-help.txt" ||
      fail "tcmatch --help fails"
  else
    fail "bin/tcmatch is not installed"
  fi
elif [ -e "$prefix/bin/tcmatch" ]; then
  fail "bin/tcmatch installed although the build has no tcmatch"
fi

# The CUPS filter, when installed: it loads this tree's library, and its
# PPDs are there. Run without arguments it says how to use it.
if [ -e "$prefix/lib/cups/filter/rastertotarvel" ]; then
  LD_LIBRARY_PATH=$lib loads_this_library "$prefix/lib/cups/filter/rastertotarvel" ||
    fail "rastertotarvel does not load this tree's libTarvelColorMatch.so.$major"
  LD_LIBRARY_PATH=$lib "$prefix/lib/cups/filter/rastertotarvel" 2> "$work/filter-usage.txt" &&
    fail "rastertotarvel without arguments succeeds"
  grep -q '^Usage: rastertotarvel job-id user title copies options \[file\]' \
    "$work/filter-usage.txt" || fail "rastertotarvel gives no usage line"
  for f in tarvel-photo-rgb.ppd tarvel-photo-cmyk.ppd; do
    cmp -s "$prefix/share/ppd/tarvel/$f" "$src/tools/cups/$f" ||
      fail "share/ppd/tarvel/$f is not tools/cups/$f"
  done
fi

"$digest" "$@" > "$work/digest-build.txt"

# Through find_package: the imported target brings the include directory and
# the library; the host must load the installed library, not the build's.
cmake -S "$src/tests/install/host" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$work/host-cmake.log" ||
  { cat "$work/host-cmake.log"; fail "find_package(TarvelColorMatch 1.0) fails"; }
found=$(sed -n 's/^TarvelColorMatch_DIR:PATH=//p' "$work/host-cmake/CMakeCache.txt")
[ "$(realpath "$found")" = "$(realpath "$prefix/$libdir/cmake/TarvelColorMatch")" ] ||
  fail "find_package found '$found'"
cmake --build "$work/host-cmake" > "$work/host-cmake-build.log" ||
  { cat "$work/host-cmake-build.log"; fail "the find_package host does not build"; }
loads_this_library "$work/host-cmake/sdk_host" ||
  fail "the find_package host does not load the installed library"
"$work/host-cmake/sdk_host" "$@" > "$work/digest-cmake.txt" || fail "the find_package host fails"
diff "$work/digest-build.txt" "$work/digest-cmake.txt" || fail "find_package host digests differ"

# The version file refuses another major version.
if cmake -S "$src/tests/install/host" -B "$work/host-cmake-v2" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DTCM_WANT_VERSION=$((major + 1)).0 > "$work/host-cmake-v2.log" 2>&1; then
  fail "find_package accepts version $((major + 1)).0"
fi

# Through pkg-config, with nothing but this tree's .pc files.
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig
unset PKG_CONFIG_PATH
[ "$(pkg-config --modversion tarvelcolormatch)" = "$version" ] ||
  fail "pkg-config gives version '$(pkg-config --modversion tarvelcolormatch)'"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -O2 $(pkg-config --cflags tarvelcolormatch) \
  "$src/tests/host/sdk_host.c" -o "$work/sdk_host-pc" $(pkg-config --libs tarvelcolormatch) ||
  fail "the pkg-config host does not build"
LD_LIBRARY_PATH=$lib loads_this_library "$work/sdk_host-pc" ||
  fail "the pkg-config host does not load the installed library"
LD_LIBRARY_PATH=$lib "$work/sdk_host-pc" "$@" > "$work/digest-pkg-config.txt" || fail "the pkg-config host fails"
diff "$work/digest-build.txt" "$work/digest-pkg-config.txt" || fail "pkg-config host digests differ"

[ "$failed" = 0 ] && echo "installed tree $prefix: files, exports, find_package and pkg-config hosts agree with the build on $(wc -l < "$work/digest-build.txt") colour worlds"
exit "$failed"
