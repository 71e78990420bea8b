#!/usr/bin/env bash
# A full firmware update with no hardware: builds a small firmware image, packs it into a
# container, inspects it, and writes it to the emulated keyboard, which switches to its
# bootloader, takes the image and comes back running version 1.0.3; then three keyboards updated
# at once (update --all), beside a fourth of another model that is skipped. Its files stay in
# BUILD_DIR/demo, and it ends with the command that opens the dialog on the emulated keyboard
# with the same file chosen.
#
# Usage: scripts/demo.sh BUILD_DIR   (what `make demo` runs)
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
flash="$build_dir/src/cli/halvane-flash"
updater="$build_dir/src/ui/qt/halvane-updater"
if [[ ! -x $flash ]]; then
  echo "demo: $flash not found; build first (make demo builds it)" >&2
  exit 1
fi

work="$build_dir/demo"
rm -rf "$work"
mkdir -p "$work"
# Keep the user's own setting.ini (Debug switches, last file) out of the demo, and give the
# dialog at the end a settings file of its own. An absolute path: a relative XDG_CONFIG_HOME is
# ignored.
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

step "Three keyboards at once, each told apart by its port, and one of another model"
run --simulate='count=3,latency-ms=2;model=HV-K61' list
run --simulate='count=3,latency-ms=2;model=HV-K61' update --all "${model}_${version}.dfw"

if [[ -x $updater ]]; then
  # The dialog starts with the path of its last chosen file, [DFU] HexPath.
  mkdir -p "$XDG_CONFIG_HOME/halvane-updater"
  printf '[DFU]\nHexPath=%s\n' "$work/${model}_${version}.dfw" \
    >"$XDG_CONFIG_HOME/halvane-updater/setting.ini"
  step "The same update in the dialog, on a new emulated keyboard, with this file chosen"
  printf 'XDG_CONFIG_HOME=%q %q --simulate\n' "$XDG_CONFIG_HOME" "$updater"
fi
