#!/bin/sh
# A private CUPS for tests and the demo: its own configuration, spool, logs
# and filter folder under one directory, a cupsd that listens only on a local
# socket in it, and a file: device. Source this file, then
#   cups_env_make DIR FILTER PROFILES   folders and configuration in DIR;
#                                       FILTER is rastertotarvel, PROFILES the
#                                       folder with rgb-printer.icc and
#                                       cmyk-printer.icc
#   cups_env_start DIR                  starts cupsd, waits until it answers
#   cups_env_stop DIR                   stops it (also from a trap)
#   cups_env_wait_jobs DIR SECONDS      waits until no job is left pending
# Clients reach this cupsd through CUPS_SERVER=DIR/cups.sock, which
# cups_env_start exports.

cups_env_make() {
  d=$1 filter=$(realpath "$2") profiles=$(realpath "$3")
  rm -rf "$d" && mkdir -p "$d" || return 1
  d=$(cd "$d" && pwd)
  mkdir -p "$d/bin/filter" "$d/data/profiles" "$d/root/ppd" "$d/spool/tmp" \
    "$d/cache" "$d/state" "$d/log" "$d/out" || return 1
  # The filter folder: the system's filters, backends and the rest, with this
  # build's filter beside them.
  for f in /usr/lib/cups/*; do
    [ "$(basename "$f")" = filter ] || ln -s "$f" "$d/bin/"
  done
  for f in /usr/lib/cups/filter/*; do ln -s "$f" "$d/bin/filter/"; done
  ln -s "$filter" "$d/bin/filter/rastertotarvel"
  # The data folder: the system's, with the printer profiles where the PPDs
  # look for them (profiles/Tarvel).
  for f in /usr/share/cups/*; do
    [ "$(basename "$f")" = profiles ] || ln -s "$f" "$d/data/"
  done
  ln -s "$profiles" "$d/data/profiles/Tarvel"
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
  # Filters run as lp: they read through these folders and write temporary
  # files in TempDir.
  chmod 755 "$d" "$d/bin" "$d/bin/filter" "$d/data" "$d/data/profiles" "$d/root"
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

cups_env_wait_jobs() {
  d=$1 limit=$2
  n=0
  while [ -n "$(lpstat -o 2> /dev/null)" ]; do
    n=$((n + 1))
    if [ $n -gt $((limit * 10)) ]; then
      echo "jobs still pending after $limit s:" >&2
      lpstat -o >&2
      return 1
    fi
    sleep 0.1
  done
  return 0
}
