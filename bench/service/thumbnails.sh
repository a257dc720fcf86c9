#!/bin/sh
# thumbnails.sh [BUILD_DIR] — what making an album's thumbnails adds to its upload's reply:
# twenty pictures of 1024 x 768 (the camera photos cropped to that size, quality 85) through
# MakeAlbumThumbnails on one core (taskset -c 0), against vipsthumbnail making the same 320-px
# thumbnails on one thread (VIPS_CONCURRENCY=1, median of RUNS runs of all twenty; its twenty
# process starts are in its figure). Target: under 0.5 s for the twenty. Needs the bench packages
# (tools/deps.sh bench); VANDARO_PHOTOS names the photos (else ../shared/photos.sh lays them out).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/bench}
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${RUNS:-5}
work=${TMPDIR:-/tmp}/vandaro-thumbnail-bench-work
photos=${VANDARO_PHOTOS:-${TMPDIR:-/tmp}/vandaro-photos}
mkdir -p "$work/pictures" "$work/out"
[ -f "$photos/MANIFEST.tsv" ] || sh "${PHOTOS_SH:-$top/../shared/photos.sh}" "$photos" >/dev/null
. "$top/bench/median.sh"

if [ ! -f "$build/bin/thumbnail_bench" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DVANDARO_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DVANDARO_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target thumbnail_bench >/dev/null

/usr/bin/python3 - "$photos" "$work/pictures" <<'PY'
import os, sys
from PIL import Image, ImageOps
photos, out = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(photos) if n.endswith(".jpg"))
for i in range(20):
    with Image.open(os.path.join(photos, names[i % len(names)])) as im:
        ImageOps.fit(im.convert("RGB"), (1024, 768), Image.Resampling.LANCZOS).save(
            os.path.join(out, f"{i + 1:02d}.jpg"), quality=85)
PY
echo "== Vandaro: MakeAlbumThumbnails, 20 pictures of 1024 x 768, one core"
VANDARO_BENCH_DIR=$work/pictures taskset -c 0 "$build/bin/thumbnail_bench" --benchmark_format=console

thumbs_vips() {
  for f in "$work"/pictures/*.jpg; do
    vipsthumbnail "$f" --size 320 -o "$work/out/%s.jpg[Q=72]"
  done
}
echo "== peer: vipsthumbnail --size 320, the same 20 pictures, one thread (median of $runs)"
echo "vipsthumbnail: $(VIPS_CONCURRENCY=1 median_ms thumbs_vips) ms for the 20"
