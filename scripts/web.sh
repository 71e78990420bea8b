#!/usr/bin/env bash
# Builds the page into BUILD/site with Debian's emscripten and prints the site's size, plain and
# compressed (what a host that compresses its responses sends).
#   scripts/web.sh BUILD [WITH_TESTS: ON|OFF] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-web}
with_tests=${2:-OFF}
jobs=${3:-$(nproc)}
# This machine's node may not be Debian's, which is where emscripten's JavaScript modules live.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
start=$(date +%s)
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVANE_WERROR=ON \
  -DHALVANE_WITH_TESTS="$with_tests" >/dev/null
cmake --build "$build" -j "$jobs"
site="$build/site"
plain=$(du -cb "$site"/* "$site"/pictures/* | awk '/total$/ {print $1}')
packed=0
for file in $(find "$site" -type f); do
  packed=$((packed + $(gzip -9c "$file" | wc -c)))
done
wasm=$(stat -c %s "$site/halvane-updater.wasm")
wasm_packed=$(gzip -9c "$site/halvane-updater.wasm" | wc -c)
echo "site: $site, $((plain / 1024)) KiB, $((packed / 1024)) KiB compressed (gzip -9);" \
     "module $((wasm / 1024)) KiB, $((wasm_packed / 1024)) KiB compressed; built in" \
     "$(($(date +%s) - start)) s"
