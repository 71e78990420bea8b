#!/usr/bin/env bash
# The page's tests: the core's tests built with em++ under node, then the page end to end in
# headless chromium against the emulated keyboard (tests/web/e2e.mjs), its screenshots kept in
# BUILD/test-artefacts.
#   scripts/test-web.sh BUILD [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-web}
jobs=${2:-$(nproc)}
start=$(date +%s)
./scripts/web.sh "$build" ON "$jobs"
built=$(date +%s)

# Cases that need what a page never has: other programs (zlib's and binutils' tools, the cross
# checks against objcopy and srec_cat), named pipes (emscripten's file system does not tell one
# from a regular file), a 4 GiB file (emscripten's node file system gives sizes in 32
# bits), and GoogleTest's capture of the standard output, which
# redirects descriptor 1 (under emscripten it never returns).
declare -A desktop_only=(
  [firmware_tests]="Crc32.AgreesWithZlibComplement:HexLoad.ReadsPipeLongerThanFirstPiece:RawFile.RefusesWhatCannotBeRead:FileFaultTest.APipeIsRefusedWithoutWaitingForAWriter:Tools/HexCrossCheck.*"
  [engine_test]="UpdateThroughBootloaderTest.FullImageReachesTheKeyboard:*GetVersionTest.LogsWhatTheSelectedDeviceAnswers*:*RunningCrcTest.WrongDeviceCrcEndsOnlyWhenItIsReported*"
)

failed=()
for test in "$build"/node-tests/*.js; do
  case "$test" in *.worker.js) continue ;; esac
  name=$(basename "$test" .js)
  filter="*${desktop_only[$name]:+-${desktop_only[$name]}}"
  # Node 20's fetch would make emscripten's loader take node for a browser.
  if timeout 600 node --no-experimental-fetch "$test" --gtest_brief=1 --gtest_filter="$filter" \
      >"$build/node-tests/$name.log" 2>&1; then
    echo "ok   $name ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$build/node-tests/$name.log"))"
  else
    echo "FAIL $name (log: $build/node-tests/$name.log)"
    tail -30 "$build/node-tests/$name.log"
    failed+=("$name")
  fi
done
node_done=$(date +%s)

# The test driver comes from npm, pinned by its lockfile.
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
node tests/web/e2e.mjs "$build/site" "$build/test-artefacts" || failed+=(e2e)
end=$(date +%s)
echo "build $((built - start)) s, node tests $((node_done - built)) s, browser $((end - node_done)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
