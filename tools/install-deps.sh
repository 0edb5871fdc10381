#!/usr/bin/env bash
# Makes sure the Debian packages of the given jobs (cmake/packages.txt) are
# installed: as root through apt-get, otherwise it prints the command to run
# and fails. Only packages whose probe file is missing are installed.
#
# Usage: tools/install-deps.sh JOB...   (jobs: the first column of packages.txt)
set -euo pipefail
table=$(dirname "$0")/../cmake/packages.txt
[ $# -gt 0 ] || { echo "usage: $0 JOB..." >&2; exit 2; }
for job in "$@"; do
  awk -v j="$job" '!/^#/ && $1 == j { found = 1 } END { exit !found }' "$table" ||
    { echo "$0: no job '$job' in $table" >&2; exit 2; }
done

missing=()
while read -r job package probe; do
  case " $* " in *" $job "*) ;; *) continue ;; esac
  [ -e "$probe" ] && continue
  case " ${missing[*]-} " in *" $package "*) ;; *) missing+=("$package") ;; esac
done < <(grep -v '^#' "$table" | grep .)
[ ${#missing[@]} -eq 0 ] && exit 0

foreign=
for p in "${missing[@]}"; do
  case $p in *:i386) foreign=i386 ;; esac
done
if [ "$(id -u)" != 0 ]; then
  echo "Missing packages for $*: ${missing[*]}"
  echo "Install them with:"
  [ -z "$foreign" ] || echo "  sudo dpkg --add-architecture $foreign"
  echo "  sudo apt-get update && sudo apt-get install --no-install-recommends ${missing[*]}"
  exit 1
fi
echo "Installing the packages for $*: ${missing[*]}"
[ -z "$foreign" ] || dpkg --add-architecture "$foreign"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "${missing[@]}"
