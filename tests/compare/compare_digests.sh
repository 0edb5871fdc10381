#!/usr/bin/env bash
# Runs a digest program of this build and the reference build's
# tcm_world_digest on the same colour worlds; their outputs must be equal.
#
# Usage: compare_digests.sh REFERENCE_DIGEST WORK_DIR NAME PROGRAM [ARG...] \
#          -- INTENT SOURCE DESTINATION [...]
# PROGRAM [ARG...] is the command of this build (an emulator and its
# arguments first, for a cross build); its carriage returns are dropped.
set -euo pipefail
reference=$1 work=$2 name=$3
shift 3
command=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  command+=("$1")
  shift
done
[ $# -gt 0 ] || { echo "usage: no -- before the colour worlds" >&2; exit 2; }
shift
[ -x "$reference" ] ||
  { echo "FAILED: no $reference: build the 64-bit Linux release build first (make build)"; exit 1; }
mkdir -p "$work"
"$reference" "$@" > "$work/digest-reference.txt"
"${command[@]}" "$@" | tr -d '\r' > "$work/digest-$name.txt"
diff "$work/digest-reference.txt" "$work/digest-$name.txt" ||
  { echo "FAILED: $name differs from $reference"; exit 1; }
echo "$name agrees bit for bit with $reference on $(wc -l < "$work/digest-$name.txt") colour worlds"
