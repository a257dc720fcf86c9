#!/bin/sh
# run.sh [BUILD_DIR] - the album picture conversion on both roads (AlbumSetScaling: specified
# and faithful) against its peers, on real photos:
# 1. Speed: AlbumAddImage of a 20-megapixel camera JPEG (tools/sample-photos.sh big-20mp.jpg,
#    5472 x 3648) to a 1024 x 768 album picture at quality 85, timed inside album_bench (median
#    of RUNS calls), on each road, against `djpeg -scale 1/4 | cjpeg -quality 85` of the same
#    file and `vipsthumbnail --size 1024x768` at Q=85 on one thread (VIPS_CONCURRENCY=1), each
#    the median of RUNS whole runs (the peers carry their process start on top, about 1-2 ms).
# 2. Memory: the peak resident memory of one whole process adding the 20-megapixel picture, and
#    the largest of processes adding one of the twelve photos each, on each road (target under
#    64 MiB).
# 3. The batch: AlbumAddImages of the twelve camera photos on 4 threads against 1 (median of
#    BATCH_RUNS each), on each road, with the digests of the album bodies (equal for 1 and 4
#    threads: same bytes). Target: at least 3.2 times faster where 4 cores are free; the load
#    average is printed beside it.
# 4. The twelve photos, every tool in one run: each road's album pictures, vipsthumbnail's (one
#    thread), Pillow's (draft mode and LANCZOS, pillow.py) and the floor (the reference itself
#    through the album's encoder), each against the reference (the photo fully decoded and
#    reduced by an exact Lanczos-3 in double precision to the same size): mean absolute
#    difference per sample and SSIM per photo and over the set (quality.py), and each road's
#    worst photo against vipsthumbnail. Then the time of one whole process doing all twelve,
#    for each road and peer, against a shell script of `djpeg -scale M/8 | cjpeg -quality 85`
#    per photo at the smallest M/8 that covers the album picture (the floor of a DCT-scaled
#    road), RUNS times in turn so that the machine's load falls on all alike (medians; the
#    ratios are medians of each run's ratios). With OFFSETS=1 also the sub-pixel offset at which
#    each album picture comes closest.
# Needs: tools/deps.sh build bench (djpeg, cjpeg, vipsthumbnail, imagemagick, exiftool,
# heif-enc, python3-numpy, python3-pil). Builds a Release tree in BUILD_DIR (default
# build/bench). VANDARO_PHOTOS names the twelve photos (else ../shared/photos.sh lays them out).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/bench}
runs=${RUNS:-9}
batch_runs=${BATCH_RUNS:-3}
py=/usr/bin/python3

for tool in djpeg cjpeg vipsthumbnail vipsheader $py; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing (tools/deps.sh bench)" >&2; exit 1; }
done
cmake -S "$top" -B "$build" -G Ninja -DVANDARO_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DVANDARO_TESTS=OFF >/dev/null
cmake --build "$build" --target album_bench ide_standard >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/vips" "$work/big" "$work/timed"
# The client's temporary folders, and hives of this run's own for the plug-in manager.
export TMPDIR="$work/tmp"
export VANDARO_USER_HIVE="$work/user.db" VANDARO_MACHINE_HIVE="$work/machine.db"
photos=${VANDARO_PHOTOS:-}
if [ -z "$photos" ]; then
  photos="$work/photos"
  sh "$top/../shared/photos.sh" "$photos" >/dev/null
fi
"$top/tools/sample-photos.sh" "$work/samples" "$photos" >/dev/null
big="$work/samples/big-20mp.jpg"
bench="$build/bin/album_bench"
echo "input: $(vipsheader "$big"); $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"

. "$top/bench/median.sh"  # median_ms CMD...

roads="specified faithful"
echo "== speed: 20 megapixels to 1024 x 768 at quality 85"
djpeg_ms=$(median_ms sh -c "djpeg -scale 1/4 '$big' | cjpeg -quality 85 > '$work/djpeg.jpg'")
vips_ms=$(median_ms env VIPS_CONCURRENCY=1 vipsthumbnail "$big" --size 1024x768 -o "$work/vips.jpg[Q=85]")
for road in $roads; do
  add=$("$bench" --scaling $road add "$work/big" "$runs" "$big" | awk '$1 == "add" { print $3 }')
  process_ms=$(median_ms "$bench" --scaling $road add "$work/big" 1 "$big")
  $py - "$road" "$add" "$djpeg_ms" "$vips_ms" "$process_ms" <<'EOF'
