#!/usr/bin/env bash
# The coverage report of `make coverage` from the profiles its test run left
# in COVERAGE_DIR/profiles: per-file and per-folder line summaries of the
# library's own sources (files.txt, folders.txt) and the uncovered lines of
# each file (lines.txt).
#
# Usage: coverage-report.sh SOURCE_DIR COVERAGE_DIR
set -euo pipefail
src=$1 dir=$2
ignore="^$src/(tests|fuzz|tools|bench|build[^/]*)/|^/usr/"
llvm-profdata-14 merge -sparse "$dir"/profiles/*.profraw -o "$dir/coverage.profdata"
objects=()
for f in "$dir"/tests/*_test "$dir"/fuzz/tcm_*_replay; do
  objects+=("-object=$f")
done
llvm-cov-14 report -instr-profile="$dir/coverage.profdata" "${objects[@]}" \
  -ignore-filename-regex="$ignore" > "$dir/files.txt"
llvm-cov-14 show -instr-profile="$dir/coverage.profdata" "${objects[@]}" \
  -ignore-filename-regex="$ignore" -show-line-counts -use-color=false > "$dir/show.txt"
awk -f "$src/cmake/coverage-folders.awk" "$dir/files.txt" > "$dir/folders.txt"
awk -f "$src/cmake/coverage-lines.awk" "$dir/show.txt" > "$dir/lines.txt"
cat "$dir/folders.txt"
