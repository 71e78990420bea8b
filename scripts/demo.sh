#!/usr/bin/env bash
# A full firmware update with no hardware: builds a small firmware image, packs it into a
# container, inspects it, and writes it to the emulated keyboard, which switches to its
# bootloader, takes the image and comes back running version 1.0.3.
#
# Usage: scripts/demo.sh BUILD_DIR   (what `make demo` runs)
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR}
flash="$(cd "$build_dir" && pwd)/src/cli/halvane-flash"
if [[ ! -x $flash ]]; then
  echo "demo: $flash not found; build first (make build)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/halvane-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Keep the user's own setting.ini (Debug switches) out of the demo.
export XDG_CONFIG_HOME="$work/config"

if [[ -t 1 ]]; then bold=$'\e[1m' plain=$'\e[0m'; else bold='' plain=''; fi
step() { printf '\n%s==> %s%s\n' "$bold" "$*" "$plain"; }
# Runs halvane-flash with the arguments, showing the command line first.
run() {
  printf '$ halvane-flash %s\n' "$*"
  "$flash" "$@"
}

# The firmware: a few bytes of "code", the identity block that names the model and the version
# (marker DVFWID, entry 1 = model, entry 2 = version, 0 = end), then 4 KiB of filler standing in
# for the rest of the program.
model=HV-K75
version=1.0.3
{
  printf '\x00\x20\x00\x20\x41\x01\x00\x08'
  printf 'DVFWID'
  printf "\\x01\\x$(printf %02x ${#model})%s" "$model"
  printf "\\x02\\x$(printf %02x ${#version})%s" "$version"
  printf '\x00'
  for ((i = 0; i < 256; i++)); do printf 'Halvane demo fw\n'; done
} >"$work/firmware.bin"

cd "$work"

step "A raw firmware image that declares model $model, version $version"
run inspect firmware.bin

step "Pack it into the maker's container format"
run pack --model "$model" --version "$version" firmware.bin "${model}_${version}.dfw"

step "What an update would send from the container"
run inspect "${model}_${version}.dfw"
run inspect --json "${model}_${version}.dfw"

step "The emulated keyboard (firmware 1.0.2)"
run --simulate list

step "Update it; it switches to its bootloader, takes the image and restarts"
# A little latency per report, so the progress bar can be watched.
run --simulate=latency-ms=2 update "${model}_${version}.dfw"

step "Done: the keyboard came back reporting version $version"
