#!/bin/sh
# install-test.sh BUILD_DIR HOST_SOURCE_DIR CXX — install the built library into a temporary
# prefix, then build and run the host in HOST_SOURCE_DIR against it, first with CMake's
# find_package(Vandaro), then with pkg-config alone.
set -eu
build=$1
hostsrc=$2
cxx=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/vandaro/Vandaro.h"
libdir=$(dirname "$(find "$prefix" -name 'libvandaro.so.1' | head -n 1)")
test -n "$libdir"

echo "== find_package(Vandaro)"
cmake -S "$hostsrc" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/host"

echo "== pkg-config"
PKG_CONFIG_PATH="$libdir/pkgconfig"
export PKG_CONFIG_PATH
"$cxx" -std=c++20 -o "$work/host-pc" "$hostsrc/host.cpp" $(pkg-config --cflags --libs vandaro)
LD_LIBRARY_PATH="$libdir" "$work/host-pc"
