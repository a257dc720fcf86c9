#!/bin/sh
# test.sh — set up, check the sources' format (.clang-format), build and run every test: the
# suite, the same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests
# under ThreadSanitizer, and the fuzz targets over their saved corpora; a plain Release and a
# plain Debug build (library, modules, tests) check that both build without warnings; the demo
# runs from a clean clone with nothing beside it. Every build here treats warnings as errors.
# Installs missing Debian packages (as root).
#   tools/test.sh [--quick]   --quick: the format check and the plain suite only
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc 2>/dev/null || echo 2)

"$top/tools/deps.sh" build fuzz bench samples photos

# Real camera photos for the end-to-end and reference tests, laid out from Debian packages by
# tools/photos.sh (the tests skip their photo cases when the photos cannot be laid out).
export VANDARO_PHOTOS="${VANDARO_PHOTOS:-$top/build/photos}"
sh "$top/tools/photos.sh" "$VANDARO_PHOTOS" >/dev/null || echo "test: no camera photos; their cases are skipped" >&2

configure() {  # configure DIR [cmake args...]
  dir=$1; shift
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDARO_WERROR=ON -DVANDARO_BENCH=ON "$@" >/dev/null
}

passed=0
started=$(date +%s)

# The sources keep the one format of .clang-format (tools/format-check.sh).
"$top/tools/format-check.sh"
stage() {  # stage NAME: a heading with the time spent so far
  echo "== $1 (at $(( $(date +%s) - started )) s)"
}

run_suite() {  # run_suite DIR [ctest args...]
  dir=$1; shift
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "$@" | tee "$dir/ctest.log"
  # ctest's own exit status is lost in the pipe; its summary line says how it went.
  n=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$dir/ctest.log")
  if [ -z "$n" ]; then echo "test: failures in $dir" >&2; exit 1; fi
  passed=$((passed + n))
}

stage "plain build and tests"
configure build/test
run_suite build/test
[ $quick -eq 1 ] && { echo "$passed passed, 0 failed"; exit 0; }

# Building is the check here: the optimiser's warnings differ between the configurations.
stage "Release build"
configure build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
stage "Debug build"
configure build/debug -DCMAKE_BUILD_TYPE=Debug -DVANDARO_BENCH=OFF
cmake --build build/debug -j "$jobs"

# The README's first command as a new user meets it: a clone with nothing beside it runs the demo,
# and the demo's build folder installs.
stage "the demo from a clean clone"
status=0
sh "$top/tests/tools/clean-clone-demo.sh" "$top" || status=$?
[ $status -eq 0 ] || [ $status -eq 77 ] || { echo "test: the demo failed in a clean clone" >&2; exit 1; }

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DVANDARO_SANITIZE=address -DVANDARO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/asan

stage "ThreadSanitizer (threaded tests)"
configure build/tsan -DVANDARO_SANITIZE=thread -DVANDARO_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite build/tsan -L threaded

stage "fuzz targets over their corpora"
CC=clang CXX=clang++ configure build/fuzz -DVANDARO_FUZZ=ON -DVANDARO_TESTS=OFF -DVANDARO_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target fuzz_all
"$top/fuzz/run-corpus.sh" build/fuzz
stage "done"
echo "$passed passed, 0 failed"
