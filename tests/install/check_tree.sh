#!/usr/bin/env bash
# Checks an installed tree of the library (a `cmake --install` prefix, or the
# /usr of an unpacked Debian package) the way users meet it:
#   - the files: the versioned library with its SONAME and development link,
#     exactly the 32 exports, the header, the CMake package, the .pc file and,
#     when the build has it, the tcmatch tool; when the tree has the CUPS
#     filter, the filter and its PPDs;
#   - the programs' run paths: a prefix's tcmatch and filter find the tree's
#     library relative to themselves, and run from it with no environment at
#     all: tcmatch on a job, the filter through cupsfilter with the installed
#     PPDs and profiles; a package's (--packaged) carry no run path, and run
#     with LD_LIBRARY_PATH unless the tree is the system's /usr;
#   - a C host built against it through find_package and through pkg-config,
#     run on real colour worlds: its digests must equal those of the build
#     tree's tcm_world_digest.
#
# Usage: check_tree.sh [--install-from BUILD_DIR] [--packaged] PREFIX LIBDIR
#          VERSION SOURCE_DIR WORK_DIR WITH_TOOL DIGEST_TOOL INTENT SOURCE DESTINATION [...]
# With --install-from, PREFIX is emptied and filled by `cmake --install` first.
set -euo pipefail
install_from='' packaged=0
while [ $# -gt 0 ]; do
  case $1 in
    --install-from) install_from=$2; shift 2 ;;
    --packaged) packaged=1; shift ;;
    *) break ;;
  esac
done
prefix=$(realpath -m "$1") libdir=$2 version=$3 src=$(realpath "$4") work=$(realpath -m "$5") with_tool=$6
digest=$(realpath "$7")
shift 7
major=${version%%.*}
lib=$prefix/$libdir
failed=0
fail() { echo "FAILED: $*"; failed=1; }
# How the installed programs run: from a prefix with nothing in the
# environment but PATH, as CUPS runs its filters; from a package's tree
# unpacked elsewhere than /usr, with the tree's library folder named.
run_vars=()
if [ "$packaged" = 1 ] && [ "$prefix" != /usr ]; then
  run_vars=("LD_LIBRARY_PATH=$lib")
