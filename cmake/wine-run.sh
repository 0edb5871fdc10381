#!/usr/bin/env bash
# Runs a Windows program under Wine, as the Windows builds' tests and
# benchmarks do (CMAKE_CROSSCOMPILING_EMULATOR): in the Wine prefix PREFIX
# (made on first use; one per build tree), without Wine's debug output and
# without the Mono and Gecko installers, and with the program's carriage
# returns dropped from its standard output. The exit status is the program's.
#
# Usage: wine-run.sh PREFIX PROGRAM.exe [ARG...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PREFIX PROGRAM.exe [ARG...]" >&2; exit 2; }
mkdir -p "$1"
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift
wine "$@" | tr -d '\r'
