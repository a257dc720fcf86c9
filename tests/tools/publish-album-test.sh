#!/bin/sh
# publish-album-test.sh SERVICE PUBLISH SAMPLES — the main job end to end with the real
# programs: vandaro-publish builds an album of the sample pictures, uploads it to the album
# service and prints its address; the album stored under that key holds what was put in. An
# album over the service's file limit ends with the service's message and exit status 1.
set -eu
service=$1
publish=$2
samples=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-album-test.XXXXXX")
pid=
stop_service() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  pid=
}
trap 'stop_service; rm -rf "$work"' EXIT

start_service() {  # start_service [options...]: starts the service, sets $port
  rm -rf "$work/data" "$work/port"
  : >"$work/port"
  "$service" "$@" "$work/data" 0 >>"$work/port" &
  pid=$!
  i=0
  while [ ! -s "$work/port" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
  port=$(head -n 1 "$work/port")
  [ -n "$port" ] || { echo "the service did not start" >&2; exit 1; }
}

start_service --expiry 21
TMPDIR=$work "$publish" --timeout 5 --upload-timeout 10 --title "Weekend <by> the sea" \
  --comment "Three pictures" --to-email "friend@example.org" --subject "Look" \
  127.0.0.1 "$port" "$samples/sunrise.png" --describe "Behind the camp" "$samples/meadow.png" \
  "$samples/night sky.png" >"$work/out"
cat "$work/out"
grep -q '^upload: 100%$' "$work/out"
address=$(sed -n 's/^album address: //p' "$work/out")
key=${address##*/}
[ "$address" = "http://127.0.0.1:$port/album/$key" ]
grep -q "^album: key $key, expiry 21\$" "$work/out"
record="$work/data/$key/album.txt"
grep -q "$(printf '^field\ttitle\tWeekend <by> the sea$')" "$record"
grep -q "$(printf '^field\tto_email\tfriend@example.org$')" "$record"
grep -q "$(printf '^file\t0001.png\t[0-9]*\tsunrise.png\tsunrise.png: Sunrise over the bay $')" "$record"
grep -q "$(printf '^file\t0002.png\t[0-9]*\tmeadow.png\tBehind the camp$')" "$record"
grep -q "$(printf '^file\t0003.png\t[0-9]*\tnight sky.png\tnight sky.png: The sky over')" "$record"
cmp "$samples/night sky.png" "$work/data/$key/files/0003.png"
# The client's temporary album folder is gone once the job ends.
[ -z "$(ls "$work" | grep '^Van')" ]
stop_service

start_service --max-files 2
rc=0
TMPDIR=$work "$publish" --timeout 5 --upload-timeout 10 127.0.0.1 "$port" "$samples/sunrise.png" \
  "$samples/meadow.png" "$samples/night sky.png" >"$work/out" 2>"$work/err" || rc=$?
cat "$work/err"
[ "$rc" -eq 1 ]
grep -q 'the service refused the album: Too many files in the album (at most 2)' "$work/err"
echo "publish-album-test: passed"
