#!/bin/sh
# run.sh SOURCE_DIR WORK_DIR SERVICE CHROMIUM — installs the browser tests' npm packages (the
# versions package-lock.json pins, no browser download) into WORK_DIR once per lock file, then
# runs page_test.mjs. Skips (77) without node, without the registry on a first run, or (in the
# test itself) without Chromium or the photos.
set -eu
src=$1 work=$2 service=$3 chromium=$4
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || { echo "skipped: no node"; exit 77; }
mkdir -p "$work"
if ! cmp -s "$src/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules" ]; then
  cp "$src/package.json" "$src/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts >npm.log 2>&1) ||
    { cat "$work/npm.log"; rm -f "$work/package-lock.json"; echo "skipped: npm ci failed"; exit 77; }
fi
export PUPPETEER_SKIP_DOWNLOAD=1
exec node "$src/page_test.mjs" --service "$service" --chromium "$chromium" \
  --photos "${VANDARO_PHOTOS:-}" --artifacts "$work/artifacts" --modules "$work/node_modules"
