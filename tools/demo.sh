#!/bin/sh
# demo.sh — set up, build and run the main job against a locally started service: starts the
# reference album service on a free loopback port with a fresh data folder, and publishes an
# album of real photographs to it with the command-line host `vandaro publish` (title, comment,
# e-mail fields, descriptions, a progress display), converting every picture through the
# standard module into a JPEG of the service's album size; prints the album's address.
#
#   tools/demo.sh [--keep] [FOLDER]
#     FOLDER   publish the pictures of this folder (recursively, in name order) instead of the
#              demo's own set: a handful of camera photos laid out from Debian packages by
#              tools/photos.sh and variants made from them by tools/sample-photos.sh (a JPEG
#              with an EXIF orientation other than 1, a PNG with transparency, a HEIC, a TIFF).
#              Where those packages cannot be had (no network, not root), the demo publishes
#              the pictures the repository carries (tools/samples) and says so.
#     --keep   leave the service running so the address can be opened in a browser; Ctrl-C
#              stops it and removes its data folder. Without it the service stops when the
#              album is published, and the last line says so.
#   VANDARO_DEMO_BIN=DIR  use the programs of an existing build (DIR/vandaro and
#              DIR/vandaro-service) instead of building build/demo.
set -eu
keep=0
folder=
for arg in "$@"; do
  case $arg in
    --keep) keep=1 ;;
    -*) echo "usage: tools/demo.sh [--keep] [FOLDER]" >&2; exit 2 ;;
    *) folder=$arg ;;
  esac
done
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "$folder" ]; then
  [ -d "$folder" ] || { echo "demo: $folder is not a folder" >&2; exit 2; }
  folder=$(cd "$folder" && pwd)
fi
cd "$top"

if [ -n "${VANDARO_DEMO_BIN:-}" ]; then
  bin=$VANDARO_DEMO_BIN
else
  "$top/tools/deps.sh" build
  cmake -S "$top" -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDARO_TESTS=OFF -DVANDARO_BENCH=OFF >/dev/null
  # The whole tree (library, modules, tools, service), so that `cmake --install build/demo` works.
  cmake --build build/demo -j "$(nproc 2>/dev/null || echo 2)"
  bin=build/demo/bin
fi

data=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-demo.XXXXXX")
portfile="$data/port"
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$data"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The pictures: the user's folder, or the demo's own set: real camera photos and variants made
# from them when their Debian packages can be had, else the pictures the repository carries.
if [ -z "$folder" ]; then
  folder="$data/pictures"
  mkdir -p "$folder"
  photos="${VANDARO_PHOTOS:-$top/build/photos}"
  if [ -f "$photos/MANIFEST.tsv" ] || sh "$top/tools/photos.sh" "$photos" >/dev/null; then
    for name in p01-dogs p03-creek p06-dune p07-flower p11-raindrops; do
      cp "$photos/$name.jpg" "$folder/"
    done
    # Variants made from the real photos: a JPEG stored turned with an EXIF orientation, a PNG
    # with transparency, a HEIC and a TIFF.
    variants="$top/build/sample-photos"
    if "$top/tools/deps.sh" samples && sh "$top/tools/sample-photos.sh" "$variants" "$photos" >/dev/null; then
      for name in orient-6.jpg transparent.png photo.heic photo.tiff; do
        cp "$variants/$name" "$folder/"
      done
    else
      echo "demo: no variants of the photos (see above); publishing the camera photos alone" >&2
    fi
    cat >"$folder/descript.ion" <<'EOF'
p01-dogs.jpg Two friends on the beach
p03-creek.jpg The creek below the pass
"p06-dune.jpg" Evening on the dune
EOF
  else
    echo "demo: the camera photos cannot be laid out (see above); publishing the repository's own pictures" >&2
    cp "$top"/tools/samples/* "$folder/"
  fi
fi

mkdir "$data/albums"
# The library keeps its plug-in cache in two registry hives; the demo keeps them in its own
# folder so it leaves nothing in the user's or the machine's configuration.
export VANDARO_USER_HIVE="${VANDARO_USER_HIVE:-$data/user.db}"
export VANDARO_MACHINE_HIVE="${VANDARO_MACHINE_HIVE:-$data/machine.db}"
"$bin/vandaro-service" "$data/albums" 0 >"$portfile" &
service_pid=$!
# The service prints the port it listens on as its first line.
i=0
while [ ! -s "$portfile" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
port=$(head -n 1 "$portfile")
[ -n "$port" ] || { echo "demo: the service did not start" >&2; exit 1; }
echo "demo: album service on 127.0.0.1:$port, albums stored in $data/albums"

rc=0
"$bin/vandaro" publish --service 127.0.0.1 --port "$port" --timeout 5 --upload-timeout 120 \
  --title "A weekend by the sea" \
  --comment "Pictures from the camp site and around it." \
  --from-email "me@example.org" --from-name "Me" \
  --to-email "friend@example.org" --to-name "A friend" \
  --subject "Our weekend" --message "Have a look at the album." \
  "$folder" || rc=$?

if [ $keep -eq 1 ] && [ $rc -le 1 ]; then
  echo "demo: the service keeps running; open the address above in a browser, Ctrl-C to stop"
  wait "$service_pid"
elif [ $keep -eq 0 ]; then
  echo "demo: service stopped; run with --keep to browse it"
fi
exit $rc
