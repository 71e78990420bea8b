#!/usr/bin/env bash
# Runs the benchmarks of a build configured with -DCMAKE_BUILD_TYPE=Release
# -DHALVANE_WITH_BENCH=ON and prints one table: each figure beside the floor or peer measured in
# the same run, their ratio and the target.
#
#   bench/run.sh BUILD_DIR
#
# Environment: HALVANE_BENCH_REPETITIONS (whole updates per kind, default 3; the 1 ms rows take
# about 17 s each), HALVANE_BENCH_RUNS (process runs per command, default 21).
set -euo pipefail

build=${1:?usage: bench/run.sh BUILD_DIR}
benchDir="$build/bench"
flash="$build/src/cli/halvane-flash"
repetitions=${HALVANE_BENCH_REPETITIONS:-3}
runs=${HALVANE_BENCH_RUNS:-21}

work=$(mktemp -d "${TMPDIR:-/tmp}/halvane-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

note() { printf '%s\n' "$*" >&2; }
LOAD_BEFORE=$(cut -d' ' -f1 /proc/loadavg)
export LOAD_BEFORE

"$benchDir/halvane_bench_make_hex" "$work/firmware.hex"

note "updates on the emulated keyboard ($repetitions of each kind, interleaved; a few minutes)..."
# The worker's trace texts go to standard output, so the figures go to a file of their own.
if ! "$benchDir/halvane_bench_update" \
    --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$work/update.json" --benchmark_out_format=json \
    >"$work/update.log" 2>&1; then
  note "halvane_bench_update failed:"
  tail -n 20 "$work/update.log" >&2
fi

note "eight emulated keyboards updated at once, against one alone (about 35 s)..."
"$benchDir/halvane_bench_several" "$work/firmware.hex" 8 >"$work/several.txt" \
  2>"$work/several.err" || note "halvane_bench_several failed: $(tail -n 5 "$work/several.err")"

if [[ -x "$flash" ]] && command -v objcopy >/dev/null; then
  note "HEX loading, whole processes ($runs runs each)..."
  "$benchDir/halvane_bench_process" --runs "$runs" \
    --name ours -- "$flash" inspect "$work/firmware.hex" \
    --name peer -- objcopy -I ihex -O binary "$work/firmware.hex" "$work/firmware.bin" \
    >"$work/hex.txt"
fi

if [[ -x "$benchDir/halvane_bench_log" ]]; then
  note "log list, 100 000 lines offscreen..."
  QT_QPA_PLATFORM=offscreen "$benchDir/halvane_bench_log" >"$work/log.txt" 2>"$work/log.err" ||
    note "halvane_bench_log failed: $(tail -n 5 "$work/log.err")"
fi

if [[ -x "$flash" ]]; then
  note "peak memory of an update on the emulated keyboard..."
  "$benchDir/halvane_bench_process" --runs 3 \
    --name ours -- "$flash" --simulate update "$work/firmware.hex" \
    --name floor -- "$flash" --simulate list \
    >"$work/memory.txt"
fi

# The page (make web; its test driver from make test-web) against the command line, on one pace.
web_site=${HALVANE_WEB_SITE:-build-web/site}
if [[ -x "$flash" && -f "$web_site/halvane-updater.wasm" && -d tests/web/node_modules ]]; then
  note "a 128 KiB update on the page in headless chromium and by halvane-flash, 1 ms per report..."
  node bench/web/page_update.mjs "$web_site" "$flash" >"$work/web.txt" 2>"$work/web.err" ||
    note "the page's update failed: $(tail -n 5 "$work/web.err")"
fi

python3 - "$work" <<'PY'
import json
import os
import sys

work = sys.argv[1]


def read_keyed(name):
    """Lines of 'LABEL key=value ...' or 'key=value' from one of the tools."""
    path = os.path.join(work, name)
    result = {}
    if not os.path.exists(path):
        return result
    for line in open(path):
        fields = line.split()
        if not fields:
            continue
        if "=" in fields[0]:
            key, value = fields[0].split("=", 1)
            result[key] = float(value)
        else:
            result[fields[0]] = {k: float(v) for k, v in (f.split("=", 1) for f in fields[1:])}
    return result


def repetitions():
    """Per benchmark, its repetitions."""
    path = os.path.join(work, "update.json")
    runs = {}
    if not os.path.exists(path):
        return {}
    for b in json.load(open(path)).get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        runs.setdefault(b["run_name"].split("/latency_ms")[0], []).append(b)
    return runs


def median(runs, metric):
    values = sorted(b[metric] for b in runs)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


rows = []


def row(number, what, ours, floor, ratio, target, met):
    rows.append((number, what, ours, floor, ratio, target,
                 "" if met is None else ("yes" if met else "NO")))


def skipped(number, what, target, why):
    rows.append((number, what, "skipped", why, "", target, ""))


update = repetitions()

if "pace/update" in update and "pace/floor" in update:
    ours = median(update["pace/update"], "real_time") / 1000
    floor = median(update["pace/floor"], "real_time") / 1000
    r = ours / floor
    row("1", "Update pace: 128 KiB through the bootloader, 1 ms per report (median of %d)"
        % len(update["pace/update"]), "%.2f s" % ours, "%.2f s bare transactions" % floor,
        "%.3f" % r, "<= 1.03", r <= 1.03)
else:
    skipped("1", "Update pace: 128 KiB through the bootloader, 1 ms per report", "<= 1.03",
            "the update benchmark failed")


def per_block(runs):
    # Milliseconds of process CPU per update, as microseconds per block.
    return median(runs, "cpu_time") * 1000 / runs[0]["blocks"]


host_ours, host_floor = update.get("host/update"), update.get("host/floor")
if host_ours and host_floor:
    floor_us = per_block(host_floor)
    r = per_block(host_ours) / floor_us
    row("2", "Host CPU per block, no latency (RunUpgrade via the worker)",
        "%.2f us" % per_block(host_ours), "%.2f us bare transactions" % floor_us,
        "%.1f" % r, "<= 2", r <= 2)
    for key, label in (("host/floor+bare_handoff",
                        "  2a: bare transactions + a mutex/condvar handoff per block"),
                       ("host/floor+link_send",
                        "  2b: bare transactions + a main-window Send per block")):
        if key in update:
            row("", label, "%.2f us" % per_block(update[key]), "%.2f us" % floor_us,
                "%.1f" % (per_block(update[key]) / floor_us), "(shows the limit)", None)
else:
    skipped("2", "Host CPU per block, no latency (RunUpgrade via the worker)", "<= 2",
            "the update benchmark failed")

hex_runs = read_keyed("hex.txt")
if "ours" in hex_runs and "peer" in hex_runs and not hex_runs["ours"]["failures"]:
    ours, peer = hex_runs["ours"]["median_ms"], hex_runs["peer"]["median_ms"]
    r = ours / peer
    row("3", "HEX loading: 'halvane-flash inspect', whole process, median of %d"
        % hex_runs["ours"]["runs"], "%.2f ms" % ours, "%.2f ms objcopy -I ihex -O binary" % peer,
        "%.2f" % r, "<= 0.5", r <= 0.5)
    ours, peer = hex_runs["ours"]["cpu_median_ms"], hex_runs["peer"]["cpu_median_ms"]
    r = ours / peer
    row("3b", "  the same, CPU time (user + system) of the process", "%.2f ms" % ours,
        "%.2f ms objcopy" % peer, "%.2f" % r, "<= 0.5", r <= 0.5)
else:
    skipped("3", "HEX loading: 'halvane-flash inspect', whole process", "<= 0.5",
            "halvane-flash or objcopy missing, or inspect failed")

log = read_keyed("log.txt")
if "log_last_us_per_line" in log:
    r = log["log_last_us_per_line"] / log["log_first_us_per_line"]
    row("4", "Log list: cost per line, lines 99 001-100 000 vs 1-1 000",
        "%.2f us" % log["log_last_us_per_line"], "%.2f us" % log["log_first_us_per_line"],
        "%.1f" % r, "<= 2", r <= 2)
    beyond = log["log_heap_bytes_per_line_beyond_text"]
    row("4b", "Log list: heap per line beyond its text (100 000 lines)", "%.0f B" % beyond,
        "text %.0f B/line" % log["log_text_bytes_per_line"], "", "< 200 B", beyond < 200)
else:
    skipped("4", "Log list: 100 000 lines offscreen", "flat, < 200 B/line",
            "built without Qt" if not os.path.exists(os.path.join(work, "log.err"))
            else "the log benchmark failed")

memory = read_keyed("memory.txt")
if "ours" in memory and "floor" in memory and not memory["ours"]["failures"]:
    ours, floor = memory["ours"]["max_rss_kib"] / 1024, memory["floor"]["max_rss_kib"] / 1024
    row("5", "Peak RSS: 'halvane-flash --simulate update' of 128 KiB", "%.1f MiB" % ours,
        "%.1f MiB '--simulate list'" % floor, "%.2f" % (ours / floor), "<= 16 MiB", ours <= 16)
else:
    skipped("5", "Peak RSS: 'halvane-flash --simulate update' of 128 KiB", "<= 16 MiB",
            "halvane-flash missing or the update failed")

web = read_keyed("web.txt")
if "web_update_ms" in web and "cli_update_ms" in web:
    ours, peer = web["web_update_ms"] / 1000, web["cli_update_ms"] / 1000
    r = ours / peer
    row("6", "Page: 128 KiB at 1 ms per report, Update to the returned version (headless chromium)",
        "%.2f s" % ours, "%.2f s halvane-flash --simulate" % peer, "%.3f" % r, "<= 1.05",
        r <= 1.05)
else:
    skipped("6", "Page: 128 KiB at 1 ms per report, against halvane-flash", "<= 1.05",
            "no build-web/site and tests/web/node_modules (make test-web), or it failed")

several = read_keyed("several.txt")
if "several_s" in several and several.get("several_completed") == several.get("keyboards"):
    ours, peer = several["several_s"], several["one_s"]
    r = ours / peer
    row("7", "%d keyboards at once, 128 KiB each at 1 ms per report, against one alone"
        % several["keyboards"], "%.2f s" % ours, "%.2f s one keyboard" % peer, "%.3f" % r,
        "<= 1.1", r <= 1.1)
    row("7b", "  host CPU time (user + system) for the %d" % several["keyboards"],
        "%.2f s" % several["several_cpu_s"], "%.2f s one keyboard" % several["one_cpu_s"],
        "%.1f" % (several["several_cpu_s"] / max(several["one_cpu_s"], 1e-3)), "(shown)", None)
else:
    skipped("7", "8 keyboards at once against one alone", "<= 1.1",
            "the benchmark failed or not every keyboard completed")

header = ("#", "What was measured", "Ours", "Floor / peer (same run)", "Ratio", "Target", "Met")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
print(line(header))
print("  ".join("-" * w for w in widths))
for r in rows:
    print(line(r))
print()
print("%d processors; load average %s before, %.2f after. Wall-clock rows (1, 3) slow down"
      % (os.cpu_count(), os.environ.get("LOAD_BEFORE", "?"), os.getloadavg()[0]))
print("when other work holds the processors; rows 2, 3b and 4 count CPU time.")
PY
