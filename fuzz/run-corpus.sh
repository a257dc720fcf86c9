#!/bin/sh
# run-corpus.sh BUILD_DIR — run every fuzz target of a fuzz build over its saved corpus
# (fuzz/corpus/<target>/), without fuzzing further. Fails when a saved input crashes.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
count=0
for bin in "$build"/bin/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  corpus="$top/fuzz/corpus/$name"
  if [ ! -d "$corpus" ]; then echo "fuzz: $name has no corpus in fuzz/corpus/$name" >&2; exit 1; fi
  "$bin" -runs=0 "$corpus" 2>"$build/$name.log" || { cat "$build/$name.log" >&2; exit 1; }
  echo "fuzz: $name ran $(ls "$corpus" | wc -l) saved inputs"
  count=$((count + 1))
done
echo "fuzz: $count targets passed"
