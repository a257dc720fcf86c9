#!/bin/sh
# demo.sh — set up, build and run the main job against a locally started service.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/tools/deps.sh" build
cmake -S "$top" -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDARO_TESTS=OFF -DVANDARO_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc 2>/dev/null || echo 2)"
echo "demo: the main job is not built yet" >&2
exit 1
