#!/bin/sh
# clean-clone-demo.sh SOURCE_DIR — the README's first command as a new user meets it: a clone of
# the committed tree in a folder with nothing beside it runs tools/demo.sh, which must build,
# publish its album, print the album's address and say on its last line that the service has
# stopped; its build folder must then install (library, module, tools) into a prefix whose
# `vandaro --version` runs. A second run with the programs of that build and no camera photos to
# be had must publish the pictures the repository carries. Exit status 77 (skipped) when
# SOURCE_DIR is not a git checkout.
set -eu
src=$(cd "$1" && pwd)
git -C "$src" rev-parse --verify -q HEAD >/dev/null || { echo "not a git checkout: skipped"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-clone.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/alone" "$work/tmp"
git clone -q "$src" "$work/alone/vandaro"
clone="$work/alone/vandaro"
export TMPDIR="$work/tmp"
unset VANDARO_PHOTOS VANDARO_DEMO_BIN

fail() { echo "clean-clone demo: $*" >&2; cat "$work/demo.log" >&2; exit 1; }

(cd "$work" && "$clone/tools/demo.sh") >"$work/demo.log" 2>&1 || fail "tools/demo.sh failed"
grep -q "http://127.0.0.1:[0-9]*/album/" "$work/demo.log" || fail "no album address printed"
[ "$(tail -n 1 "$work/demo.log")" = "demo: service stopped; run with --keep to browse it" ] ||
  fail "the last line does not say that the service stopped"
grep -q "repository's own pictures" "$work/demo.log" && fail "the camera photos were not used"

cmake --install "$clone/build/demo" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "the demo's build folder does not install"; }
find "$work/prefix" -name 'libvandaro.so.*' | grep -q . || fail "no library installed"
find "$work/prefix" -name IDE_Standard.tpi | grep -q . || fail "no default module installed"
"$work/prefix/bin/vandaro" --version >/dev/null || fail "the installed vandaro does not run"

# No camera photos to be had (their folder cannot be made): the repository's own pictures.
: >"$work/no-photos"
VANDARO_PHOTOS="$work/no-photos" VANDARO_DEMO_BIN="$clone/build/demo/bin" \
  "$clone/tools/demo.sh" >"$work/demo.log" 2>&1 || fail "the demo without photos failed"
grep -q "repository's own pictures" "$work/demo.log" || fail "no word that the own pictures are used"
grep -q "http://127.0.0.1:[0-9]*/album/" "$work/demo.log" || fail "no album address without photos"
echo "clean-clone demo: passed"