import sys
road = sys.argv[1]
add, dj, vips, proc = map(float, sys.argv[2:])
print(f"{road}: AlbumAddImage {add:.1f} ms (a whole album_bench process: {proc:.1f} ms); "
      f"{add / dj:.2f} x djpeg -scale 1/4 | cjpeg -quality 85 ({dj:.1f} ms; target <= 1.3), "
      f"{add / vips:.2f} x vipsthumbnail on one thread ({vips:.1f} ms; target < 1)")
EOF
done

set -- "$photos"/p[0-9][0-9]-*.jpg
echo "== memory: one process adding the 20-megapixel picture; the largest of one process per photo"
for road in $roads; do
  rss=$("$bench" --scaling $road add "$work/big" 1 "$big" | awk '$1 == "peak_rss_kib" { print $2 }')
  most=0
  for p in "$@"; do
    r=$("$bench" --scaling $road add "$work/big" 1 "$p" | awk '$1 == "peak_rss_kib" { print $2 }')
    [ "$r" -gt "$most" ] && most=$r
  done
  echo "$road: 20 megapixels $((rss / 1024)) MiB ($rss KiB), a photo at most $((most / 1024)) MiB" \
    "($most KiB); target < 65536 KiB"
done

echo "== batch: the twelve photos, 4 threads against 1"
for road in $roads; do
  mkdir -p "$work/album-$road"
  # Each picture alone (median of three AlbumAddImage calls): a batch cannot end before its
  # longest picture does, so the total over the longest is the most any number of threads
  # gives. The album pictures of the first calls are the ones measured for quality below.
  "$bench" --scaling $road add "$work/album-$road" 3 "$@" > "$work/each.txt"
  one=$("$bench" --scaling $road batch 1 "$batch_runs" "$@")
  four=$("$bench" --scaling $road batch 4 "$batch_runs" "$@")
  echo "$road: $one; $four; load average $(cut -d' ' -f1-3 /proc/loadavg)"
  $py - "$one" "$four" "$work/each.txt" <<'EOF'
import sys
one, four = (s.split() for s in sys.argv[1:3])
each = [(float(l.split()[2]), l.split()[1]) for l in open(sys.argv[3]) if l.startswith("add ")]
same = "same bytes" if one[5] == four[5] else "DIFFERENT BYTES"
longest, name = max(each)
total = sum(t for t, _ in each)
print(f"  speed-up {float(one[2]) / float(four[2]):.2f} (target >= 3.2 on 4 free cores), {same}; "
      f"one by one {total:.1f} ms, the longest picture ({name}) {longest:.1f} ms: "
      f"no batch can be more than {total / longest:.2f} times faster")
EOF
done

echo "== the twelve photos: quality against an exact Lanczos-3 of the fully decoded photo"
mkdir -p "$work/pillow" "$work/floor" "$work/reference" "$work/djpeg12"
VIPS_CONCURRENCY=1 vipsthumbnail "$@" --size 1024x768 -o "$work/vips/%s.jpg[Q=85]"
$py "$top/bench/album/pillow.py" "$work/pillow" "$@"
# The floor: the reference at each album picture's size through the album's own encoder (the
# box holds it, so it is only encoded). The djpeg script decodes each photo at the smallest
# M/8 that covers its album picture.
: > "$work/djpeg12.sh"
for p in "$@"; do
  name=$(basename "$p" .jpg)
  tw=$(vipsheader -f width "$work/album-faithful/$name.jpg")
  th=$(vipsheader -f height "$work/album-faithful/$name.jpg")
  $py "$top/bench/album/quality.py" --reference "$p" "${tw}x$th" "$work/reference/$name.png"
  m=$($py -c 'import sys; w, h, tw, th = map(int, sys.argv[1:]); print(next(n for n in range(1, 9) if (w * n + 7) // 8 >= tw and (h * n + 7) // 8 >= th))' \
      "$(vipsheader -f width "$p")" "$(vipsheader -f height "$p")" "$tw" "$th")
  echo "djpeg -scale $m/8 '$p' | cjpeg -quality 85 > '$work/djpeg12/$name.jpg'" >> "$work/djpeg12.sh"
