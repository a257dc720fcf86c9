#!/bin/sh
# photos.sh [DIR] — lay out the project's real sample photographs: twelve camera photos (1600 to
# 3088 pixels wide) shipped by two Debian wallpaper packages, copied unchanged into DIR (default:
# $TMPDIR/vandaro-photos) under neutral names, each checked against its pinned SHA-256, with
# MANIFEST.tsv (name, source, digest). The demo publishes some of them; tools/sample-photos.sh
# makes its variants from them; the tests and benchmarks read them through $VANDARO_PHOTOS.
# Installs the two packages when missing (tools/deps.sh photos: apt-get as root, otherwise the
# command to run). Idempotent. Exits 1 when the photos cannot be laid out.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
DIR=${1:-${TMPDIR:-/tmp}/vandaro-photos}
LIST='p01-dogs.jpg|/usr/share/backgrounds/friends_by_Aitzol_Berasategi.jpg|cc40e313c74e421edffe3403def413c16878ce14661cce7ec5915baeab35538d
p02-autumn.jpg|/usr/share/backgrounds/life_by_Aitzol_Berasategi.jpg|4c119350ead80201fe256850c3d316309ddfb4bdf10b235ce982dcde0c667c05
p03-creek.jpg|/usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg|66268e7b48f8854d36a28765fac6e23ec1aee251daa6da1f64715f201020ad36
p04-splash.jpg|/usr/share/backgrounds/mate/nature/Aqua.jpg|5c30118205982da441bf7e6a1ada636a8a0be879408140b3148280c665ed6bce
p05-leaf.jpg|/usr/share/backgrounds/mate/nature/Blinds.jpg|f7aac0dcc2e06d0491643e84df3da1d9db7c4610f58806a880d56e074799f600
p06-dune.jpg|/usr/share/backgrounds/mate/nature/Dune.jpg|8a67c2cb0be8c46b70c237311a4fa4d2b4ac7d39568135384787801fa5cc9a91
p07-flower.jpg|/usr/share/backgrounds/mate/nature/FreshFlower.jpg|972b0a0c4e5e3fa93f4f244fc84bc64b121a5eac3aaa5856f1308c1f38a02f8e
p08-marigold.jpg|/usr/share/backgrounds/mate/nature/Garden.jpg|d3095ee09d425ef23d27155412136cf14fc3c9af76ca58b452f55e23da324e78
p09-wood.jpg|/usr/share/backgrounds/mate/nature/Wood.jpg|19c78500ac00a622e19907ab9cc7d06d46fe08c4a6142759a84195696150ec07
p10-yellow.jpg|/usr/share/backgrounds/mate/nature/YellowFlower.jpg|254da96256acb7add685679775a04d1e4a5bc8cd13e5a5a3d61351ce198a5306
p11-raindrops.jpg|/usr/share/backgrounds/mate/nature/RainDrops.jpg|3e4ea9671c28c90a86cf67b3db9daf18c4741587c596333a7529ca589aaa0c16
p12-wings.jpg|/usr/share/backgrounds/mate/nature/TwoWings.jpg|665e5abf8a5399070a91a9a8e455fe071e5b61697ff78fdeda4e9843ef545aeb'

"$here/deps.sh" photos
mkdir -p "$DIR"
manifest="$DIR/MANIFEST.tsv.part"
: >"$manifest"
echo "$LIST" | while IFS='|' read -r name src sum; do
  [ -f "$src" ] || { echo "photos: $src is missing (tools/deps.sh photos)" >&2; exit 1; }
  if ! { [ -f "$DIR/$name" ] && cmp -s "$src" "$DIR/$name"; }; then
    cp "$src" "$DIR/$name.part" && mv "$DIR/$name.part" "$DIR/$name"
  fi
  got=$(sha256sum "$DIR/$name" | cut -d' ' -f1)
  [ "$got" = "$sum" ] || { echo "photos: $name differs from its pinned bytes" >&2; exit 1; }
  printf '%s\t%s\t%s\n' "$name" "$src" "$sum" >>"$manifest"
done
# The manifest appears only once every photo is in place: its presence means a whole set.
mv "$manifest" "$DIR/MANIFEST.tsv"
echo "photos: $(wc -l <"$DIR/MANIFEST.tsv") photos in $DIR"
