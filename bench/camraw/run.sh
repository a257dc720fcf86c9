#!/bin/sh
# run.sh [BUILD_DIR] — the camera RAW module on DNG files written from one camera photo,
# enlarged to 6000 x 3996 (a 24-megapixel sensor):
#   1. the DNG with a full-size embedded preview, decoded for a 1024 x 768 album box, against
#      the same photo as a JPEG (quality 90, 4:2:0 like the preview) through the standard module (goal: ratio <= 1.00);
#   2. the DNG without a preview, half-size demosaic, against dcraw_emu -h with the same
#      settings (camera white balance, no brightening, sRGB curve) in the same run; dcraw_emu
#      runs as a process reading the file and writing its picture to /dev/null.
# The figure for each is the median of its runs.
#   PHOTOS_SH points at the script that lays out the camera photos (default ../shared/photos.sh beside the project).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/bench-camraw}
photos_sh=${PHOTOS_SH:-$top/../shared/photos.sh}
runs=${RUNS:-11}

# The DNG writer is a test-support program, so this tree builds the tests too.
cmake -S "$top" -B "$build" -G Ninja -DVANDARO_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DVANDARO_WERROR=OFF -DVANDARO_TESTS=ON >/dev/null
cmake --build "$build" --target camraw_bench vandaro-make-dng >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$photos_sh" "$work/photos" >/dev/null
vips resize "$work/photos/p03-creek.jpg" "$work/big.jpg[Q=90,subsample-mode=on]" 1.943
"$build/bin/vandaro-make-dng" "$work/big.jpg" "$work/preview.dng" --preview 6000
"$build/bin/vandaro-make-dng" "$work/big.jpg" "$work/plain.dng"
echo "input: $(vipsheader "$work/big.jpg"); DNG $(stat -c %s "$work/plain.dng") bytes," \
  "with preview $(stat -c %s "$work/preview.dng") bytes"

. "$top/bench/median.sh"  # median_ms CMD...

dcraw_ms=$(median_ms dcraw_emu -h -w -W -o 1 -g 2.4 12.92 -Z - "$work/plain.dng")

CAMRAW_BENCH_JPEG="$work/big.jpg" CAMRAW_BENCH_PREVIEW_DNG="$work/preview.dng" CAMRAW_BENCH_DNG="$work/plain.dng" \
  "$build/bin/camraw_bench" --benchmark_repetitions=$runs --benchmark_report_aggregates_only=true \
  > "$work/bench.txt"
cat "$work/bench.txt"
jpeg_ms=$(awk '/BM_JpegForAlbumBox.*_median/ { print $2 }' "$work/bench.txt")
preview_ms=$(awk '/BM_DngPreviewForAlbumBox.*_median/ { print $2 }' "$work/bench.txt")
half_ms=$(awk '/BM_DngHalfSize.*_median/ { print $2 }' "$work/bench.txt")

echo "album box from the preview: DNG $preview_ms ms, same photo as JPEG $jpeg_ms ms," \
  "ratio $(awk -v a="$preview_ms" -v b="$jpeg_ms" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.00)"
echo "half-size demosaic: module $half_ms ms, dcraw_emu -h $dcraw_ms ms," \
  "ratio $(awk -v a="$half_ms" -v b="$dcraw_ms" 'BEGIN { printf "%.2f", a / b }')"
