#!/bin/sh
# sample-photos-test.sh SCRIPT: tools/sample-photos.sh lays out every variant its header names,
# with the stored sizes, orientations and transparency it promises; a turned file shown upright
# is its upright original; a second run keeps the files; a missing photo folder is an error.
# Skips (77) without the camera photos ($VANDARO_PHOTOS) or the tools the script needs.
set -eu
script=$1
photos=${VANDARO_PHOTOS:-}
[ -n "$photos" ] && [ -f "$photos/p02-autumn.jpg" ] || { echo "no camera photos: skipped"; exit 77; }
for tool in jpegtran convert compare identify exiftool heif-enc; do
  command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

sh "$script" "$work/out" "$photos" >/dev/null
[ "$(wc -l < "$work/out/MANIFEST.tsv")" -eq 8 ] || fail "manifest has $(wc -l < "$work/out/MANIFEST.tsv") lines"

# name, format, stored size, EXIF orientation (1 also when none is written)
while read -r name format size orientation; do
  [ -f "$work/out/$name" ] || fail "$name missing"
  got=$(identify -format '%m %wx%h\n' "$work/out/$name" | head -1)
  [ "$got" = "$format $size" ] || fail "$name is '$got', not '$format $size'"
  o=$(exiftool -s3 -n -Orientation "$work/out/$name")
  [ "${o:-1}" = "$orientation" ] || fail "$name has orientation '${o}', not $orientation"
  grep -q "^$name	" "$work/out/MANIFEST.tsv" || fail "$name not in the manifest"
done <<'LIST'
upright.jpg JPEG 3088x2056 1
orient-3.jpg JPEG 3088x2056 3
orient-6.jpg JPEG 2056x3088 6
orient-8.jpg JPEG 2056x3088 8
transparent.png PNG 1600x1203 1
photo.heic HEIC 3088x2056 1
photo.tiff TIFF 2560x1600 1
big-20mp.jpg JPEG 5472x3648 1
LIST

# Shown upright, each turned file is its original to within the decoder's rounding (mean
# absolute error below 1/255); a wrong turn would be far off.
convert "$work/out/upright.jpg" "$work/upright.ppm"
for o in 3 6 8; do
  convert "$work/out/orient-$o.jpg" -auto-orient "$work/turned.ppm"
  mae=$(compare -metric MAE "$work/turned.ppm" "$work/upright.ppm" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
  awk -v m="$mae" 'BEGIN { exit !(m < 0.004) }' || fail "orient-$o.jpg shown upright is off by $mae"
done

# Transparent in the corners, opaque in the middle, half transparent in the bottom band.
alpha() { convert "$work/out/transparent.png" -format "%[fx:round(255*p{$1}.a)]" info:; }
[ "$(alpha 0,0)" -eq 0 ] && [ "$(alpha 1599,0)" -eq 0 ] || fail "corners are not transparent"
[ "$(alpha 800,600)" -eq 255 ] || fail "middle is not opaque"
a=$(alpha 800,1120); [ "$a" -gt 100 ] && [ "$a" -lt 160 ] || fail "band alpha is $a"

# A second run keeps every file as it was.
before=$(ls -l --time-style=+%s.%N "$work/out" | md5sum)
sh "$script" "$work/out" "$photos" | grep -q "up to date" || fail "second run remade the files"
[ "$(ls -l --time-style=+%s.%N "$work/out" | md5sum)" = "$before" ] || fail "second run changed files"

# Photos that are not there: an error, nothing half made.
if sh "$script" "$work/none" "$work/no-photos" 2>/dev/null; then fail "missing photos accepted"; fi
[ ! -f "$work/none/MANIFEST.tsv" ] || fail "a manifest without photos"
echo "sample photos: all checks passed"
