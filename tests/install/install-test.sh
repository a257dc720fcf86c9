#!/bin/sh
# install-test.sh BUILD_DIR HOST_SOURCE_DIR CXX SONAME — install the built tree into a temporary
# prefix, move the prefix elsewhere, then build the host in HOST_SOURCE_DIR against it (first
# with CMake's find_package(Vandaro), then with pkg-config alone) and run it and the installed
# tools against that prefix alone: the loader's record of every file opened must show the
# library and the default module taken from the prefix and nothing from the build or source
# tree. Where a private mount namespace can be made, the build tree is also covered by an empty
# folder while they run. The registry hives live in the temporary folder.
set -eu
build=$(cd "$1" && pwd)
hostsrc=$2
cxx=$3
soname=$4  # the library's file name as hosts load it (libvandaro.so.N)
source=$(cd "$hostsrc/../../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
VANDARO_USER_HIVE="$work/hives/user.db"
VANDARO_MACHINE_HIVE="$work/hives/machine.db"
export VANDARO_USER_HIVE VANDARO_MACHINE_HIVE
unset LD_LIBRARY_PATH

cmake --install "$build" --prefix "$work/staged" >/dev/null
# The installed tree names no path of its own: moved, it still works.
mv "$work/staged" "$work/prefix"
prefix="$work/prefix"
test -f "$prefix/include/vandaro/Vandaro.h"
libdir=$(dirname "$(find "$prefix" -name "$soname" | head -n 1)")
test -n "$libdir"
test -f "$libdir/IDE_Standard.tpi" || { echo "no default module beside the library" >&2; exit 1; }
for object in IDE_Standard-images.so IDE_Standard-heif.so IDE_Standard-tiff.so IDE_Standard-svg.so; do
  test -f "$libdir/$object" || { echo "no codec object $object beside the default module" >&2; exit 1; }
done
test -x "$libdir/IDE_Standard.svghelper" || { echo "no SVG helper beside the default module" >&2; exit 1; }

hide=0
if unshare -m sh -c "mount -t tmpfs tmpfs '$build'" 2>/dev/null; then hide=1; fi

# run_alone NAME PROGRAM [ARGS...]: runs the program with the loader recording every file it
# opens, the build tree hidden when possible; fails when anything came from the build or
# source tree. Answers the program's exit status in $status.
run_alone() {
  name=$1; shift
  log="$work/ld-$name"
  set +e
  if [ $hide -eq 1 ]; then
    LD_DEBUG=files LD_DEBUG_OUTPUT="$log" unshare -m sh -c \
      'mount -t tmpfs tmpfs "$0" && exec "$@"' "$build" "$@"
  else
    LD_DEBUG=files LD_DEBUG_OUTPUT="$log" "$@"
  fi
  status=$?
  set -e
  # Every object the loader started, with its full path (linked and loaded ones alike).
  cat "$log".* | sed -n 's/.*calling init: \(.*\)$/\1/p' >"$log"
  rm -f "$log".*
  while read -r f; do
    case "$f" in
      "$build"/*|"$source"/*) echo "$name: loaded $f from the build tree" >&2; exit 1 ;;
    esac
  done <"$log"
}

# check_host NAME PROGRAM: the client started, and the library and module came from the prefix.
check_host() {
  run_alone "$1" "$2"
  [ "$status" -eq 0 ] || { echo "$1: exit status $status" >&2; exit 1; }
  for f in "$libdir/$soname" "$libdir/IDE_Standard.tpi"; do
    grep -qx "$f" "$work/ld-$1" || { echo "$1: did not load $f" >&2; cat "$work/ld-$1" >&2; exit 1; }
  done
}

echo "== find_package(Vandaro)"
cmake -S "$hostsrc" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
check_host cmake-host "$work/cmake/host"

echo "== pkg-config"
PKG_CONFIG_PATH="$libdir/pkgconfig"
export PKG_CONFIG_PATH
"$cxx" -std=c++20 -o "$work/host-pc" "$hostsrc/host.cpp" $(pkg-config --cflags --libs vandaro) \
  -Wl,-rpath,"$libdir"
check_host pkg-config-host "$work/host-pc"

echo "== the installed program on the installed library"
# It links the shared library, found beside it by its relative run path: no copy of its own.
ldd "$prefix/bin/vandaro" >"$work/ldd"
linked=$(awk -v n="$soname" '$1 == n && $2 == "=>" {print $3}' "$work/ldd")
[ -n "$linked" ] && [ "$(readlink -f "$linked")" = "$(readlink -f "$libdir/$soname")" ] ||
  { echo "vandaro does not run on $libdir/$soname:" >&2; cat "$work/ldd" >&2; exit 1; }
run_alone vandaro-plugins "$prefix/bin/vandaro" plugins >/dev/null 2>&1
[ "$status" -eq 0 ] || { echo "vandaro plugins: exit status $status" >&2; exit 1; }
while read -r f; do readlink -f "$f"; done <"$work/ld-vandaro-plugins" | grep -qx "$(readlink -f "$libdir/$soname")" ||
  { echo "vandaro plugins did not load $libdir/$soname" >&2; cat "$work/ld-vandaro-plugins" >&2; exit 1; }

# A picture read through the installed module and its codec object beside it.
run_alone vandaro-check "$prefix/bin/vandaro" check "$source/tools/samples/meadow.png" >"$work/check" 2>&1
[ "$status" -eq 0 ] || { echo "vandaro check: exit status $status" >&2; cat "$work/check" >&2; exit 1; }
while read -r f; do readlink -f "$f"; done <"$work/ld-vandaro-check" | grep -qx "$(readlink -f "$libdir/IDE_Standard-images.so")" ||
  { echo "vandaro check did not load $libdir/IDE_Standard-images.so" >&2; cat "$work/ld-vandaro-check" >&2; exit 1; }

echo "== installed tools"
for tool in "$prefix"/bin/vandaro; do
  [ -x "$tool" ] || continue
  # Without arguments a tool only explains its usage; it must have found its library.
  run_alone "$(basename "$tool")" "$tool" >/dev/null 2>&1
  [ "$status" -le 2 ] || { echo "$tool: exit status $status" >&2; exit 1; }
done
