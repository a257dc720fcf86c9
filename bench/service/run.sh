#!/bin/sh
# bench/service/run.sh [BUILD_DIR] — the album service's memory with hundreds of idle and
# trickling connections open, and an upload among them. Needs python3 and a plain build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/dev}
exec python3 "$here/connections.py" "$build/bin/vandaro-service" 200
