#!/usr/bin/env bash
# Builds the page (make web) and runs the browser tests on it in headless Chromium.
# Usage: run_browser_tests.sh SOURCE_DIR BUILD_DIR [TEST_SCRIPT], browser_test.mjs when not given.
# Exits 77 (skipped) where emscripten, Node.js,
# the font, Chromium or puppeteer-core is missing, naming it; scripts/install-test-deps installs
# them all.
set -euo pipefail
source_dir=$1
build_dir=$2
script=${3:-browser_test.mjs}
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIP: $*"
    exit 77
}
command -v emcmake >/dev/null 2>&1 || skip "no emscripten to build the page (apt-get install emscripten node-acorn)"
command -v node >/dev/null 2>&1 || skip "no Node.js to drive the browser (apt-get install nodejs)"
font=/usr/share/consolefonts/FullCyrSlav-VGA16.psf.gz
[ -f "$font" ] || skip "no $font for the page's font (apt-get install console-setup-linux)"

log=$build_dir/web-build.log
if ! make -C "$source_dir" --no-print-directory web BUILD="$build_dir" >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "FAIL: make web (the whole log: $log)"
    exit 1
fi
cd "$here"
exec node "$script" "$build_dir/web"
