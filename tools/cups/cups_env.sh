#!/bin/sh
# A private CUPS for tests and the demo: its own configuration, spool, logs
# and filter folder under one directory, a cupsd that listens only on a local
# socket in it, and a file: device. Source this file, then
#   cups_env_make DIR FILTER PROFILES   folders and configuration in DIR;
#                                       FILTER is rastertotarvel (and
#                                       pdftotarvel and imagetotarvel
#                                       beside it, when built),
#                                       PROFILES the folder with
#                                       rgb-printer.icc and cmyk-printer.icc
#   cups_env_start DIR                  starts cupsd, waits until it answers
#   cups_env_stop DIR                   stops it (also from a trap)
#   cups_env_lpadmin ARG...             lpadmin, its driver warning dropped
#   cups_env_wait_jobs DIR SECONDS      waits until no job is left pending;
#                                       when one stays (or a queue stops),
#                                       says why from cupsd's log
#   cups_env_remove DIR                 removes DIR (and the folder it links to)
# Clients reach this cupsd through CUPS_SERVER=DIR/cups.sock, which
# cups_env_start exports.
#
# A cupsd started by root runs its filters as the user lp: they read the
# spool, the PPDs and the profiles through DIR, and lp must be able to run
# the filter and load its library. Where lp cannot reach them (a build tree
# in a folder closed to others, such as root's home), DIR is a link to a new
# folder under /tmp that holds copies of the filter, its library and the
# profiles; the filter runs there through a script that names the library's
# folder in LD_LIBRARY_PATH (cupsd passes none on).

# Whether lp may read each of the files and pass through each of the
# folders (asked as root only: any other user's cupsd runs its filters as
# that user).
cups_env_lp_reads() {
  [ "$(id -u)" = 0 ] && command -v runuser > /dev/null || return 0
  # shellcheck disable=SC2016
  runuser -u lp -- sh -c 'for p; do
    if [ -d "$p" ]; then [ -x "$p" ]; else [ -r "$p" ]; fi || exit 1
  done' sh "$@" 2> /dev/null
}

cups_env_remove() {
  if [ -L "$1" ]; then
    case $(readlink "$1") in /tmp/tarvel-cups.*) rm -rf "$(readlink "$1")" ;; esac
  fi
  rm -rf "$1"
}

