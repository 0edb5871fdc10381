#!/usr/bin/env bash
# Checks of the Windows DLL's file that need no Windows loader:
#   - the export table: exactly the names of the .def at their ordinals;
#   - imports from KERNEL32.dll and msvcrt.dll only;
#   - loading and unloading run none of the library's code: none of its
#     objects defines a DLL entry point or DllMain, has static constructors or
#     destructors (.ctors, .dtors, .init_array) or TLS callbacks (.CRT$XL*)
#     or thread-local data (.tls), or registers destructors with atexit, and
#     the DLL's constructor list holds none of its functions, so the C
#     runtime's DLL entry has nothing of ours to run.
#
# Usage: check_dll.sh OBJDUMP NM DLL DEF OBJECT...
#   DEF: the module-definition file the DLL was linked with.
set -uo pipefail
objdump=$1 nm=$2 dll=$3 def=$4
shift 4
failed=0
fail() { echo "FAILED: $*"; failed=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Export table: "ORDINAL NAME", from the .def and from the DLL.
sed -n 's/^ *\(SDKCM[A-Za-z0-9_]*\)\( = [^ ]*\)\{0,1\} @\([0-9]*\).*/\3 \1/p' "$def" | sort -n > "$tmp/dll.exports-expected"
"$objdump" -p "$dll" | awk '
  /^Ordinal Base/ { base = $3 }
  /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
  table && /^$/ { table = 0 }
  table { gsub(/[][]/, ""); print $1 + base, $2 }' | sort -n > "$tmp/dll.exports-found"
[ "$(wc -l < "$tmp/dll.exports-expected")" = 32 ] || fail "the .def does not list 32 exports"
diff "$tmp/dll.exports-expected" "$tmp/dll.exports-found" || fail "export table differs from the .def"

imports=$("$objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$imports" = "KERNEL32.dll msvcrt.dll" ] || fail "imports from: $imports"

for obj in "$@"; do
  name=$(basename "$obj")
  sections=$("$objdump" -h "$obj" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
  for s in $sections; do
    case $s in
      .ctors* | .dtors* | .init_array* | .fini_array* | .CRT\$XL* | .CRT\$XI* | .CRT\$XC* | .tls*)
        fail "$name has a $s section (code or data run by the loader)" ;;
    esac
  done
  "$nm" --defined-only "$obj" | awk '{ print $NF }' |
    grep -E '^_?(DllMain|DllEntryPoint|DllMainCRTStartup|_?tls_callback)(@12)?$' &&
    fail "$name defines a DLL entry point"
  # Destructors of statics are registered with atexit, and run at unload.
  "$nm" --undefined-only "$obj" | awk '{ print $NF }' |
    grep -E '^_?(atexit|_onexit|__cxa_atexit|__dllonexit|at_quick_exit)$' &&
    fail "$name registers code to run at unload"
done

# The DLL's constructor list (from __CTOR_LIST__, a -1 first, to its 0 end)
# is what the C runtime's DLL entry runs at load. Entries may come from the
# runtime libraries linked in (libgcc, libstdc++); none may be a function of
# the library's own objects.
ptr=$("$objdump" -f "$dll" | grep -q 'pei-x86-64' && echo 8 || echo 4)
"$nm" "$dll" > "$tmp/dll.symbols"
ctor=$(awk '$3 ~ /^_?__CTOR_LIST__$/ { print $1; exit }' "$tmp/dll.symbols")
dtor=$(awk '$3 ~ /^_?__DTOR_LIST__$/ { print $1; exit }' "$tmp/dll.symbols")
if [ -z "$ctor" ] || [ -z "$dtor" ]; then
  fail "no constructor list symbols in the DLL"
else
  # File offset of the list: its address within the section that holds it.
  vma= fileoff=
  while read -r _ _ size addr _ off _; do
    if [ $((0x$ctor)) -ge $((0x$addr)) ] && [ $((0x$ctor)) -lt $((0x$addr + 0x$size)) ]; then
      vma=$((0x$addr)) fileoff=$((0x$off))
      break
    fi
  done < <("$objdump" -h "$dll" | awk '$1 ~ /^[0-9]+$/')
  entries=$(od -An -v -t x$ptr -j $((0x$ctor - vma + fileoff + ptr)) \
    -N $((0x$dtor - 0x$ctor - 2 * ptr)) "$dll" | tr -s ' \n' '\n\n' | grep .)
  ours=$(for obj in "$@"; do "$nm" --defined-only "$obj"; done | awk '$2 ~ /^[TtWw]$/ { print $3 }' | sort -u)
  runtime=
  for e in $entries; do
    # od and nm both print addresses as zero-padded hex of the pointer width.
    # A function may be named only by its section (.text.startup.NAME).
    names=$(awk -v a="$e" '$1 == a && $2 ~ /^[TtWw]$/ {
      n = $3; sub(/^\.text\.startup\./, "", n); if (n !~ /^\./) print n }' "$tmp/dll.symbols" | sort -u)
    [ -n "$names" ] || { fail "constructor at 0x$e has no name"; continue; }
    for n in $names; do
      if echo "$ours" | grep -qxF "$n"; then
        fail "the DLL runs $n (a static constructor of the library's own) at load"
      fi
    done
    runtime="$runtime $(echo "$names" | head -1)"
  done
  echo "$(basename "$dll"): constructors in its list (run by the C runtime's DLL entry):${runtime:- none}"
fi

[ "$failed" = 0 ] && echo "$(basename "$dll"): 32 exports at their ordinals, imports from $imports only, no code of its own at load or unload"
exit "$failed"
