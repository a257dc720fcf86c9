#!/bin/sh
# deb-test.sh BUILD_DIR SONAME — `cpack -G DEB` makes a Debian package of the installed tree: it holds
# the library, the default module and its SVG helper beside it and the tools, and declares the Debian packages of
# the libraries they link. Exit status 77 (skipped) without Debian's package tools.
set -eu
build=$(cd "$1" && pwd)
soname=$2
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || exit 77
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for f in ./usr/lib/$soname ./usr/lib/IDE_Standard.tpi ./usr/lib/IDE_Standard.svghelper ./usr/include/vandaro/Vandaro.h \
         ./usr/lib/pkgconfig/vandaro.pc ./usr/lib/cmake/Vandaro/VandaroConfig.cmake; do
  grep -qx "$f" "$work/files" || { echo "package lacks $f" >&2; cat "$work/files" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in libsqlite3-0 libheif1 libjpeg62-turbo libpng16-16 libtiff6 libwebp7 libwebpdemux2 libgif7 \
         liblcms2-2 librsvg2-2 libcairo2; do
  case "$depends" in
    *"$p "*|*"$p,"*|*"$p") ;;
    *) echo "package does not depend on $p" >&2; exit 1 ;;
  esac
done
