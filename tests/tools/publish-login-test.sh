#!/bin/sh
# publish-login-test.sh SERVICE PUBLISH — start the album service on a free port, then check
# that vandaro-publish logs in and prints the limits the service was started with, and that a
# refused login ends with the service's message and exit status 1.
set -eu
service=$1
publish=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-publish-test.XXXXXX")
pid=
stop_service() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=
}
trap 'stop_service; rm -rf "$work"' EXIT

start_service() {  # start_service [options...]: starts the service, sets $port
  mkdir -p "$work/data"
  rm -f "$work/port"
  : >"$work/port"
  "$service" "$@" "$work/data" 0 >>"$work/port" &
  pid=$!
  i=0
  while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
  port=$(head -n 1 "$work/port")
  [ -n "$port" ] || { echo "the service did not start" >&2; exit 1; }
}

start_service --max-files 12 --max-width 800 --max-height 600 --quality 77 --expiry 9
"$publish" --timeout 5 127.0.0.1 "$port" >"$work/out"
cat "$work/out"
grep -q '^login: accepted$' "$work/out"
grep -q '^  files per album: 12$' "$work/out"
grep -q '^  picture width:   800$' "$work/out"
grep -q '^  picture height:  600$' "$work/out"
grep -q '^  JPEG quality:    77$' "$work/out"
grep -q '^  album expiry:    9$' "$work/out"
stop_service

start_service --refuse "No albums today"
rc=0
"$publish" --timeout 5 127.0.0.1 "$port" >"$work/out" 2>"$work/err" || rc=$?
cat "$work/err"
[ "$rc" -eq 1 ]
grep -q 'login failed: No albums today' "$work/err"
echo "publish-login-test: passed"