fi
run=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${run_vars[@]}")
# loads_this_library PROGRAM [VAR=VALUE...]: whether PROGRAM, with only PATH
# and these in its environment, loads this tree's library (the loader's path
# may differ by links, such as /lib for /usr/lib).
loads_this_library() {
  local loaded
  loaded=$(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${@:2}" ldd "$1" |
    awk '$1 == "libTarvelColorMatch.so.'"$major"'" { print $3 }')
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

# check_run_path PROGRAM: a prefix's program finds the library through
# $ORIGIN, a package's has no run path; either way it loads this tree's.
check_run_path() {
  local name paths
  name=${1#"$prefix/"}
  paths=$(objdump -p "$1" | awk '$1 == "RUNPATH" || $1 == "RPATH" { print $2 }')
  if [ "$packaged" = 1 ]; then
    [ -z "$paths" ] || fail "$name has the run path '$paths'; a package's programs carry none"
  else
    # shellcheck disable=SC2016
    case $paths in
      '$ORIGIN/'*) [ "$(realpath -m "$(dirname "$1")/${paths#'$ORIGIN/'}")" = "$(realpath "$lib")" ] ||
        fail "$name's run path '$paths' does not lead to $libdir" ;;
      *) fail "$name's run path is '$paths', not one relative to itself (\$ORIGIN/...)" ;;
    esac
  fi
  loads_this_library "$1" "${run_vars[@]}" ||
    fail "$name does not load this tree's libTarvelColorMatch.so.$major"
}
srgb=/usr/share/color/icc/sRGB.icc
profiles=$prefix/share/cups/profiles/Tarvel

# The command-line tool: installed, and runs a job.
if [ "$with_tool" = 1 ]; then
  if [ -x "$prefix/bin/tcmatch" ]; then
    if objdump -p "$prefix/bin/tcmatch" | grep -q "NEEDED *libTarvelColorMatch"; then
      check_run_path "$prefix/bin/tcmatch"
    fi
    "${run[@]}" "$prefix/bin/tcmatch" --help > "$work/tcmatch-help.txt" ||
      fail "tcmatch --help fails"
    if [ -f "$profiles/rgb-printer.icc" ]; then
      "${run[@]}" "$prefix/bin/tcmatch" ipb -s "$srgb" -d "$profiles/rgb-printer.icc" \
        "$work/rgb-printer.ipb" || fail "tcmatch ipb fails"
      [ "$(stat -c %s "$work/rgb-printer.ipb" 2> /dev/null)" = 29484 ] ||
        fail "tcmatch ipb does not write the 29484-byte block"
    fi
  else
    fail "bin/tcmatch is not installed"
  fi
elif [ -e "$prefix/bin/tcmatch" ]; then
  fail "bin/tcmatch installed although the build has no tcmatch"
fi

# The CUPS filters, when installed: they load this tree's library, and the
# PPDs are there. Run without arguments it says how to use it. From a
# prefix or the system's /usr, cupsfilter runs it with each installed PPD on
# a grey and primary ramp page, with the installed profiles as CUPS's
# (pdftotarvel running gstoraster, rastertotarvel and rastertopwg).
filter=$prefix/lib/cups/filter/rastertotarvel
if [ -e "$filter" ]; then
  check_run_path "$filter"
  check_run_path "$(dirname "$filter")/pdftotarvel"
  "${run[@]}" "$filter" 2> "$work/filter-usage.txt" &&
    fail "rastertotarvel without arguments succeeds"
  grep -q '^Usage: rastertotarvel job-id user title copies options \[file\]' \
    "$work/filter-usage.txt" || fail "rastertotarvel gives no usage line"
  for f in tarvel-photo-rgb.ppd tarvel-photo-cmyk.ppd; do
    cmp -s "$prefix/share/ppd/tarvel/$f" "$src/tools/cups/$f" ||
      fail "share/ppd/tarvel/$f is not tools/cups/$f"
  done
  if [ "$packaged" = 0 ] || [ "$prefix" = /usr ]; then
    PATH=$PATH:/usr/sbin
    if ! command -v cupsfilter > /dev/null; then
      fail "no cupsfilter (package cups) to run the installed filter with"
    elif [ ! -f "$profiles/rgb-printer.icc" ]; then
      fail "the printer profiles are not installed in share/cups/profiles/Tarvel"
    else
      . "$src/tools/cups/cups_env.sh"
      cups_env_make "$work/cups" "$filter" "$profiles"
      "$src/tools/cups/tests/make_test_pdf.sh" "$work/ramp.pdf"
      for model in rgb cmyk; do
        out=$work/cupsfilter-$model
        if "${run[@]}" cupsfilter -e -c "$work/cups/cups-files.conf" \
          -p "$prefix/share/ppd/tarvel/tarvel-photo-$model.ppd" -m printer/tarvel \
          "$work/ramp.pdf" > "$out.ras" 2> "$out.log"; then
          grep -q 'pdftotarvel (PID [0-9]*) exited with no errors' "$out.log" ||
            fail "cupsfilter with tarvel-photo-$model.ppd: pdftotarvel did not run"
          grep -q 'PID [0-9]* (rastertotarvel) exited with no errors' "$out.log" ||
            fail "cupsfilter with tarvel-photo-$model.ppd: rastertotarvel did not run"
          # rastertopwg writes Apple raster for a final type other than
          # PWG raster, such as cupsfilter's printer/tarvel.
          case $(head -c 7 "$out.ras" | tr -d '\0') in
            RaS2* | UNIRAST) ;;
            *) fail "cupsfilter with tarvel-photo-$model.ppd writes no raster" ;;
          esac
        else
          fail "cupsfilter with tarvel-photo-$model.ppd fails: $(grep 'totarvel' "$out.log" | tail -3)"
        fi
      done
      cups_env_remove "$work/cups"
    fi
  fi
