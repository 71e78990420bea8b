#!/usr/bin/env bash
# Updates through the real Linux HID stack: the emulated keyboard is shown to a Debian kernel
# through uhid, and halvane-flash finds and updates it through hidraw, hidapi and the kernel's
# uevents, in a QEMU guest (software emulation: the build machines' own kernel has no uhid).
#
# Installs what it needs when run as root (QEMU, cpio, kmod), downloads Debian 12's current
# kernel and busybox-static into the cache (once), builds halvane-flash and
# halvane-uhid-device, packs an initramfs with them, the hid, uhid and hid-generic modules and
# tests/kernel/init.sh, boots it and reads the scenarios' results from the serial console.
#
# Usage: scripts/kernel-test.sh   (what `make kernel-test` runs)
# Environment: KERNEL_TEST_DIR     work directory (default build-kernel)
#              KERNEL_TEST_TIMEOUT seconds the guest may run before it counts as hung (300)
#              JOBS                parallel build jobs (default: nproc)
# Exit status: 0 when every scenario passed; 1 otherwise (failure, missing result, hang).
set -euo pipefail

cd "$(dirname "$0")/.."
source_dir=$PWD
work=${KERNEL_TEST_DIR:-$source_dir/build-kernel}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cache=$work/cache
build=$work/release
stage=$work/initramfs
serial_log=$work/serial.log
guest_limit=${KERNEL_TEST_TIMEOUT:-300}
jobs=${JOBS:-$(nproc)}

scenarios=(list version update-container update-hex update-raw update-rawhid pulled two-devices
  composite-keys two-bootloader-interfaces reused-path retrigger no-access mute-bootloader udev-access
  all-at-once all-unknown-port)

say() { printf '==> %s\n' "$*"; }
die() {
  printf 'kernel-test: %s\n' "$*" >&2
  exit 1
}

# ---- host tools ----
missing=()
for package in qemu-system-x86 cpio kmod python3; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) != 0 ]]; then
    die "missing Debian packages; install them with: sudo apt-get install --no-install-recommends ${missing[*]}"
  fi
  say "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
export PATH=$PATH:/usr/sbin:/sbin  # depmod

# ---- kernel and busybox, downloaded once ----
mkdir -p "$cache"
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}
package=$(kernel_package)
if [[ -z $package && $(id -u) == 0 ]]; then
  apt-get update -qq
  package=$(kernel_package)
fi
[[ -n $package ]] || die "apt does not know linux-image-amd64 (run apt-get update)"

# The file apt-get download writes for a package, if it is in the cache.
cached_deb() { compgen -G "$cache/${1}_*.deb" | head -n 1 || true; }
fetch() {
  if [[ -z $(cached_deb "$1") ]]; then
    say "Downloading $1" >&2
    local sandbox=()
    # apt's download user cannot write into a root-owned build directory.
    [[ $(id -u) == 0 ]] && sandbox=(-o APT::Sandbox::User=root)
    (cd "$cache" && apt-get "${sandbox[@]}" download -q "$1" >/dev/null) || return 1
  fi
  cached_deb "$1"
}
if ! kernel_deb=$(fetch "$package"); then
  # Stale package lists name a kernel the mirror no longer has.
  [[ $(id -u) == 0 ]] || die "apt-get download $package failed (run apt-get update)"
  apt-get update -qq
  package=$(kernel_package)
  kernel_deb=$(fetch "$package") || die "apt-get download $package failed"
fi
busybox_deb=$(fetch busybox-static) || die "apt-get download busybox-static failed"
# udevd for the scenario of the udev rule; its shared library comes from this machine's systemd.
udev_deb=$(fetch udev) || die "apt-get download udev failed"

kernel_tree=$cache/${package}
if [[ ! -f $kernel_tree/.unpacked ]]; then
  say "Unpacking $(basename "$kernel_deb")"
  rm -rf "$kernel_tree"
  dpkg-deb -x "$kernel_deb" "$kernel_tree"
  touch "$kernel_tree/.unpacked"
