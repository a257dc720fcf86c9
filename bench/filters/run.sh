#!/bin/sh
# run.sh [BUILD_DIR] — the filter benchmarks beside their outside peers on the same pixels:
# libvips (vips resize --kernel lanczos3, one thread) and Pillow (Image.resize with LANCZOS, one
# core) on the 20-megapixel one-third reduction and the 2x enlargement. Makes the pictures from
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
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANDARO_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target filters_bench >/dev/null

cd "$work"
[ -f 6mp.ppm ] || vips copy "$photo" 6mp.ppm
[ -f 20mp.ppm ] || vips resize 6mp.ppm 20mp.ppm 1.7720207 --vscale 1.7743191 --kernel lanczos3
[ -f 24mp.ppm ] || vips resize 6mp.ppm 24mp.ppm 1.9430052 --vscale 1.9455253 --kernel lanczos3
for f in 6mp 20mp; do [ -f $f.v ] || vips copy $f.ppm $f.v; done
vipsheader 6mp.ppm 20mp.ppm 24mp.ppm

echo "== Vandaro (Google Benchmark)"
VANDARO_BENCH_DIR=$work "$build/bin/filters_bench" --benchmark_format=console

echo "== peers (best of 5, one thread)"
VIPS_CONCURRENCY=1 /usr/bin/python3 - "$work" <<'PY'
import os, subprocess, sys, time
from PIL import Image
work = sys.argv[1]
def best(f, n=5):
    t = []
    for _ in range(n):
        s = time.perf_counter(); f(); t.append(time.perf_counter() - s)
    return min(t)
def vips(*args):
    subprocess.run(["vips", *args], check=True, cwd=work)
# Start-up of the vips program, taken off its figures: a copy of a 1 x 1 picture.
vips("black", "one.v", "1", "1")
startup = best(lambda: vips("copy", "one.v", "one2.v"))
third = best(lambda: vips("resize", "20mp.v", "out.v", str(1824 / 5472), "--kernel", "lanczos3"))
double = best(lambda: vips("resize", "6mp.v", "out2.v", "2", "--kernel", "lanczos3"))
print(f"vips start-up                   {startup * 1000:8.1f} ms (taken off below)")
print(f"vips lanczos3 20MP to 1/3       {(third - startup) * 1000:8.1f} ms")
print(f"vips lanczos3 6MP 2x            {(double - startup) * 1000:8.1f} ms")
big = Image.open(os.path.join(work, "20mp.ppm")); big.load()
small = Image.open(os.path.join(work, "6mp.ppm")); small.load()
print(f"Pillow LANCZOS 20MP to 1/3      {best(lambda: big.resize((1824, 1216), Image.LANCZOS)) * 1000:8.1f} ms")
print(f"Pillow LANCZOS 6MP 2x           {best(lambda: small.resize((6176, 4112), Image.LANCZOS), 3) * 1000:8.1f} ms")
PY
