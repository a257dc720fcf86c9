#!/bin/sh
# format-check-test.sh FORMAT_CHECK CLANG_FORMAT_FILE — tools/format-check.sh fails on a source
# that .clang-format would change, naming the file, and passes one it leaves alone. Exit status
# 77 (skipped) without clang-format.
set -eu
check=$1
style=$2
command -v clang-format >/dev/null || exit 77
work=$(mktemp -d "${TMPDIR:-/tmp}/vandaro-format.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$style" "$work/.clang-format"
printf 'int  Twice( int x ){\n  return x*2; }\n' >"$work/bad.cpp"
printf 'int Twice(int x) { return x * 2; }\n' >"$work/good.cpp"
if sh "$check" "$work/bad.cpp" >"$work/out" 2>&1; then
  echo "the check passed a misformatted file" >&2; exit 1
fi
grep -q "bad.cpp" "$work/out" || { echo "the check did not name the file:" >&2; cat "$work/out" >&2; exit 1; }
sh "$check" "$work/good.cpp" || { echo "the check failed a well-formatted file" >&2; exit 1; }
