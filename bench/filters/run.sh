#!/bin/sh
# run.sh [BUILD_DIR] — the filter benchmarks, then the resampler beside its outside peers on the
# same pixels (filters_peer_bench: libvips in process on one thread, Pillow with LANCZOS on one
# core) on the 20-megapixel one-third reduction and the 2x enlargement, with the SIMD loops and
# with the plain ones. Makes the pictures from
# a camera photo: 20mp.ppm (5472 x 3648), 24mp.ppm (6000 x 4000), 6mp.ppm (the photo itself,
# 3088 x 2056). Needs the bench packages (tools/deps.sh bench) and the photos script
# (PHOTOS_SH, default the shared photos script beside the project).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/bench}
case $build in /*) ;; *) build=$PWD/$build ;; esac
photos=${TMPDIR:-/tmp}/vandaro-photos
work=${TMPDIR:-/tmp}/vandaro-filter-bench
mkdir -p "$work"
sh "${PHOTOS_SH:-$top/../shared/photos.sh}" "$photos" >/dev/null
photo=$photos/p02-autumn.jpg  # 3088 x 2056

if [ ! -f "$build/bin/filters_bench" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DVANDARO_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DVANDARO_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target filters_bench >/dev/null

cd "$work"
[ -f 6mp.ppm ] || vips copy "$photo" 6mp.ppm
[ -f 20mp.ppm ] || vips resize 6mp.ppm 20mp.ppm 1.7720207 --vscale 1.7743191 --kernel lanczos3
[ -f 24mp.ppm ] || vips resize 6mp.ppm 24mp.ppm 1.9430052 --vscale 1.9455253 --kernel lanczos3
vipsheader 6mp.ppm 20mp.ppm 24mp.ppm

echo "== Vandaro (Google Benchmark)"
VANDARO_BENCH_DIR=$work "$build/bin/filters_bench" --benchmark_format=console

echo "== side by side with libvips and Pillow (filters_peer_bench, medians)"
if cmake --build "$build" --target filters_peer_bench >/dev/null 2>&1; then
  VANDARO_BENCH_DIR=$work "$build/bin/filters_peer_bench"
  VANDARO_BENCH_DIR=$work VANDARO_FORCE_PLAIN=1 "$build/bin/filters_peer_bench"
else
  echo "(not built: libvips-dev is missing; tools/deps.sh bench)"
fi
