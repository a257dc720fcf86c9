#!/bin/sh
# sample-photos.sh DIR [PHOTOS] - lay out variants of the real camera photos that exercise the
# decoders and the album conversion: turned JPEGs with EXIF orientations, a PNG with
# transparency, a HEIC, a TIFF and a 20-megapixel JPEG. PHOTOS is the folder of the twelve
# camera photos (default $VANDARO_PHOTOS; without either, tools/photos.sh lays them out in
# DIR/.photos). Idempotent: a file already made from the same sources
# by the same version of this script is kept.
#
# Files in DIR (names and meaning are stable; tests and tools/demo.sh rely on them):
#   upright.jpg        p02-autumn.jpg as it is (3088 x 2056, orientation 1, metadata removed):
#                      the upright picture of the three below
#   orient-3.jpg       its pixels stored half turned, EXIF orientation 3 (turn 180 to show)
#   orient-6.jpg       stored a quarter turn counter-clockwise (2056 x 3088), orientation 6
#                      (turn 90 clockwise to show)
#   orient-8.jpg       stored a quarter turn clockwise (2056 x 3088), orientation 8
#                      (turn 90 counter-clockwise to show)
#                      The turns are lossless (jpegtran -perfect on whole blocks), so decoding a
#                      stored file and turning it gives upright.jpg's pixels to within the
#                      rounding of the decoder's inverse transform.
#   transparent.png    p07-flower.jpg (1600 x 1203) as 8-bit RGBA: opaque inside a soft-edged
#                      ellipse, fully transparent in the corners, half transparent in a band
#                      across the bottom
#   photo.heic         p03-creek.jpg (3088 x 2056) encoded by heif-enc at quality 85
#   photo.tiff         p08-marigold.jpg (2560 x 1600) as 8-bit RGB TIFF, LZW compressed
#   big-20mp.jpg       p02-autumn.jpg enlarged to 5472 x 3648 (20.0 megapixels, the size of a
#                      20-megapixel camera), quality 92, 2x2 chroma subsampling
#   MANIFEST.tsv       name, format, upright width, upright height, EXIF orientation, source
#
# Needs (tools/packages.txt, group samples): libjpeg-turbo-progs (jpegtran), imagemagick
# (convert), libimage-exiftool-perl (exiftool), libheif-examples (heif-enc).
set -eu
VERSION=2
[ $# -ge 1 ] || { echo "usage: sample-photos.sh DIR [PHOTOS]" >&2; exit 2; }
DIR=$1
PHOTOS=${2:-${VANDARO_PHOTOS:-}}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)

for tool in jpegtran convert exiftool heif-enc sha256sum; do
  command -v $tool >/dev/null || {
    echo "sample-photos: $tool is missing (tools/deps.sh samples)" >&2; exit 1; }
done
if [ -z "$PHOTOS" ]; then
  PHOTOS=$DIR/.photos
  sh "$ROOT/tools/photos.sh" "$PHOTOS" >/dev/null
fi
for p in p02-autumn p03-creek p07-flower p08-marigold; do
  [ -f "$PHOTOS/$p.jpg" ] || { echo "sample-photos: $PHOTOS/$p.jpg is missing" >&2; exit 1; }
done

# The stamp names this script's version and the sources' digests; a change remakes everything.
stamp=$(printf 'v%s\n' "$VERSION"; sha256sum "$PHOTOS/p02-autumn.jpg" "$PHOTOS/p03-creek.jpg" \
  "$PHOTOS/p07-flower.jpg" "$PHOTOS/p08-marigold.jpg" | cut -d' ' -f1)
if [ -f "$DIR/.stamp" ] && [ "$(cat "$DIR/.stamp")" = "$stamp" ] && [ -f "$DIR/MANIFEST.tsv" ]; then
  echo "sample-photos: up to date in $DIR"
  exit 0
fi
rm -f "$DIR/.stamp"
TMP=$(mktemp -d "$DIR/.work.XXXXXX")
trap 'rm -rf "$TMP"' EXIT INT TERM

# Each file is made in TMP and moved into place, so an interrupted run leaves no half file.
jpegtran -copy none "$PHOTOS/p02-autumn.jpg" > "$TMP/upright.jpg"
# orientation tag value, and the turn jpegtran applies to store the upright picture that way
for spec in "3 180" "6 270" "8 90"; do
  set -- $spec
  jpegtran -copy none -perfect -rotate "$2" "$TMP/upright.jpg" > "$TMP/orient-$1.jpg"
  exiftool -q -overwrite_original -n -Orientation="$1" "$TMP/orient-$1.jpg"
done

convert "$PHOTOS/p07-flower.jpg" \
  \( +clone -alpha off -fill black -colorize 100 -fill white \
     -draw "ellipse 800,601 740,560 0,360" -blur 0x12 \
     -fill gray50 -draw "rectangle 0,1050 1599,1202" \) \
  -alpha off -compose CopyOpacity -composite -strip -depth 8 PNG32:"$TMP/transparent.png"

heif-enc -q 85 -o "$TMP/photo.heic" "$PHOTOS/p03-creek.jpg" >/dev/null

convert "$PHOTOS/p08-marigold.jpg" -strip -depth 8 -compress lzw TIFF:"$TMP/photo.tiff"

convert "$PHOTOS/p02-autumn.jpg" -filter Lanczos -resize '5472x3648!' \
  -sampling-factor 2x2 -quality 92 "$TMP/big-20mp.jpg"

{
  printf 'upright.jpg\tjpeg\t3088\t2056\t1\tp02-autumn.jpg\n'
  printf 'orient-3.jpg\tjpeg\t3088\t2056\t3\tp02-autumn.jpg\n'
  printf 'orient-6.jpg\tjpeg\t3088\t2056\t6\tp02-autumn.jpg\n'
  printf 'orient-8.jpg\tjpeg\t3088\t2056\t8\tp02-autumn.jpg\n'
  printf 'transparent.png\tpng\t1600\t1203\t1\tp07-flower.jpg\n'
  printf 'photo.heic\theic\t3088\t2056\t1\tp03-creek.jpg\n'
  printf 'photo.tiff\ttiff\t2560\t1600\t1\tp08-marigold.jpg\n'
  printf 'big-20mp.jpg\tjpeg\t5472\t3648\t1\tp02-autumn.jpg\n'
} > "$TMP/MANIFEST.tsv"
for f in upright.jpg orient-3.jpg orient-6.jpg orient-8.jpg transparent.png photo.heic \
         photo.tiff big-20mp.jpg MANIFEST.tsv; do
  mv "$TMP/$f" "$DIR/$f"
done
echo "$stamp" > "$DIR/.stamp"
echo "sample-photos: $(wc -l < "$DIR/MANIFEST.tsv") pictures in $DIR"
