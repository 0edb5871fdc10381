#!/bin/sh
# The printer application for tests and the demo: a server of its own in a
# folder (spool, state, log, a local socket in its TMPDIR), listening on a
# free loopback port, both printers writing one file per job (named by the
# job's name) into DIR/out. Source this file, then
#   app_env_start DIR APP PROFILES TABLES   starts the server, waits until it
#                                           answers; sets APP_PORT, APP_URI
#                                           (ipp://localhost:PORT/ipp/print),
#                                           APP_PROGRAM and APP_SOCKET
#   app_env_stop DIR                        stops it, failing when it does
#                                           not end by itself within 10 s,
#                                           ends with a status other than 0,
#                                           or a sanitizer reported an error
#                                           (a leak at its exit among them)
#   app_env_print QUEUE FILE NAME [ATTR=VALUE...]
#                                           Print-Job through ipptool: the
#                                           job's id on stdout
#   app_env_wait QUEUE JOB                  waits until the job ends; prints
#                                           "STATE IMPRESSIONS REASONS"
#   app_env_set QUEUE ATTR TYPE VALUE       Set-Printer-Attributes
# wait-job.test is in this folder; the others are written as needed.
#
# PAPPL's main loop names its local socket after the program:
# $TMPDIR/NAME<uid>.sock, for root /run/NAME.sock. The server runs as
# DIR/tarvel-printer-app-<pid> (a link to APP), so that its socket is its
# own and never that of an installed server; APP_PROGRAM runs the main
# loop's sub-commands against it.

app_env_here=$(cd "$(dirname "${APP_ENV_SCRIPT:-$0}")" && pwd)

# The functions' variables begin with ae_: sh has no local ones, and the
# callers' stay as they were.
app_env_start() {
  ae_d=$1
  rm -rf "$ae_d"
  mkdir -p "$ae_d/out" "$ae_d/tmp" "$ae_d/spool" || return 1
  ae_d=$(cd "$ae_d" && pwd)
  APP_PROGRAM=$ae_d/tarvel-printer-app-$$
  ln -s "$(realpath "$2")" "$APP_PROGRAM" || return 1
  if [ "$(id -u)" = 0 ]; then
    APP_SOCKET=/run/tarvel-printer-app-$$.sock
  else
    APP_SOCKET=$ae_d/tmp/tarvel-printer-app-$$$(id -u).sock
  fi
  echo "$APP_SOCKET" > "$ae_d/socket"
  export APP_PROGRAM APP_SOCKET
  # The tests read the log: it is never renamed to log.O, where a line they
  # look for could be (PAPPL also looks at its size outside its lock while
  # another thread may be renaming it).
  ae_tries=0
  while :; do
    APP_PORT=$((20000 + ($$ * 7 + ae_tries * 131) % 30000))
    TMPDIR=$ae_d/tmp "$APP_PROGRAM" server -o server-port=$APP_PORT \
      -o log-file="$ae_d/log" -o log-level=debug -o log-max-size=0 \
      -o spool-directory="$ae_d/spool" \
      -o state-file="$ae_d/state" -o profile-directory="$3" \
      -o table-directory="$4" -o "rgb-device-uri=file://$ae_d/out?ext=pwg" \
      -o "cmyk-device-uri=file://$ae_d/out?ext=pwg" > "$ae_d/server.out" 2>&1 &
    echo $! > "$ae_d/pid"
    APP_URI=ipp://localhost:$APP_PORT/ipp/print
    ae_n=0
    while kill -0 "$(cat "$ae_d/pid")" 2> /dev/null; do
      if ipptool -q "$APP_URI/tarvel-rgb" get-printer-attributes.test 2> /dev/null; then
        export APP_PORT APP_URI
        return 0
      fi
      ae_n=$((ae_n + 1))
      [ $ae_n -lt 100 ] || break
      sleep 0.1
    done
    # The port was taken (or the server failed): another port, a few times.
    kill "$(cat "$ae_d/pid")" 2> /dev/null
    wait "$(cat "$ae_d/pid")" 2> /dev/null
    ae_tries=$((ae_tries + 1))
    if [ $ae_tries -ge 5 ]; then
      echo "tarvel-printer-app did not start:" >&2
      tail -n 20 "$ae_d/server.out" "$ae_d/log" >&2
      return 1
    fi
  done
}

