#!/usr/bin/env bash
# Runs every fuzz target under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer for
# a bounded time, each on a scratch copy of its seed corpus, so fuzz/corpus/ never changes under
# a run. Fails on any crash, leak, timeout or memory blow-up and prints a table of figures.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 60)
#
# Every directory of fuzz/corpus/ names a target <name>_fuzzer. Environment:
#   FUZZ_BUILD    build directory (default build-fuzz)
#   FUZZ_TARGETS  space-separated subset of the targets
#   FUZZ_KEEP     a directory that receives each target's grown corpus and the crash inputs;
#                 without it both go away with the scratch directory (crash inputs are also
#                 printed as hex), so review them before adding any to fuzz/corpus/
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 [SECONDS_PER_TARGET]" >&2
  exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
corpora="$root/fuzz/corpus"

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for dir in "$corpora"/*/; do
    targets+=("$(basename "$dir")")
  done
fi
for t in "${targets[@]}"; do
  [ -d "$corpora/$t" ] || { echo "no corpus for fuzz target '$t' in $corpora" >&2; exit 2; }
done

for tool in clang++ cmake ninja; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (make fuzz installs it)" >&2; exit 2; }
done

# The libraries get the coverage instrumentation too (fuzzer-no-link); only the fuzzer binaries
# are built, so the tests (and their replay drivers of the same targets) are left out.
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DHALVANE_SANITIZE=address,undefined -DHALVANE_WITH_LIBFUZZER=ON -DHALVANE_WERROR=ON \
  -DHALVANE_WITH_QT=OFF -DHALVANE_WITH_BENCH=OFF -DHALVANE_WITH_TESTS=OFF \
  >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target "${targets[@]/%/_fuzzer}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/halvane-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Field N of libFuzzer's final "DONE" line, e.g. "cov:" -> its number.
done_field() {
  { grep -aE '^#[0-9]+[[:space:]]+DONE' "$1" || true; } | tail -n1 | sed -nE "s/.* $2 ([0-9]+).*/\1/p"
}
stat_field() {
  sed -nE "s/^stat::$2: *([0-9]+).*/\1/p" "$1" | tail -n1 || true
}

failed=()
rows=()
for t in "${targets[@]}"; do
  work="$scratch/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  find "$corpora/$t" -maxdepth 1 -type f -exec cp -t "$work/corpus" {} +
  seeds=$(find "$work/corpus" -type f | wc -l)

  echo "== $t: ${seconds}s from $seeds seed inputs"
  status=0
  nice -n 10 "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
    >"$work/log" 2>&1 || status=$?

  grown=$(find "$work/corpus" -type f | wc -l)
  execs=$(stat_field "$work/log" number_of_executed_units)
  perSecond=$(stat_field "$work/log" average_exec_per_sec)
  cov=$(done_field "$work/log" "cov:")
  ft=$(done_field "$work/log" "ft:")
  rows+=("$(printf '%-16s %12s %9s %8s %8s %7s %7s' "$t" "${execs:-?}" "${perSecond:-?}" \
    "$seeds" "$grown" "${cov:-?}" "${ft:-?}")")

  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    failed+=("$t")
    echo "!! $t failed (exit status $status); the end of its log:" >&2
    tail -n 60 "$work/log" >&2
    for artifact in "$work/artifacts"/*; do
      [ -f "$artifact" ] || continue
      echo "!! input $(basename "$artifact") ($(stat -c %s "$artifact") bytes):" >&2
      od -An -tx1 -v "$artifact" | head -n 40 >&2
    done
  fi
  if [ -n "${FUZZ_KEEP:-}" ]; then
    mkdir -p "$FUZZ_KEEP/$t"
    cp -r "$work/corpus" "$work/artifacts" "$work/log" "$FUZZ_KEEP/$t/"
  fi
done

echo
printf '%-16s %12s %9s %8s %8s %7s %7s\n' target executions exec/s "seeds" "corpus" cov ft
printf '%s\n' "${rows[@]}"

if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
