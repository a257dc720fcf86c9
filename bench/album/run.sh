#!/bin/sh
# run.sh [BUILD_DIR] - the album picture conversion against its peers, on real photos:
# 1. Speed: AlbumAddImage of a 20-megapixel camera JPEG (tools/sample-photos.sh big-20mp.jpg,
#    5472 x 3648) to a 1024 x 768 album picture at quality 85, timed inside album_bench (median
#    of RUNS calls), against `djpeg -scale 1/4 | cjpeg -quality 85` of the same file and
#    `vipsthumbnail --size 1024x768` at Q=85 on one thread (VIPS_CONCURRENCY=1), each the
#    median of RUNS whole runs (the peers carry their process start on top, about 1-2 ms).
#    Targets: at most 1.3 times the djpeg pipeline, faster than vipsthumbnail.
# 2. The batch: AlbumAddImages of the twelve camera photos on 4 threads against 1 (median of
#    BATCH_RUNS each), with the digests of the two album bodies (equal: same bytes). Target:
#    at least 3.2 times faster where 4 cores are free; the load average is printed beside it.
# 3. Memory: the peak resident memory of one whole process adding the 20-megapixel picture
#    (target under 64 MiB).
# 4. Quality: over the twelve photos, the album picture and vipsthumbnail's picture each
#    against a reference (the photo fully decoded and reduced by an exact Lanczos-3 in double
#    precision to the same size): mean absolute difference per sample and SSIM (quality.py);
#    with OFFSETS=1 also the sub-pixel offset at which each album picture comes closest.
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
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANDARO_TESTS=OFF >/dev/null
cmake --build "$build" --target album_bench ide_standard >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/album" "$work/vips" "$work/big"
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

echo "== speed: 20 megapixels to 1024 x 768 at quality 85"
add=$("$bench" add "$work/big" "$runs" "$big" | awk '$1 == "add" { print $3 }')
djpeg_ms=$(median_ms sh -c "djpeg -scale 1/4 '$big' | cjpeg -quality 85 > '$work/djpeg.jpg'")
vips_ms=$(median_ms env VIPS_CONCURRENCY=1 vipsthumbnail "$big" --size 1024x768 -o "$work/vips.jpg[Q=85]")
process_ms=$(median_ms "$bench" add "$work/big" 1 "$big")
$py - "$add" "$djpeg_ms" "$vips_ms" "$process_ms" <<'EOF'
import sys
add, dj, vips, proc = map(float, sys.argv[1:])
print(f"AlbumAddImage {add:.1f} ms (a whole album_bench process: {proc:.1f} ms)")
print(f"djpeg -scale 1/4 | cjpeg -quality 85: {dj:.1f} ms; ratio {add / dj:.2f} (target <= 1.3)")
print(f"vipsthumbnail, one thread: {vips:.1f} ms; ratio {add / vips:.2f} (target < 1)")
EOF

echo "== memory: one process adding the 20-megapixel picture"
rss=$("$bench" add "$work/big" 1 "$big" | awk '$1 == "peak_rss_kib" { print $2 }')
echo "peak resident memory $((rss / 1024)) MiB ($rss KiB; target < 65536 KiB)"

echo "== batch: the twelve photos, 4 threads against 1"
set -- "$photos"/p[0-9][0-9]-*.jpg
# Each picture alone (median of three AlbumAddImage calls): a batch cannot end before its
# longest picture does, so the total over the longest is the most any number of threads gives.
# The album pictures of the first calls are the ones measured for quality below.
"$bench" add "$work/album" 3 "$@" > "$work/each.txt"
one=$("$bench" batch 1 "$batch_runs" "$@")
four=$("$bench" batch 4 "$batch_runs" "$@")
echo "$one"
echo "$four"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
$py - "$one" "$four" "$work/each.txt" <<'EOF'
import sys
one, four = (s.split() for s in sys.argv[1:3])
each = [(float(l.split()[2]), l.split()[1]) for l in open(sys.argv[3]) if l.startswith("add ")]
same = "same bytes" if one[5] == four[5] else "DIFFERENT BYTES"
print(f"speed-up {float(one[2]) / float(four[2]):.2f} (target >= 3.2 on 4 free cores), {same}")
longest, name = max(each)
total = sum(t for t, _ in each)
print(f"one by one {total:.1f} ms; the longest picture, {name}, {longest:.1f} ms: "
      f"no batch can be more than {total / longest:.2f} times faster")
EOF

echo "== quality against an exact Lanczos-3 of the fully decoded photo"
for p in "$@"; do
  name=$(basename "$p" .jpg)
  VIPS_CONCURRENCY=1 vipsthumbnail "$p" --size 1024x768 -o "$work/vips/$name.jpg[Q=85]"
done
printf '%-16s %-10s %8s %8s   %-10s %8s %8s\n' photo album mad ssim vips mad ssim
for p in "$@"; do
  name=$(basename "$p" .jpg)
  $py "$top/bench/album/quality.py" "$p" "$work/album/$name.jpg" "$work/vips/$name.jpg" |
    awk -v n="$name" '{ s[NR] = $2; m[NR] = $4; q[NR] = $6 }
      END { printf "%-16s %-10s %8s %8s   %-10s %8s %8s\n", n, s[1], m[1], q[1], s[2], m[2], q[2] }'
done | tee "$work/quality.txt"
awk '{ am += $3; as += $4; vm += $6; vs += $7; n++ }
  END { printf "%-16s %-10s %8.3f %8.4f   %-10s %8.3f %8.4f\n", "mean", "", am / n, as / n, "", vm / n, vs / n }' \
  "$work/quality.txt"
# OFFSETS=1: where each album picture sits against the reference (quality.py --offsets), for
# telling a displaced picture from a soft one. Slow: 25 references per photo.
if [ "${OFFSETS:-0}" = 1 ]; then
  echo "== album pictures against references moved by up to half a pixel"
  for p in "$@"; do
    name=$(basename "$p" .jpg)
    $py "$top/bench/album/quality.py" --offsets "$p" "$work/album/$name.jpg"
  done
fi