app_env_stop() {
  [ -f "$1/pid" ] || return 0
  ae_pid=$(cat "$1/pid")
  rm -f "$1/pid"
  # PAPPL leaves its local socket behind.
  ae_socket=$(cat "$1/socket" 2> /dev/null || true)
  if ! kill "$ae_pid" 2> /dev/null; then
    rm -f "$ae_socket"
    echo "tarvel-printer-app had ended before it was stopped:" >&2
    tail -n 20 "$1/server.out" >&2
    return 1
  fi
  ae_n=0
  while kill -0 "$ae_pid" 2> /dev/null; do
    ae_n=$((ae_n + 1))
    if [ $ae_n -gt 100 ]; then
      echo "tarvel-printer-app did not end within 10 s of SIGTERM" >&2
      kill -9 "$ae_pid" 2> /dev/null
      rm -f "$ae_socket"
      return 1
    fi
    sleep 0.1
  done
  rm -f "$ae_socket"
  # The server is a child of this shell (app_env_start): its status.
  wait "$ae_pid" 2> /dev/null
  ae_status=$?
  if [ $ae_status != 0 ] && [ $ae_status != 127 ]; then
    echo "tarvel-printer-app ended with status $ae_status on SIGTERM:" >&2
    tail -n 20 "$1/server.out" >&2
    return 1
  fi
  if grep -q 'Sanitizer' "$1/server.out" 2> /dev/null; then
    echo "tarvel-printer-app: a sanitizer's report:" >&2
    grep -A20 'Sanitizer' "$1/server.out" | head -40 >&2
    return 1
  fi
  return 0
}

# Job template attributes as ipptool's -d variables for print.test: each
# ATTR=VALUE given becomes one line of a test file of its own.
app_env_print() {
  ae_queue=$1 ae_file=$2 ae_name=$3
  shift 3
  ae_t=$(mktemp "${TMPDIR:-/tmp}/app-print.XXXXXX")
  {
    echo '{'
    echo '  NAME "Print-Job $filename"'
    echo '  OPERATION Print-Job'
    echo '  GROUP operation-attributes-tag'
    echo '  ATTR charset attributes-charset utf-8'
    echo '  ATTR naturalLanguage attributes-natural-language en'
    echo '  ATTR uri printer-uri $uri'
    echo '  ATTR name requesting-user-name $user'
    echo "  ATTR name job-name \"$ae_name\""
    echo '  ATTR mimeMediaType document-format $filetype'
    echo '  GROUP job-attributes-tag'
    for ae_a; do
      ae_attr=${ae_a%%=*} ae_value=${ae_a#*=}
      case $ae_value in
        true | false) ae_type=boolean ;;
        [0-9]*dpi) ae_type=resolution ;;
        -[0-9]* | [0-9]*) ae_type=integer ;;
        *) ae_type=keyword ;;
      esac
      case $ae_attr in print-quality) ae_type=enum ;; esac
      echo "  ATTR $ae_type $ae_attr $ae_value"
    done
    echo '  FILE $filename'
    echo '  STATUS successful-ok'
    echo '  STATUS server-error-busy REPEAT-MATCH'
    echo '  EXPECT job-id'
    echo '  DISPLAY job-id'
    echo '}'
  } > "$ae_t"
  # With a length, not chunks: a raster stream cut short then ends where the
  # file does (in chunks, ipptool ends the body only after the response).
  ae_out=$(ipptool -L -t -f "$ae_file" "$APP_URI/$ae_queue" "$ae_t" 2>&1)
  ae_rc=$?
  rm -f "$ae_t"
  if [ $ae_rc != 0 ]; then
    echo "$ae_out" >&2
    return 1
  fi
  # A busy printer's refusal names a job too: the last is the one printed.
  echo "$ae_out" | sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' | tail -1
}

app_env_wait() {
  ae_out=$(ipptool -t -d job="$2" "$APP_URI/$1" "$app_env_here/wait-job.test" 2>&1) || {
    echo "$ae_out" >&2
    return 1
  }
  ae_state=$(echo "$ae_out" | sed -n 's/^ *job-state (enum) = \(.*\)$/\1/p' | tail -1)
  ae_pages=$(echo "$ae_out" | sed -n 's/^ *job-impressions-completed (integer) = \(.*\)$/\1/p' | tail -1)
  ae_reasons=$(echo "$ae_out" | sed -n 's/^ *job-state-reasons ([^)]*) = \(.*\)$/\1/p' | tail -1)
  echo "$ae_state ${ae_pages:-0} $ae_reasons"
}

app_env_set() {
  ae_t=$(mktemp "${TMPDIR:-/tmp}/app-set.XXXXXX")
  cat > "$ae_t" <<TEST
{
  NAME "Set $2"
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name \$user
  GROUP printer-attributes-tag
  ATTR $3 $2 $4
  STATUS successful-ok
}
TEST
  ipptool -t "$APP_URI/$1" "$ae_t" > "$ae_t.out" 2>&1
  ae_rc=$?
  [ $ae_rc = 0 ] || cat "$ae_t.out" >&2
  rm -f "$ae_t" "$ae_t.out"
  return $ae_rc
}