cups_env_make() {
  d=$1 filter=$(realpath "$2") profiles=$(realpath "$3")
  ours="rastertotarvel pdftotarvel"
  [ -x "$(dirname "$filter")/imagetotarvel" ] && ours="$ours imagetotarvel"
  library=$(ldd "$filter" | awk '$1 ~ /^libTarvelColorMatch\.so/ && $3 ~ /^\// { print $3 }')
  cups_env_remove "$d"
  mkdir -p "$(dirname "$d")" || return 1
  if cups_env_lp_reads "$(dirname "$d")" "$filter" ${library:+"$library"} \
    "$profiles/rgb-printer.icc" "$profiles/cmyk-printer.icc"; then
    copies=""
    mkdir "$d" || return 1
  else
    copies=$(mktemp -d /tmp/tarvel-cups.XXXXXX) && chmod 755 "$copies" &&
      ln -s "$copies" "$d" || return 1
    echo "cups_env: lp, as whom cupsd runs filters, cannot reach $filter or $d;" \
      "this CUPS runs in $copies with copies of the filter, its library and the profiles" >&2
  fi
  d=$(cd "$d" && pwd -P)
  mkdir -p "$d/bin/filter" "$d/data/profiles" "$d/root/ppd" "$d/spool/tmp" \
    "$d/cache" "$d/state" "$d/log" "$d/out" || return 1
  # The filter folder: the system's filters, backends and the rest, with this
  # build's filter beside them (in place of an installed one).
  for f in /usr/lib/cups/*; do
    [ "$(basename "$f")" = filter ] || ln -s "$f" "$d/bin/"
  done
  for f in /usr/lib/cups/filter/*; do
    case " $ours " in *" $(basename "$f") "*) ;; *) ln -s "$f" "$d/bin/filter/" ;; esac
  done
  # The data folder: the system's, with the printer profiles where the PPDs
  # look for them (profiles/Tarvel).
  for f in /usr/share/cups/*; do
    [ "$(basename "$f")" = profiles ] || ln -s "$f" "$d/data/"
  done
  if [ -z "$copies" ]; then
    for p in $ours; do ln -s "$(dirname "$filter")/$p" "$d/bin/filter/$p"; done
    ln -s "$profiles" "$d/data/profiles/Tarvel"
  else
    mkdir -p "$d/lib" "$d/data/profiles/Tarvel" || return 1
    { [ -z "$library" ] || install -m 644 "$library" "$d/lib/"; } &&
      install -m 644 "$profiles/rgb-printer.icc" "$profiles/cmyk-printer.icc" \
        "$d/data/profiles/Tarvel/" || return 1
    for p in $ours; do
      install -m 755 "$(dirname "$filter")/$p" "$d/lib/$p" &&
        printf '#!/bin/sh\nLD_LIBRARY_PATH=%s exec %s "$@"\n' "$d/lib" "$d/lib/$p" \
          > "$d/bin/filter/$p" && chmod 755 "$d/bin/filter/$p" || return 1
    done
  fi
  cat > "$d/cups-files.conf" <<CONF
ServerRoot $d/root
ServerBin $d/bin
DataDir $d/data
RequestRoot $d/spool
TempDir $d/spool/tmp
CacheDir $d/cache
StateDir $d/state
AccessLog $d/log/access_log
ErrorLog $d/log/error_log
PageLog $d/log/page_log
FileDevice Yes
Sandboxing Relaxed
SystemGroup root
CONF
  cat > "$d/cupsd.conf" <<CONF
Listen $d/cups.sock
LogLevel debug
MaxLogSize 0
Browsing No
WebInterface No
MaxJobs 100
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  # Filters run as lp: they read through these folders (whatever the umask)
  # and write temporary files in TempDir.
  find "$d" -type d -exec chmod 755 {} +
  chmod 1777 "$d/spool/tmp"
  # cups-files.conf for cupsfilter, which reads the same folders.
  return 0
}

cups_env_start() {
  d=$(cd "$1" && pwd)
  export CUPS_SERVER="$d/cups.sock"
  cupsd -f -c "$d/cupsd.conf" -s "$d/cups-files.conf" \
    > "$d/log/cupsd.out" 2>&1 &
  echo $! > "$d/cupsd.pid"
  n=0
  while ! lpstat -r > /dev/null 2>&1; do
    n=$((n + 1))
    if [ $n -gt 100 ] || ! kill -0 "$(cat "$d/cupsd.pid")" 2> /dev/null; then
      echo "cupsd did not start:" >&2
      cat "$d/log/cupsd.out" "$d/log/error_log" 2> /dev/null | tail -20 >&2
      return 1
    fi
    sleep 0.1
  done
  return 0
}

# lpadmin without CUPS 2.4's "Printer drivers are deprecated" warning, which
# every -P prints. Any other message is shown; a refusal is tried again for
# a few seconds (a cupsd under load has refused a queue right after it
# started answering) and then fails with lpadmin's own words.
cups_env_lpadmin() {
  # Names of their own: the callers' variables stay as they were.
  cups_env_tries=0
  while :; do
    if cups_env_said=$(lpadmin "$@" 2>&1); then
      printf '%s\n' "$cups_env_said" |
        grep -v -e '^$' -e 'drivers are deprecated' >&2 || true
      return 0
    fi
    cups_env_tries=$((cups_env_tries + 1))
    [ $cups_env_tries -gt 1 ] ||
      echo "lpadmin refused (trying again): $cups_env_said" >&2
    if [ $cups_env_tries -ge 25 ]; then
      echo "lpadmin $*: $cups_env_said" >&2
      return 1
    fi
    sleep 0.2
  done
}

cups_env_stop() {
  d=$1
  [ -f "$d/cupsd.pid" ] || return 0
  pid=$(cat "$d/cupsd.pid")
  rm -f "$d/cupsd.pid"
  kill "$pid" 2> /dev/null || return 0
  n=0
  while kill -0 "$pid" 2> /dev/null && [ $n -lt 50 ]; do
    n=$((n + 1))
    sleep 0.1
  done
  kill -9 "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  return 0
}

# A job whose filters fail stops (and so may its queue, by the error
# policy), and stays among the pending jobs: that ends the wait at once.
# Then (or when the time is up) it prints, for the stopped jobs (else the
# pending ones), cupsd's last error lines and filter failures about each, or
# without any, the last lines about it.
cups_env_wait_jobs() {
  d=$1 limit=$2
  n=0
  while [ -n "$(lpstat -o 2> /dev/null)" ]; do
    n=$((n + 1))
    if grep -q '\] Job stopped' "$d/log/error_log" ||
      lpstat -p 2> /dev/null | grep -q ' disabled since '; then
      echo "a job or a queue stopped:" >&2
    elif [ $n -gt $((limit * 10)) ]; then
      echo "jobs still pending after $limit s:" >&2
    else
      sleep 0.1
      continue
    fi
    lpstat -o >&2
    jobs=$(sed -n 's/.*\[Job \([0-9]*\)\] Job stopped.*/\1/p' "$d/log/error_log")
    [ -n "$jobs" ] || jobs=$(lpstat -o | sed -n 's/^[^ ]*-\([0-9]*\) .*/\1/p')
    for job in $(echo "$jobs" | head -n 3); do
      echo "job $job in $d/log/error_log:" >&2
      lines=$(grep "\[Job $job\]" "$d/log/error_log" |
        grep -e '^[EW] ' -e ') stopped with status' -e 'crashed on signal' -e 'execv failed' |
        tail -n 15)
      # No error: where the job got to.
      [ -n "$lines" ] || lines=$(grep "\[Job $job\]" "$d/log/error_log" |
        grep -v -e '\] \(argv\|envp\)\[' -e '\] Loading attributes' -e '\] Unloading' |
        tail -n 15)
      echo "$lines" >&2
    done
    return 1
  done
  return 0
}
