#!/bin/sh
# bench/service/run.sh [BUILD_DIR] — the album service under slow connections: its memory with
# hundreds of idle and trickling connections open and an upload among them (connections.py),
# then a real upload among 64 connections that try to hold its upload workers (attack.py).
# Needs python3 and a plain build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/dev}
python3 "$here/connections.py" "$build/bin/vandaro-service" 200
exec python3 "$here/attack.py" "$build/bin/vandaro-service" 64 5 12
