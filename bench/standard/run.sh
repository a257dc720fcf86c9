#!/bin/sh
# run.sh [BUILD_DIR] — the standard module against libjpeg-turbo's own tools on the same input:
# decoding a 24-megapixel camera JPEG for a 1024 x 768 album box against djpeg -scale 1/4, and
# encoding the album-sized pixels at quality 85 against cjpeg -quality 85 -optimize. Then the
# cost of an embedded Display P3 profile on a 20-megapixel photo decoded for the same box, and a
# small SVG icon opened and drawn through the module's helper against librsvg in the process. The peers
# run as processes writing to /dev/null; the figure for each is the median of its runs, so the
# peers carry their process start (about a millisecond) on top.
#   PHOTOS_SH points at the script that lays out the camera photos (default ../shared/photos.sh beside the project).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/bench}
photos_sh=${PHOTOS_SH:-$top/../shared/photos.sh}
runs=${RUNS:-21}

cmake -S "$top" -B "$build" -G Ninja -DVANDARO_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DVANDARO_TESTS=OFF >/dev/null
cmake --build "$build" --target standard_bench svg_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$photos_sh" "$work/photos" >/dev/null
# The largest photo (3088 x 2056), enlarged to 6000 x 3995: a 24-megapixel camera picture.
vips resize "$work/photos/p03-creek.jpg" "$work/big.jpg[Q=92]" 1.943
djpeg -scale 1/4 -ppm -outfile "$work/album.ppm" "$work/big.jpg"
echo "input: $(vipsheader "$work/big.jpg")"
# The same photo enlarged to 5472 x 3643 (20 megapixels); the benchmark converts it to Display
# P3 and embeds the profile.
vips resize "$work/photos/p03-creek.jpg" "$work/big20.jpg[Q=92]" 1.772

. "$top/bench/median.sh"  # median_ms CMD...

djpeg_ms=$(median_ms djpeg -scale 1/4 -outfile /dev/null "$work/big.jpg")
cjpeg_ms=$(median_ms cjpeg -quality 85 -optimize -outfile /dev/null "$work/album.ppm")

STANDARD_BENCH_JPEG="$work/big.jpg" STANDARD_BENCH_PPM="$work/album.ppm" \
  STANDARD_BENCH_PROFILED_SOURCE="$work/big20.jpg" \
  "$build/bin/standard_bench" --benchmark_repetitions=$runs --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  > "$work/bench.txt"
cat "$work/bench.txt"
decode_ms=$(awk '/BM_DecodeForAlbumBox.*_median/ { print $2 }' "$work/bench.txt")
encode_ms=$(awk '/BM_EncodeJpegQuality85.*_median/ { print $2 }' "$work/bench.txt")

echo "decode for 1024x768: module $decode_ms ms, djpeg -scale 1/4 $djpeg_ms ms," \
  "ratio $(awk -v a="$decode_ms" -v b="$djpeg_ms" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.20)"
echo "encode at quality 85: module $encode_ms ms, cjpeg -optimize $cjpeg_ms ms," \
  "ratio $(awk -v a="$encode_ms" -v b="$cjpeg_ms" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.10)"
plain_ms=$(awk '/BM_DecodeProfiledForAlbumBox\/0.*_median/ { print $2 }' "$work/bench.txt")
profiled_ms=$(awk '/BM_DecodeProfiledForAlbumBox\/1.*_median/ { print $2 }' "$work/bench.txt")
echo "20-megapixel JPEG for 1024x768: no profile $plain_ms ms, Display P3 profile $profiled_ms ms," \
  "added $(awk -v a="$profiled_ms" -v b="$plain_ms" 'BEGIN { printf "%.1f", 100 * (a / b - 1) }') % (goal <= 15 %)"

"$build/bin/svg_bench" --benchmark_repetitions=$runs --benchmark_report_aggregates_only=true > "$work/svg.txt"
cat "$work/svg.txt"
helper_ms=$(awk '/BM_SvgIconThroughHelper.*_median/ { print $2 }' "$work/svg.txt")
draw_ms=$(awk '/BM_SvgIconDrawThroughHelper.*_median/ { print $2 }' "$work/svg.txt")
inprocess_ms=$(awk '/BM_SvgIconInProcess.*_median/ { print $2 }' "$work/svg.txt")
echo "SVG icon 64x64: helper start + draw $draw_ms ms (goal < 30 ms), open + draw $helper_ms ms," \
  "in the process $inprocess_ms ms"
