#!/bin/sh
# format-check.sh [FILE...] — the C and C++ sources follow .clang-format: clang-format
# --dry-run -Werror over the files given, or over every tracked source (*.c, *.cpp, *.h; the
# fuzz corpora are data). Fails, naming each file and line, when one would change. Needs
# Debian's clang-format (tools/packages.txt, group build).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
command -v clang-format >/dev/null || { echo "format-check: clang-format is not installed" >&2; exit 2; }
if [ $# -gt 0 ]; then
  clang-format --dry-run -Werror "$@"
else
  cd "$top"
  git ls-files -z '*.c' '*.cpp' '*.h' | grep -zv '^fuzz/corpus/' | xargs -0 clang-format --dry-run -Werror
fi
