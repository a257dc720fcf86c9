#!/bin/sh
# install-test.sh BUILD_DIR HOST_SOURCE_DIR CXX [DEFAULT_MODULE] — install the built library
# into a temporary prefix, then build and run the host in HOST_SOURCE_DIR against it, first
# with CMake's find_package(Vandaro), then with pkg-config alone. The registry hives live in
# the temporary folder; DEFAULT_MODULE, when given, is put into each host's plug-in folder
# ("PlugIns" beside the host) for an install that brings no default module of its own.
set -eu
build=$1
hostsrc=$2
cxx=$3
module=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
VANDARO_USER_HIVE="$work/hives/user.db"
VANDARO_MACHINE_HIVE="$work/hives/machine.db"
export VANDARO_USER_HIVE VANDARO_MACHINE_HIVE
plugins() {
  if [ -n "$module" ]; then
    mkdir -p "$1/PlugIns"
    cp "$module" "$1/PlugIns/"
  fi
}

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/vandaro/Vandaro.h"
libdir=$(dirname "$(find "$prefix" -name 'libvandaro.so.2' | head -n 1)")
test -n "$libdir"

echo "== find_package(Vandaro)"
cmake -S "$hostsrc" -B "$work/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" >/dev/null
plugins "$work/cmake"
"$work/cmake/host"

echo "== pkg-config"
PKG_CONFIG_PATH="$libdir/pkgconfig"
export PKG_CONFIG_PATH
"$cxx" -std=c++20 -o "$work/host-pc" "$hostsrc/host.cpp" $(pkg-config --cflags --libs vandaro)
plugins "$work"
LD_LIBRARY_PATH="$libdir" "$work/host-pc"
