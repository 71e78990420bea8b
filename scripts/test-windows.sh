#!/usr/bin/env bash
# Runs every test program of a Windows cross-build under Wine, in one Wine prefix made for this
# run (scripts/wine-env.sh).
#
# Usage: scripts/test-windows.sh [BUILD_DIR]   (default build-windows; `make test-windows`)
# Environment: WINE                  the Wine loader (default /usr/lib/wine/wine64, as Debian's
#                                     wine64 installs it)
#              WINDOWS_TEST_TIMEOUT  seconds one program may run before it counts as hung (300)
# Exit status: 0 when every program passed; 1 otherwise (a failed test, a crash, a hang, no
# programs).
#
# The Win32 dialog's tests show real windows: the script starts a private X server (Xvfb) for
# the run and never uses the caller's display.
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build-windows}
[ -d "$build/tests" ] || { echo "test-windows: no test programs in $build/tests" >&2; exit 1; }
build=$(cd "$build" && pwd)
limit=${WINDOWS_TEST_TIMEOUT:-300}

. scripts/wine-env.sh
start=$(date +%s)
wine_start test-windows "$build/wineprefix" --display
# With no window manager on the X server, Wine waits up to 2 s for one each time a window it
# lets a manager handle goes away; Wine handles the test windows itself.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
"$wineserver" -w 2>/dev/null || true
echo "==> Wine prefix ready in $(( $(date +%s) - start )) s ($("$wine" --version 2>/dev/null || echo wine))"

mapfile -t programs < <(find "$build/tests" -name '*.exe' | sort)
[ ${#programs[@]} -gt 0 ] || { echo "test-windows: no test programs in $build/tests" >&2; exit 1; }

# GoogleTest's closing counts, e.g. "[  PASSED  ] 12 tests." or "[  SKIPPED ] 1 test, listed below:".
count() { sed -n "s/^\[  $1 *\] \([0-9][0-9]*\) tests\{0,1\}[,.].*/\1/p" "$log" | tail -1; }

passed=0 failed=0 skipped=0 broken=()
for program in "${programs[@]}"; do
  name=${program#"$build"/}
  echo "==> $name"
  log=$(mktemp)
  # Run from the build folder, which Wine sees as a path on drive Z:.
  set +e
  (cd "$build" && timeout --kill-after=10 "$limit" "$wine" "$program" --gtest_color=no) 2>&1 |
    tr -d '\r' | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || echo "test-windows: $name still ran after $limit s"
  p=$(count PASSED) f=$(count FAILED) s=$(count SKIPPED)
  passed=$((passed + ${p:-0})) skipped=$((skipped + ${s:-0}))
  if [ "$status" -ne 0 ] || [ -n "$f" ] || [ -z "$p" ]; then
    failed=$((failed + ${f:-1}))
    broken+=("$name")
  fi
  rm -f "$log"
done

echo
[ ${#broken[@]} -eq 0 ] || echo "Failed programs: ${broken[*]}"
echo "windows: $passed passed, $failed failed, $skipped skipped"
[ ${#broken[@]} -eq 0 ]
