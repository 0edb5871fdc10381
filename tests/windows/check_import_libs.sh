#!/usr/bin/env bash
# Checks the two import libraries against the module-definition file they
# are made from. For every export NAME (or NAME_@BYTES, a stdcall twin on
# 32-bit x86) the Microsoft-format library must hold a short import member
# with the symbol a host compiled with the header refers to (_NAME or
# _NAME_@BYTES on 32-bit x86, NAME on x86-64), its __imp_ pointer, and the
# name type that makes the imported name the undecorated export (noprefix
# for plain names, undecorate for decorated ones; name on x86-64). The MinGW
# library must define the same symbols.
#
# Usage: check_import_libs.sh READOBJ NM DEF MSVC_LIB MINGW_LIB win32|win64
set -uo pipefail
readobj=$1 nm=$2 def=$3 lib=$4 dlla=$5 arch=$6
failed=0
fail() { echo "FAILED: $*"; failed=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# "SYMBOL NAMETYPE" expected, from the .def.
sed -n 's/^ *\(SDKCM[A-Za-z_@0-9]*\) @[0-9]*$/\1/p' "$def" | while read -r name; do
  if [ "$arch" = win64 ]; then
    echo "$name name"
  elif [ "${name#*@}" != "$name" ]; then
    echo "_$name undecorate"
  else
    echo "_$name noprefix"
  fi
done | sort > "$tmp/lib.expected"
[ "$(wc -l < "$tmp/lib.expected")" = 32 ] || fail "the .def does not list 32 exports"

# "SYMBOL NAMETYPE" found: each import member's symbols and its name type.
"$readobj" "$lib" | awk '
  /^Format: COFF-import-file/ { member = 1; type = ""; next }
  /^File:/ { member = 0 }
  member && /^Name type:/ { type = $3 }
  member && /^Symbol:/ { sym = $2; if (sym ~ /^__imp_/) imp[substr(sym, 7)] = 1; else { print sym, type } }
  END { for (s in imp) print "__imp_ " s > "/dev/stderr" }' 2> "$tmp/lib.imp" | sort > "$tmp/lib.found"
diff "$tmp/lib.expected" "$tmp/lib.found" || fail "$(basename "$lib"): import members differ from the .def"
awk '{ print $1 }' "$tmp/lib.expected" | sort > "$tmp/lib.symbols"
awk '{ print $2 }' "$tmp/lib.imp" | sort | diff "$tmp/lib.symbols" - ||
  fail "$(basename "$lib"): __imp_ pointers differ from the .def"

# The MinGW library: the same symbols and their __imp_ pointers, defined.
"$nm" --defined-only "$dlla" | awk '$3 ~ /SDKCM/ { print $3 }' | sort -u > "$tmp/dlla.found"
{ cat "$tmp/lib.symbols"; sed 's/^/__imp_/' "$tmp/lib.symbols"; } | sort > "$tmp/dlla.expected"
diff "$tmp/dlla.expected" "$tmp/dlla.found" || fail "$(basename "$dlla"): symbols differ from the .def"

[ "$failed" = 0 ] && echo "$(basename "$lib") and $(basename "$dlla") ($arch): the 32 imports as the .def gives them"
exit "$failed"
