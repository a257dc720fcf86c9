#!/bin/sh
# Runs the effect filter benchmark on a 12-megapixel photo, then the Gaussian blur beside its
# peers on a 20-megapixel one (effects_peer_bench: vips_gaussblur in process on one thread and
# Pillow's GaussianBlur with the sigma of our weights), with the SIMD loops and the plain ones.
# Usage: bench/effects/run.sh [BUILD_DIR]   (default build/dev; needs tools/deps.sh bench)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/dev}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sh "$here/../../../shared/photos.sh" "$work/photos" >/dev/null 2>&1 || true
photo=$(ls "$work"/photos/*.jpg 2>/dev/null | head -n 1 || true)
if [ -z "$photo" ]; then
  echo "run.sh: no photos; the benchmarks use synthetic pictures" >&2
else
  # Enlarge to cover 4000 x 3000, then cut that out: 12 megapixels.
  vips thumbnail "$photo" "$work/big.v" 4000 --height 3000 --size force
  vips rawsave "$work/big.v" "$work/big.rgb"
  export VANDARO_BENCH_RGB="$work/big.rgb" VANDARO_BENCH_SIZE=4000x3000
  # 5472 x 3648, as bench/filters/run.sh makes it.
  vips thumbnail "$photo" "$work/20mp.ppm" 5472 --height 3648 --size force
  export VANDARO_BENCH_DIR="$work"
fi

"$build/bin/effects_bench" --benchmark_counters_tabular=true
echo
if cmake --build "$build" --target effects_peer_bench >/dev/null 2>&1; then
  "$build/bin/effects_peer_bench"
  VANDARO_FORCE_PLAIN=1 "$build/bin/effects_peer_bench"
else
  echo "(effects_peer_bench not built: libvips-dev is missing; tools/deps.sh bench)"
fi
