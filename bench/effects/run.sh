#!/bin/sh
# Runs the effect filter benchmark on a 12-megapixel photo and times the peer Gaussian blur
# (vips gaussblur, one thread) on the same pixels with the sigma of our radius-10 kernel.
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
  echo "run.sh: no photos; the benchmark uses a synthetic picture" >&2
else
  # Enlarge to cover 4000 x 3000, then cut that out: 12 megapixels.
  vips thumbnail "$photo" "$work/big.v" 4000 --height 3000 --size force
  vips rawsave "$work/big.v" "$work/big.rgb"
  export VANDARO_BENCH_RGB="$work/big.rgb" VANDARO_BENCH_SIZE=4000x3000
fi

# The sigma of the weights (11 - |d|)^2, d = -10..10.
sigma=$(awk 'BEGIN { r = 10; for (d = -r; d <= r; d++) { w = (r + 1 - (d < 0 ? -d : d)) ^ 2; s += w; v += d * d * w } printf "%.4f", sqrt(v / s) }')

best() {  # best wall time of three runs of a command, in seconds
  b=999
  for i in 1 2 3; do
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    b=$(echo "$t0 $t1 $b" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  echo "$b"
}

peer="(no photo)"
if [ -n "$photo" ]; then
  export VIPS_CONCURRENCY=1
  copy=$(best vips copy "$work/big.v" "$work/out.v")
  blur=$(best vips gaussblur "$work/big.v" "$work/out.v" "$sigma")
  peer=$(echo "$blur $copy" | awk '{ t = $1 - $2; printf "%.1f ms, %.1f MP/s (gaussblur %.3f s minus copy %.3f s)", t * 1000, 12 / t, $1, $2 }')
  unset VIPS_CONCURRENCY
fi

"$build/bin/effects_bench" --benchmark_counters_tabular=true | tee "$work/ours.txt"
echo
echo "peer: vips gaussblur sigma $sigma, one thread, 4000x3000: $peer"
ours=$(awk '$1 == "GaussianBlur/r10/0/real_time" { print $2 }' "$work/ours.txt")
[ -n "$ours" ] && echo "ours: GaussianBlur radius 10, one thread: $ours ms"
