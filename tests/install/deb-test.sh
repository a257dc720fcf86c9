#!/bin/sh
# deb-test.sh BUILD_DIR SONAME — `cpack -G DEB` makes a Debian package of the installed tree: it
# holds the library, the default module with its codec objects and SVG helper beside it and the
# tools, and declares the Debian packages of the libraries they link: every library any of its
# objects needs is
# named once, with a bound (from the libraries' shlibs, by dpkg-shlibdeps) that the installed
# version meets and that carries the installed version's epoch (a bound without it is met by
# every version, whatever it says). Exit status 77 (skipped) without Debian's package tools.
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
for f in ./usr/lib/$soname ./usr/lib/IDE_Standard.tpi ./usr/lib/IDE_Standard-images.so \
         ./usr/lib/IDE_Standard-heif.so ./usr/lib/IDE_Standard-tiff.so \
         ./usr/lib/IDE_Standard-svg.so ./usr/lib/IDE_Standard.svghelper ./usr/include/vandaro/Vandaro.h \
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

# The epoch of a Debian version (0 when it names none).
epoch() { case "$1" in *:*) echo "${1%%:*}" ;; *) echo 0 ;; esac; }

# Each dependency: named once, with a bound the installed package meets, in its epoch.
echo "$depends" | tr ',' '\n' | sed 's/^ *//' >"$work/depends"
while read -r dep; do
  name=${dep%% *}
  [ "$(grep -c "^$name\( \|$\)" "$work/depends")" -eq 1 ] ||
    { echo "package names $name more than once: $depends" >&2; exit 1; }
  case "$dep" in
    *"(>= "*")") bound=${dep#*(>= }; bound=${bound%)} ;;
    *) echo "dependency without a version bound: $dep" >&2; exit 1 ;;
  esac
  installed=$(dpkg-query -W -f '${Version}' "$name" 2>/dev/null | head -n 1)
  [ -n "$installed" ] || { echo "$name is not installed" >&2; exit 1; }
  dpkg --compare-versions "$installed" ge "$bound" ||
    { echo "$dep: the installed $installed does not meet it" >&2; exit 1; }
  [ "$(epoch "$bound")" = "$(epoch "$installed")" ] ||
    { echo "$dep: void bound, the installed $name is $installed (epoch $(epoch "$installed"))" >&2; exit 1; }
done <"$work/depends"

# Every object of the package is covered: each library any of them needs (outside the package)
# belongs to a package the dependencies name.
mkdir "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
find "$work/tree" -type f | while read -r f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | while read -r needed; do
    [ -n "$(find "$work/tree" -name "$needed")" ] && continue
    path=$(ldconfig -p | awk -v n="$needed" '$1 == n && $NF ~ /^\// {print $NF; exit}')
    [ -n "$path" ] || continue
    owner=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null || dpkg-query -S "$path" 2>/dev/null || true)
    owner=${owner%%:*}
    [ -n "$owner" ] || continue
    grep -q "^$owner[ (]" "$work/depends" ||
      { echo "${f#$work/tree}: needs $needed of $owner, which the package does not name" >&2; exit 1; }
  done
done
echo "every bound checked against the installed versions"
