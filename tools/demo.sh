#!/bin/sh
# demo.sh — set up, build and run the main job against a locally started service: starts the
# reference album service on a free loopback port with a fresh data folder, logs in to it with
# the command-line host and prints the service limits.
set -eu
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
build/demo/bin/vandaro-service "$data/albums" 0 >"$portfile" &
service_pid=$!
# The service prints the port it listens on as its first line.
i=0
while [ ! -s "$portfile" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(head -n 1 "$portfile")
[ -n "$port" ] || { echo "demo: the service did not start" >&2; exit 1; }
echo "demo: album service on 127.0.0.1:$port"

build/demo/bin/vandaro-publish --timeout 5 127.0.0.1 "$port"