fi
kernel_version=$(basename "$(compgen -G "$kernel_tree/lib/modules/*" | head -n 1)")
[[ -n $kernel_version && -f $kernel_tree/boot/vmlinuz-$kernel_version ]] ||
  die "no kernel in $kernel_deb"
depmod -b "$kernel_tree" "$kernel_version"

busybox_tree=$cache/busybox
if [[ ! -x $busybox_tree/bin/busybox ]]; then
  rm -rf "$busybox_tree"
  dpkg-deb -x "$busybox_deb" "$busybox_tree"
fi

udev_tree=$cache/udev
if [[ ! -x $udev_tree/bin/udevadm ]]; then
  rm -rf "$udev_tree"
  dpkg-deb -x "$udev_deb" "$udev_tree"
fi

# ---- the programs ----
say "Building halvane-flash, halvane-uhid-device and the bare loop"
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVANE_WITH_QT=OFF \
  -DHALVANE_WITH_TESTS=OFF -DHALVANE_WITH_BENCH=ON -DHALVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target halvane-flash halvane-uhid-device halvane_bench_hidraw \
  halvane_bench_make_hex halvane-udev-probe >"$work/build.log" ||
  die "the build failed; see $work/build.log"

flash=$build/src/cli/halvane-flash
device=$build/src/uhid/halvane-uhid-device
bare_loop=$build/bench/halvane_bench_hidraw
probe=$build/src/hid/linux/halvane-udev-probe

# ---- the initramfs ----
say "Packing the initramfs"
rm -rf "$stage"
mkdir -p "$stage"/{bin,usr/local/bin,proc,sys,dev,tmp,run,fw}
cp "$busybox_tree/bin/busybox" "$stage/bin/busybox"
for applet in $("$stage/bin/busybox" --list); do
  [[ $applet == busybox ]] || ln -sf busybox "$stage/bin/$applet"
done
install -m 0755 tests/kernel/init.sh "$stage/init"

# uhid and hid-generic with what they depend on, then the module index busybox modprobe reads.
modules=$kernel_tree/lib/modules/$kernel_version
for module in uhid hid-generic; do
  line=$(grep -E "(^|/)${module}\.ko[^:]*:" "$modules/modules.dep") ||
    die "module $module is not in $package"
  for file in ${line/:/}; do
    mkdir -p "$stage/lib/modules/$kernel_version/$(dirname "$file")"
    cp "$modules/$file" "$stage/lib/modules/$kernel_version/$file"
  done
done
cp "$modules"/modules.{order,builtin,builtin.modinfo} "$stage/lib/modules/$kernel_version/" 2>/dev/null || true
depmod -b "$stage" "$kernel_version"

# The programs and every shared library they load, at the paths the loader looks for them.
mkdir -p "$stage/usr/bin" "$stage/usr/lib/systemd" "$stage/usr/lib/udev/rules.d"
cp "$udev_tree/bin/udevadm" "$stage/usr/bin/udevadm"
ln -s /usr/bin/udevadm "$stage/usr/lib/systemd/systemd-udevd"
for program in "$flash" "$device" "$bare_loop" "$probe" "$stage/usr/bin/udevadm"; do
  [[ $program == "$stage"/* ]] || cp "$program" "$stage/usr/local/bin/"
  for library in $(ldd "$program" | grep -o '/[^ ]*'); do
    mkdir -p "$stage$(dirname "$library")"
    cp -L "$library" "$stage$library"
  done
done
# The package's rule, naming the probe where the guest has it. The seat's part (logind turning
# the uaccess tag into an ACL for the user at the seat) is played by a rule that opens a tagged
# node to everyone: the guest has one user besides root.
sed 's|@HALVANE_UDEV_PROBE@|/usr/local/bin/halvane-udev-probe|' \
  packaging/udev/70-halvane-updater.rules.in >"$stage/usr/lib/udev/rules.d/70-halvane-updater.rules"
echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", MODE="0666"' \
  >"$stage/usr/lib/udev/rules.d/73-ktest-seat.rules"

python3 tests/kernel/make_firmware.py "$stage/fw"
"$flash" pack --model HV-K75 --version 1.0.3 "$stage/fw/hv-k75-1.0.3.bin" \
  "$stage/fw/HV-K75_1.0.3.dfw" >/dev/null
"$build/bench/halvane_bench_make_hex" "$stage/fw/bench.hex"

(cd "$stage" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 >"$work/initramfs.gz"

# ---- the guest ----
say "Booting Linux $kernel_version under QEMU (at most ${guest_limit} s)"
started=$SECONDS
set +e
timeout "$guest_limit" qemu-system-x86_64 -accel tcg -nographic -no-reboot -m 512 -nic none \
  -kernel "$kernel_tree/boot/vmlinuz-$kernel_version" -initrd "$work/initramfs.gz" \
  -append 'console=ttyS0 quiet panic=-1 rdinit=/init' </dev/null >"$serial_log" 2>&1
qemu_status=$?
set -e
elapsed=$((SECONDS - started))

# The serial log carries escape codes and CRLF line ends.
results=$(tr -d '\r' <"$serial_log" | grep -a -o 'KTEST [A-Z]\+.*' || true)

failed=0
echo
echo "Kernel HID test (Linux $kernel_version, ${elapsed} s):"
for name in "${scenarios[@]}"; do
  if grep -q "^KTEST PASS $name\$" <<<"$results"; then
    printf '  PASS  %s\n' "$name"
  elif line=$(grep -m1 "^KTEST FAIL $name:" <<<"$results"); then
    printf '  FAIL  %s\n' "${line#KTEST FAIL }"
    failed=1
  else
    printf '  ----  %s: no result\n' "$name"
    failed=1
  fi
done
# Failures outside the scenarios (the modules did not load, ...).
while IFS= read -r line; do
  name=${line#KTEST FAIL }
  name=${name%%:*}
  [[ " ${scenarios[*]} " == *" $name "* ]] || {
    printf '  FAIL  %s\n' "${line#KTEST FAIL }"
    failed=1
  }
done < <(grep '^KTEST FAIL ' <<<"$results" || true)

# Figures, not assertions: how far the whole update is from the bare loop on the same node.
while IFS= read -r line; do
  printf '  figure: %s\n' "${line#KTEST FIGURE }"
done < <(grep '^KTEST FIGURE ' <<<"$results" || true)

if ((qemu_status == 124)); then
  echo "The guest hung: no power-off within ${guest_limit} s."
  failed=1
elif ! grep -q '^KTEST RESULT PASS$' <<<"$results"; then
  failed=1
fi
if ((failed)); then
  # CI keeps no files: the end of the console, where each failure shows its command's output.
  echo "--- end of the serial log ($serial_log) ---"
  tr -d '\r' <"$serial_log" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' | tail -n 80
  exit 1
fi
echo "All scenarios passed."
