#!/bin/sh
# demo.sh — set up, build and run the main job against a locally started service: starts the
# reference album service on a free loopback port with a fresh data folder, logs in to it with
# the command-line host, builds an album of the sample pictures in tools/samples (title,
# comment, e-mail fields, descriptions from the command line and from tools/samples/descript.ion),
# uploads it with a progress display and prints the album's address.
#   tools/demo.sh [--keep]   --keep: leave the service running so the address can be opened in
#                            a browser; Ctrl-C stops it and removes its data folder.
set -eu
keep=0
[ "${1:-}" = "--keep" ] && keep=1
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/tools/deps.sh" build
cmake -S "$top" -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDARO_TESTS=OFF -DVANDARO_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc 2>/dev/null || echo 2)" --target vandaro-service vandaro-publish

data=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-demo.XXXXXX")
portfile="$data/port"
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT INT TERM

mkdir "$data/albums"
# The library keeps its plug-in cache in two registry hives; the demo keeps them in its own
# folder so it leaves nothing in the user's or the machine's configuration.
export VANDARO_USER_HIVE="${VANDARO_USER_HIVE:-$data/user.db}"
export VANDARO_MACHINE_HIVE="${VANDARO_MACHINE_HIVE:-$data/machine.db}"
build/demo/bin/vandaro-service "$data/albums" 0 >"$portfile" &
service_pid=$!
# The service prints the port it listens on as its first line.
i=0
while [ ! -s "$portfile" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(head -n 1 "$portfile")
[ -n "$port" ] || { echo "demo: the service did not start" >&2; exit 1; }
echo "demo: album service on 127.0.0.1:$port"

build/demo/bin/vandaro-publish --timeout 5 --upload-timeout 10 \
  --title "A weekend by the sea" \
  --comment "Three pictures from the camp site: sunrise, the meadow behind it, and the night sky." \
  --from-email "me@example.org" --from-name "Me" \
  --to-email "friend@example.org" --to-name "A friend" \
  --subject "Our weekend" --message "Have a look at the album." \
  127.0.0.1 "$port" \
  "$top/tools/samples/sunrise.png" \
  --describe "The meadow behind the camp site" "$top/tools/samples/meadow.png" \
  "$top/tools/samples/night sky.png"

if [ $keep -eq 1 ]; then
  echo "demo: the service keeps running; open the address above in a browser, Ctrl-C to stop"
  wait "$service_pid"
fi