fi

# The printer application, when installed: it loads this tree's library,
# and a server started with no folders given finds its tables and the
# installed profiles beside itself, answers on a loopback port and prints a
# PWG raster page to a file, matched (the calibration job's page differs).
app=$prefix/bin/tarvel-printer-app
if [ -e "$app" ]; then
  check_run_path "$app"
  if [ ! -f "$profiles/rgb-printer.icc" ] || ! command -v ipptool > /dev/null ||
    ! command -v gs > /dev/null; then
    fail "the printer application cannot be run here (profiles, ipptool or gs missing)"
  else
    APP_ENV_SCRIPT=$src/tools/printer-app/tests/app_env.sh
    . "$APP_ENV_SCRIPT"
    appdir=$work/app
    mkdir -p "$appdir/out" "$appdir/tmp"
    "$src/tools/cups/tests/make_test_pdf.sh" "$work/page.pdf" > /dev/null
    gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pwgraster -r150 -dDEVICEWIDTHPOINTS=288 \
      -dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -dPDFFitPage -dcupsBitsPerColor=8 \
      -dcupsColorSpace=19 -sOutputFile="$work/page.pwg" "$work/page.pdf" 2> /dev/null
    port=$((20000 + ($$ * 11) % 30000))
    # Run as a link of another name: PAPPL names its local socket after the
    # program (/run/NAME.sock for root), and an installed server's is not
    # this one's.
    ln -sf "$app" "$appdir/tarvel-printer-app-check"
    echo "/run/tarvel-printer-app-check.sock" > "$appdir/socket"
    [ "$(id -u)" = 0 ] || echo "$appdir/tmp/tarvel-printer-app-check$(id -u).sock" > "$appdir/socket"
    "${run[@]}" TMPDIR="$appdir/tmp" "$appdir/tarvel-printer-app-check" server -o server-port=$port \
      -o spool-directory="$appdir/spool" -o state-file="$appdir/state" \
      -o log-file="$appdir/log" -o "cmyk-device-uri=file://$appdir/out?ext=pwg" \
      > "$appdir/server.out" 2>&1 &
    echo $! > "$appdir/pid"
    APP_URI=ipp://localhost:$port/ipp/print
    n=0
    until ipptool -q "$APP_URI/tarvel-cmyk" get-printer-attributes.test 2> /dev/null; do
      n=$((n + 1))
      [ $n -lt 100 ] && kill -0 "$(cat "$appdir/pid")" 2> /dev/null || break
      sleep 0.1
    done
    TMPDIR=$appdir/tmp
    for job in matched:tarvel-calibration=false device:tarvel-calibration=true; do
      id=$(app_env_print tarvel-cmyk "$work/page.pwg" "${job%%:*}" "${job#*:}") &&
        case $(app_env_wait tarvel-cmyk "$id") in
          "completed 1 "*) ;;
          *) fail "the installed printer application did not print (${job%%:*}): $(tail -3 "$appdir/log")" ;;
        esac || fail "the installed printer application takes no job: $(tail -3 "$appdir/server.out")"
    done
    [ -s "$appdir/out/matched.pwg" ] && ! cmp -s "$appdir/out/matched.pwg" "$appdir/out/device.pwg" ||
      fail "the installed printer application's pages are not matched"
    app_env_stop "$appdir" || fail "the installed printer application did not end on SIGTERM"
    unset TMPDIR
  fi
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
loads_this_library "$work/sdk_host-pc" "LD_LIBRARY_PATH=$lib" ||
  fail "the pkg-config host does not load the installed library"
LD_LIBRARY_PATH=$lib "$work/sdk_host-pc" "$@" > "$work/digest-pkg-config.txt" || fail "the pkg-config host fails"
diff "$work/digest-build.txt" "$work/digest-pkg-config.txt" || fail "pkg-config host digests differ"

[ "$failed" = 0 ] && echo "installed tree $prefix: files, exports, find_package and pkg-config hosts agree with the build on $(wc -l < "$work/digest-build.txt") colour worlds"
exit "$failed"
