#!/bin/sh
# configure-without-gtest.sh SOURCE_DIR GENERATOR — a plain configure where GoogleTest cannot be
# found: it succeeds, says that the tests are left out, and still has the library, the modules,
# their codec objects and the tools to build (no benchmark either: they are off by default).
set -eu
source=$1
generator=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-nogtest.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work" -G "$generator" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; exit 1; }
grep -q "GoogleTest not found: the tests are not built" "$work/log" ||
  { echo "no word about the tests left out" >&2; cat "$work/log" >&2; exit 1; }
targets=$(cmake --build "$work" --target help)
for t in vandaro ide_standard ide_standard_images id_camraw vandaro-cli vandaro-service; do
  echo "$targets" | grep -q "^$t[: ]" || { echo "no target $t" >&2; echo "$targets" >&2; exit 1; }
done
for t in frame_tests standard_start_tests client_start_bench; do
  if echo "$targets" | grep -q "^$t[: ]"; then echo "target $t configured" >&2; exit 1; fi
done