done
"$bench" add "$work/floor" 1 "$work"/reference/*.png > /dev/null
columns="specified faithful vips pillow floor"
for p in "$@"; do
  name=$(basename "$p" .jpg)
  echo "$p $work/album-specified/$name.jpg $work/album-faithful/$name.jpg $work/vips/$name.jpg" \
    "$work/pillow/$name.jpg $work/floor/$name.jpg"
done | xargs -P 4 -L 1 sh -c '"$0" "$1" "$3" "$4" "$5" "$6" "$7" "$8" > "$2/q-$(basename "$3").txt"' \
  $py "$top/bench/album/quality.py" "$work"
cat "$work"/q-*.txt > "$work/quality.txt"
$py - "$work/quality.txt" $columns <<'EOF'
import sys
lines = [l.split() for l in open(sys.argv[1])]
names = sys.argv[2:]
k = len(names)
photos = {}
for i in range(0, len(lines), k):
    photos[lines[i][0]] = [(float(l[3]), float(l[5])) for l in lines[i:i + k]]
print("%-16s" % "photo" + "".join("%16s" % n for n in names) + "   (mad / ssim)")
for p in sorted(photos):
    print("%-16s" % p[:-4] + "".join("%9.3f/%.4f" % v for v in photos[p]))
mean = [(sum(photos[p][j][0] for p in photos) / len(photos),
         sum(photos[p][j][1] for p in photos) / len(photos)) for j in range(k)]
print("%-16s" % "mean" + "".join("%9.3f/%.4f" % v for v in mean))
vips = names.index("vips")
for j, road in enumerate(names[:2]):
    worst = max(photos, key=lambda p: photos[p][j][0] - photos[p][vips][0])
    w, v = photos[worst][j], photos[worst][vips]
    print(f"{road}: worst photo against vipsthumbnail {worst[:-4]}, {w[0]:.3f} / {w[1]:.4f} "
          f"against {v[0]:.3f} / {v[1]:.4f} ({w[0] - v[0]:+.3f}; target <= +0.05); over the "
          f"set {mean[j][0] - mean[vips][0]:+.3f} mad, {mean[j][1] - mean[vips][1]:+.4f} ssim "
          f"against vipsthumbnail (targets <= 0 and >= 0)")
EOF

echo "== the twelve photos: one whole process for all, $runs runs in turn"
i=0
while [ $i -lt "$runs" ]; do
  for road in $roads; do
    s=$(date +%s%N); "$bench" --scaling $road add "$work/timed" 1 "$@" > /dev/null; e=$(date +%s%N)
    printf '%s ' $(( (e - s) / 1000 ))
  done
  s=$(date +%s%N); sh "$work/djpeg12.sh"; e=$(date +%s%N); printf '%s ' $(( (e - s) / 1000 ))
  s=$(date +%s%N); VIPS_CONCURRENCY=1 vipsthumbnail "$@" --size 1024x768 -o "$work/vips/%s.jpg[Q=85]"
  e=$(date +%s%N); printf '%s ' $(( (e - s) / 1000 ))
  s=$(date +%s%N); $py "$top/bench/album/pillow.py" "$work/pillow" "$@"; e=$(date +%s%N)
  echo $(( (e - s) / 1000 ))
  i=$((i + 1))
done > "$work/times12.txt"
$py - "$work/times12.txt" <<'EOF'
import statistics
import sys
runs = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
names = ["specified", "faithful", "djpeg | cjpeg", "vipsthumbnail, one thread", "Pillow"]
floor = names.index("djpeg | cjpeg")
vips = names.index("vipsthumbnail, one thread")
for j, name in enumerate(names):
    ms = statistics.median(r[j] for r in runs) / 1000
    ratio = statistics.median(r[j] / r[floor] for r in runs)
    line = f"{name:26s} {ms:8.1f} ms  {ratio:5.2f} x djpeg | cjpeg"
    if j < 2:
        line += (f", {statistics.median(r[j] / r[vips] for r in runs):.2f} x vipsthumbnail "
                 f"(targets <= 1.3 and <= 0.7)")
    print(line)
EOF
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
# OFFSETS=1: where each album picture sits against the reference (quality.py --offsets), for
# telling a displaced picture from a soft one. Slow: 25 references per photo.
if [ "${OFFSETS:-0}" = 1 ]; then
  echo "== album pictures against references moved by up to half a pixel"
  for p in "$@"; do
    name=$(basename "$p" .jpg)
    $py "$top/bench/album/quality.py" --offsets "$p" "$work/album-specified/$name.jpg" \
      "$work/album-faithful/$name.jpg"
  done
fi
