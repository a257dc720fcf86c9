#!/bin/sh
# bench/image/run.sh [BUILD_DIR] — the image model's benchmarks beside their outside peers.
#
# 1. Quality: every photo of photos.sh is decoded to 24 bits (djpeg -bmp), reduced to 236
#    colours with Floyd-Steinberg by the library (image_bench --reduce) and by the two-pass
#    quantizer of the libjpeg-turbo tools (djpeg -colors 236 -dither fs, from the same JPEG, so
#    both see the same decoded pixels), and the mean squared error of each against the 24-bit
#    source is printed (per component, 0..255 units).
# 2. Speed: a 12-megapixel picture (p02, 3088 x 2056, enlarged 11/8 by the decoder to
#    4246 x 2827 and saved as a JPEG) is timed through the tools: the quantizer's cost is the
#    best wall time of djpeg -colors 236 minus the best of plain djpeg. The library's median cut
#    and row conversions run in image_bench on the same pixels (the median cut as the best of
#    five repetitions, like the tools); the script prints the ratios.
# Needs: djpeg and cjpeg (tools/deps.sh bench), python3, a plain (not sanitizer) build.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build/dev}
BENCH=$BUILD/bin/image_bench
WORK=${TMPDIR:-/tmp}/vandaro-bench-image
PHOTOS_SH=${VANDARO_PHOTOS_SH:-$ROOT/../shared/photos.sh}
RUNS=${RUNS:-5}

for tool in djpeg cjpeg python3; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing (tools/deps.sh bench)" >&2; exit 1; }
done
[ -x "$BENCH" ] || { echo "run.sh: build image_bench first ($BENCH)" >&2; exit 1; }
mkdir -p "$WORK"
sh "$PHOTOS_SH" "$WORK/photos" >/dev/null

echo "== mean squared error against the 24-bit source, 236 colours, Floyd-Steinberg"
printf '%-22s %12s %12s\n' photo library djpeg
for jpg in "$WORK"/photos/*.jpg; do
  name=$(basename "$jpg" .jpg)
  djpeg -bmp "$jpg" > "$WORK/src.bmp"
  djpeg -colors 236 -dither fs -bmp "$jpg" > "$WORK/ref.bmp"
  "$BENCH" --reduce "$WORK/src.bmp" "$WORK/ours.bmp"
  printf '%-22s %12s %12s\n' "$name" "$("$BENCH" --mse "$WORK/src.bmp" "$WORK/ours.bmp")" \
    "$("$BENCH" --mse "$WORK/src.bmp" "$WORK/ref.bmp")"
done
rm -f "$WORK/src.bmp" "$WORK/ref.bmp" "$WORK/ours.bmp"

echo "== 12-megapixel picture"
djpeg -scale 11/8 -bmp "$WORK/photos/p02-autumn.jpg" | cjpeg -quality 92 > "$WORK/big.jpg"
djpeg -bmp "$WORK/big.jpg" > "$WORK/big.bmp"
djpeg -colors 236 -dither fs -bmp "$WORK/big.jpg" > "$WORK/big-ref.bmp"
"$BENCH" --reduce "$WORK/big.bmp" "$WORK/big-ours.bmp"
echo "mse library $("$BENCH" --mse "$WORK/big.bmp" "$WORK/big-ours.bmp")" \
     "djpeg $("$BENCH" --mse "$WORK/big.bmp" "$WORK/big-ref.bmp")" \
     "library-vs-djpeg $("$BENCH" --mse "$WORK/big-ref.bmp" "$WORK/big-ours.bmp")"

# best wall time in milliseconds of RUNS runs of a command (output discarded)
best_ms() {
  python3 - "$RUNS" "$@" <<'EOF'
import subprocess, sys, time
runs = int(sys.argv[1]); cmd = sys.argv[2:]
best = None
for _ in range(runs):
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    d = (time.perf_counter() - t) * 1000
    best = d if best is None or d < best else best
print(f"{best:.1f}")
EOF
}
plain=$(best_ms djpeg -bmp "$WORK/big.jpg")
colours=$(best_ms djpeg -colors 236 -dither fs -bmp "$WORK/big.jpg")
echo "djpeg plain ${plain} ms, djpeg -colors 236 ${colours} ms"

VANDARO_BENCH_BMP="$WORK/big.bmp" "$BENCH" --benchmark_out="$WORK/bench.json" \
  --benchmark_out_format=json
python3 - "$WORK/bench.json" "$plain" "$colours" <<'EOF'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["name"].split("/min_time")[0]
    if b.get("run_type") == "aggregate":
        if b.get("aggregate_name") == "min":
            runs[name] = b["real_time"]
    else:
        runs.setdefault(name, b["real_time"])
quant = float(sys.argv[3]) - float(sys.argv[2])
mc = runs["BM_MedianCut236"]  # best of five repetitions
print(f"median cut 236: library {mc:.1f} ms, djpeg quantizer {quant:.1f} ms, ratio {mc / quant:.2f} (target <= 1.2)")
copy = runs["BM_Memcpy24"]
for name, label in (("BM_ConvertRows/40/40", "40 -> 40"), ("BM_ConvertRows/136/40", "136 -> 40"),
                    ("BM_ConvertRows/37/40", "37 -> 40")):
    print(f"rows {label}: {runs[name]:.2f} ms, memcpy of the 24-bit rows {copy:.2f} ms, "
          f"ratio {runs[name] / copy:.2f} (target <= 3)")
EOF
