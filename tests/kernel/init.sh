#!/bin/sh
# The QEMU guest's /init: loads uhid and hid-generic, runs every scenario against emulated
# keyboards that the kernel sees as real HID devices, and reports on the serial console one
# "KTEST PASS name" or "KTEST FAIL name: why" line per scenario and a final "KTEST RESULT ..."
# line, which scripts/kernel-test.sh looks for. Then powers the machine off.
#
# Firmware files (built on the host, in /fw): HV-K75_1.0.3.dfw, hv-k75-1.0.4.hex,
# hv-k75-1.0.5.bin; each announces the version in its name. bench.hex: the 128 KiB benchmark
# image (1.0.3), for the figure set beside the bare loop (halvane_bench_hidraw).

export PATH=/bin:/usr/local/bin
export HOME=/tmp XDG_CONFIG_HOME=/tmp/config

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The kernel opens the console before /init runs; should the archive have lacked the node
# then, the output would go nowhere.
exec </dev/console >/dev/console 2>&1
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
mkdir -p /tmp/config

failures=0
# A command that does not end within this many seconds counts as a hang.
command_limit=60

pass() { echo "KTEST PASS $1"; }
fail() {
  echo "KTEST FAIL $1: $2"
  failures=$((failures + 1))
  if [ -n "$3" ] && [ -f "$3" ]; then
    sed 's/^/    | /' "$3" | tail -n 40
  fi
}

# shellcheck disable=SC2012 # node names are hidrawN
node_count() { ls /sys/class/hidraw 2>/dev/null | wc -l; }

# Waits until exactly $1 hidraw nodes exist (5 s at most).
wait_nodes() {
  i=0
  while [ "$(node_count)" -ne "$1" ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && return 1
    sleep 0.05
  done
  return 0
}

device_pids=""
# Starts an emulated keyboard with the settings text $1 (and the device program's options
# after it) and waits for its node.
start_device() {
  before=$(node_count)
  settings=$1
  shift
  halvane-uhid-device --settings="$settings" --phys="ktest/$((before + 1))" "$@" \
    >>/tmp/devices.log 2>&1 &
  device_pids="$device_pids $!"
  wait_nodes $((before + 1))
}

# The one hidraw node there is now.
# shellcheck disable=SC2012 # node names are hidrawN
only_node() { echo "/dev/$(ls /sys/class/hidraw | head -n 1)"; }

# Seconds since boot, to the hundredth.
uptime_now() { cut -d' ' -f1 /proc/uptime; }

stop_devices() {
  for pid in $device_pids; do kill "$pid" 2>/dev/null; done
  for pid in $device_pids; do wait "$pid" 2>/dev/null; done
  device_pids=""
  wait_nodes 0
}

# Runs halvane-flash under a time limit; its output goes to /tmp/$1.out, its status to $status.
flash() {
  name=$1
  shift
  timeout "$command_limit" halvane-flash "$@" >"/tmp/$name.out" 2>&1
  status=$?
}

hung() { [ "$status" -ge 124 ]; }

# The version the device reported last, from a log in /tmp/$1.out.
last_version() {
  grep 'Device firmware version:' "/tmp/$1.out" | tail -n 1 | sed 's/.*version: //' | tr -d '\r'
}

# An update of a fresh keyboard (settings $2, device options after $4) with the file $3; it
# must end reporting $4.
update_scenario() {
  name=$1
  settings=$2
  file=$3
  expected=$4
  shift 4
  if ! start_device "$settings" "$@"; then
    fail "$name" "the emulated keyboard did not appear"
    stop_devices
    return
  fi
  flash "$name" update "$file"
  if hung; then
    fail "$name" "halvane-flash did not end within ${command_limit} s" "/tmp/$name.out"
  elif [ "$status" -ne 0 ]; then
    fail "$name" "exit status $status" "/tmp/$name.out"
  elif [ "$(last_version "$name")" != "$expected" ]; then
    fail "$name" "the device reports '$(last_version "$name")', not $expected" "/tmp/$name.out"
  else
    pass "$name"
  fi
  stop_devices
}

echo "KTEST BEGIN"
if ! modprobe -a uhid hid-generic; then
  fail modules "modprobe uhid hid-generic failed"
fi

# ---- list and version of a keyboard running its application ----
if start_device "mode=vendor,version=1.0.2"; then
  flash list list
  if [ "$status" -ne 0 ]; then
    fail list "exit status $status" /tmp/list.out
  elif ! grep -q '^/dev/hidraw[0-9]*  *vendor  *2b71:0475' /tmp/list.out; then
    fail list "no vendor interface 2b71:0475 at a /dev/hidraw node" /tmp/list.out
  else
    pass list
  fi
  flash version version
  if [ "$status" -ne 0 ]; then
    fail version "exit status $status" /tmp/version.out
  elif [ "$(last_version version)" != "1.0.2" ]; then
    fail version "reported '$(last_version version)', not 1.0.2" /tmp/version.out
  else
    pass version
  fi
else
  fail list "the emulated keyboard did not appear"
  fail version "the emulated keyboard did not appear"
fi
stop_devices

# ---- updates through the bootloader: container, HEX and raw files ----
update_scenario update-container "mode=vendor" /fw/HV-K75_1.0.3.dfw 1.0.3
update_scenario update-hex "mode=vendor" /fw/hv-k75-1.0.4.hex 1.0.4
update_scenario update-raw "mode=vendor" /fw/hv-k75-1.0.5.bin 1.0.5

# ---- an update in place over the raw-HID collection (unnumbered reports) ----
update_scenario update-rawhid "mode=rawhid" /fw/hv-k75-1.0.5.bin 1.0.5

# ---- the device is pulled in the middle of the transfer ----
if start_device "mode=vendor,pull-after=20"; then
  flash pulled update /fw/hv-k75-1.0.5.bin
  if hung; then
    fail pulled "halvane-flash did not end within ${command_limit} s" /tmp/pulled.out
  elif [ "$status" -ne 1 ]; then
    fail pulled "exit status $status, expected 1 (failed)" /tmp/pulled.out
  elif grep -q 'Update completed' /tmp/pulled.out; then
    fail pulled "a pulled device was reported as updated" /tmp/pulled.out
  elif ! grep -q 'failed while writing data' /tmp/pulled.out; then
    # Any earlier failure (a bootloader that was never seen, ...) would pass unnoticed.
    fail pulled "the update did not fail in the transfer" /tmp/pulled.out
  else
    pass pulled
  fi
else
  fail pulled "the emulated keyboard did not appear"
fi
stop_devices

# ---- two devices at once: no guessing, --device picks one ----
if start_device "mode=vendor,version=1.0.2" && start_device "mode=bootloader"; then
  flash two-devices version
  boot=$(grep -o '/dev/hidraw[0-9]*  *bootloader' /tmp/two-devices.out | cut -d' ' -f1)
  if [ "$status" -ne 1 ]; then
    fail two-devices "exit status $status, expected 1 (several devices)" /tmp/two-devices.out
  elif ! grep -q 'several Halvane interfaces' /tmp/two-devices.out; then
    fail two-devices "no refusal to guess" /tmp/two-devices.out
  elif [ -z "$boot" ]; then
    fail two-devices "the bootloader is not among the devices offered" /tmp/two-devices.out
  else
    flash two-devices-chosen version --device "$boot"
    if [ "$status" -ne 0 ] || [ "$(last_version two-devices-chosen)" != "1.0.0" ]; then
      fail two-devices "--device $boot: status $status, version '$(last_version two-devices-chosen)'" \
        /tmp/two-devices-chosen.out
    else
      pass two-devices
    fi
  fi
else
  fail two-devices "the emulated keyboards did not appear"
fi
stop_devices

# ---- a composite keyboard: key reports share the vendor collection's node during the update ----
update_scenario composite-keys "mode=vendor" /fw/HV-K75_1.0.3.dfw 1.0.3 --keys-every-ms=5

# ---- a bootloader with two matching interfaces ----
update_scenario two-bootloader-interfaces "mode=vendor" /fw/hv-k75-1.0.5.bin 1.0.5 \
  --bootloader-interfaces=2

# ---- the bootloader comes back at the node number the application had ----
if start_device "mode=vendor"; then
  before=$(only_node)
  dmesg -c >/dev/null
  flash reused-path update /fw/hv-k75-1.0.5.bin
  # The kernel names the node each device got: "hidrawN: USB HID ... [Halvane ... Bootloader]".
  boot=$(dmesg | grep -o 'hidraw[0-9]*: .*Bootloader' | head -n 1 | cut -d: -f1)
  if hung; then
    fail reused-path "halvane-flash did not end within ${command_limit} s" /tmp/reused-path.out
  elif [ "/dev/$boot" != "$before" ]; then
    fail reused-path "the bootloader came at '/dev/$boot', not at $before: nothing reused" \
      /tmp/reused-path.out
  elif [ "$status" -ne 0 ] || [ "$(last_version reused-path)" != "1.0.5" ]; then
    fail reused-path "status $status, version '$(last_version reused-path)'" /tmp/reused-path.out
  else
    pass reused-path
  fi
else
  fail reused-path "the emulated keyboard did not appear"
fi
stop_devices

# ---- udev announces the nodes again during an update: the update goes on ----
# udevadm trigger --action=add (which other packages' install scripts run) writes "add" to each
# node's uevent file; busybox has no udevadm, so the same is done here, every 0.2 s from the
# start to the end of the update (its start-up, the bootloader's arrival, the transfer).
if start_device "mode=vendor"; then
  rm -f /tmp/retrigger.status
  (
    timeout "$command_limit" halvane-flash update /fw/hv-k75-1.0.5.bin >/tmp/retrigger.out 2>&1
    echo $? >/tmp/retrigger.status
  ) &
  flash_job=$!
  triggers=0
  while [ ! -f /tmp/retrigger.status ]; do
    for event in /sys/class/hidraw/*/uevent; do
      [ -f "$event" ] && echo add >"$event" 2>/dev/null
    done
    triggers=$((triggers + 1))
    sleep 0.2
  done
  wait "$flash_job"
  status=$(cat /tmp/retrigger.status)
  if hung; then
    fail retrigger "halvane-flash did not end within ${command_limit} s" /tmp/retrigger.out
  elif [ "$status" -ne 0 ] || [ "$(last_version retrigger)" != "1.0.5" ]; then
    fail retrigger "status $status, version '$(last_version retrigger)' after $triggers triggers" \
      /tmp/retrigger.out
  else
    pass retrigger
  fi
else
  fail retrigger "the emulated keyboard did not appear"
fi
stop_devices

# ---- a node the user may not open: the advice appears, for the list and for the update ----
# Without udevd nothing grants access: devtmpfs makes every node root's alone (0600), so an
# ordinary user is refused, as on a machine without the rule. The update's keyboard is opened
# (its node is made writable by hand); the bootloader that replaces it is not.
# The user for that: busybox's su needs it in /etc/passwd, and asks a root caller for nothing.
mkdir -p /etc
echo 'tester:x:1000:1000::/tmp:/bin/sh' >>/etc/passwd
echo 'tester:x:1000:' >>/etc/group
as_tester() {
  timeout "$command_limit" su -s /bin/sh tester -c "PATH=$PATH $*"
}
if start_device "mode=vendor"; then
  as_tester halvane-flash list >/tmp/no-access.out 2>&1
  list_status=$?
  chmod 666 "$(only_node)"
  as_tester halvane-flash update /fw/hv-k75-1.0.5.bin >/tmp/no-access-update.out 2>&1
  status=$?
  if [ "$list_status" -ne 3 ] || ! grep -q '70-halvane-updater.rules' /tmp/no-access.out; then
    fail no-access "list: status $list_status, expected 3 with the udev advice" /tmp/no-access.out
  elif hung; then
    fail no-access "the update did not end within ${command_limit} s" /tmp/no-access-update.out
  elif [ "$status" -ne 1 ] || ! grep -q 'The bootloader cannot be opened' /tmp/no-access-update.out ||
    ! grep -q '70-halvane-updater.rules' /tmp/no-access-update.out; then
    fail no-access "update: status $status, expected 1 with the advice and the refusal line" \
      /tmp/no-access-update.out
  else
    pass no-access
  fi
else
  fail no-access "the emulated keyboard did not appear"
fi
stop_devices

# ---- a bootloader that is there but never answers: the run ends, with the timeout line ----
if start_device "mode=vendor,mute=bootloader"; then
  flash mute-bootloader update /fw/hv-k75-1.0.5.bin
  if hung; then
    fail mute-bootloader "halvane-flash did not end within ${command_limit} s" \
      /tmp/mute-bootloader.out
  elif [ "$status" -ne 1 ] || ! grep -q 'Switch to bootloader timeout' /tmp/mute-bootloader.out; then
    fail mute-bootloader "status $status, expected 1 with the timeout line" /tmp/mute-bootloader.out
  else
    pass mute-bootloader
  fi
else
  fail mute-bootloader "the emulated keyboard did not appear"
fi
stop_devices

# ---- the udev rule: on a composite keyboard the update node opens as a user, the key node not ----
# udevd runs for this scenario only (the ones before test a machine without it), with the
# package's rule and a stand-in for the seat's ACL (73-ktest-seat.rules: a uaccess-tagged node
# opens to all).
halvane-uhid-device --settings="mode=vendor" --phys="ktest/1" --key-interface \
  >>/tmp/devices.log 2>&1 &
device_pids="$device_pids $!"
if wait_nodes 2; then
  /usr/lib/systemd/systemd-udevd --daemon >/tmp/udevd.log 2>&1
  /usr/bin/udevadm trigger --action=add --subsystem-match=hidraw
  /usr/bin/udevadm settle --timeout=10
  update_node=""
  key_node=""
  for node in /sys/class/hidraw/hidraw*; do
    # The key interface's descriptor opens with Generic Desktop, Keyboard.
    if [ "$(od -An -tx1 -N4 "$node/device/report_descriptor" | tr -d ' ')" = 05010906 ]; then
      key_node=/dev/$(basename "$node")
    else
      update_node=/dev/$(basename "$node")
    fi
  done
  as_tester "exec 3<>$update_node" >/tmp/udev-access.out 2>&1
  update_status=$?
  as_tester "exec 3<>$key_node" >>/tmp/udev-access.out 2>&1
  key_status=$?
  {
    ls -l /dev/hidraw*
    /usr/bin/udevadm info -q property -n "$update_node" | grep -E 'HALVANE|TAGS'
    cat /tmp/udevd.log
  } >>/tmp/udev-access.out 2>&1
  if [ -z "$update_node" ] || [ -z "$key_node" ]; then
    fail udev-access "no update node and key node among the nodes" /tmp/udev-access.out
  elif [ "$update_status" -ne 0 ]; then
    fail udev-access "the update node $update_node does not open as a user" /tmp/udev-access.out
  elif [ "$key_status" -eq 0 ]; then
    fail udev-access "the key node $key_node opens as a user" /tmp/udev-access.out
  else
    pass udev-access
  fi
  /usr/bin/udevadm control --exit
  rm -rf /run/udev
else
  fail udev-access "the emulated keyboard's two nodes did not appear"
fi
stop_devices

# ---- three keyboards updated at once, each through its own bootloader ----
# Each uhid keyboard has its own physical path, which its bootloader carries too: the only port
# a keyboard without a USB device above it can tell. For comparison, the same update of one
# keyboard alone, in this guest, just before.
# Every node's version, one a line, to /tmp/$1.versions.
node_versions() {
  : >"/tmp/$1.versions"
  for node in /sys/class/hidraw/hidraw*; do
    timeout "$command_limit" halvane-flash version --device "/dev/$(basename "$node")" \
      >"/tmp/$1.version.out" 2>&1
    echo "$(basename "$node") $(last_version "$1.version" | tr -d '\n')" >>"/tmp/$1.versions"
  done
}
elapsed_ms() { awk "BEGIN { printf \"%d\", ($2 - $1) * 1000 }"; }
# What --all says of a keyboard that it updates alone because its port is unknown.
alone_note='its port cannot be told'
# Updates the keyboards there are now with --all. Passes when all $2 report 1.0.5 afterwards,
# the output names each of the ports $3, and $4 keyboards (0 or 1) were held back for an
# unknown port.
all_at_once_scenario() {
  name=$1
  count=$2
  ports=$3
  alone=$4
  started=$(uptime_now)
  flash "$name" update --all /fw/hv-k75-1.0.5.bin
  ended=$(uptime_now)
  node_versions "$name"
  cat "/tmp/$name.versions" >>"/tmp/$name.out"
  why=""
  if hung; then
    why="halvane-flash did not end within ${command_limit} s"
  elif [ "$status" -ne 0 ]; then
    why="exit status $status"
  elif [ "$(grep -c ' 1\.0\.5$' "/tmp/$name.versions")" -ne "$count" ]; then
    why="not all $count keyboards report 1.0.5 afterwards"
  elif [ "$(grep -c "$alone_note" "/tmp/$name.out")" -ne "$alone" ]; then
    why="not $alone keyboard(s) updated alone for an unknown port"
  else
    for port in $ports; do
      grep -q "$port" "/tmp/$name.out" || why="no keyboard at $port in the output"
    done
  fi
  if [ -n "$why" ]; then
    fail "$name" "$why" "/tmp/$name.out"
  else
    pass "$name"
    echo "KTEST FIGURE $name: $count keyboards updated with --all in" \
      "$(elapsed_ms "$started" "$ended") ms"
  fi
}
if start_device "mode=vendor"; then
  started=$(uptime_now)
  flash one-keyboard update /fw/hv-k75-1.0.5.bin
  ended=$(uptime_now)
  echo "KTEST FIGURE one keyboard updated alone: status $status, $(elapsed_ms "$started" "$ended") ms"
fi
stop_devices
if start_device "mode=vendor" && start_device "mode=vendor" && start_device "mode=vendor"; then
  all_at_once_scenario all-at-once 3 "ktest/1 ktest/2 ktest/3" 0
else
  fail all-at-once "the emulated keyboards did not appear"
fi
stop_devices
# The same with one keyboard that gives no physical path: its port is unknown, so it is updated
# alone, after the others.
if start_device "mode=vendor" && start_device "mode=vendor" --phys= &&
  start_device "mode=vendor"; then
  all_at_once_scenario all-unknown-port 3 "ktest/1 ktest/3" 1
else
  fail all-unknown-port "the emulated keyboards did not appear"
fi
stop_devices

# ---- a figure, not a test: a 128 KiB update against the bare loop on the same node ----
# Three rounds, the two taking turns, so that one slow moment of the guest shows as an outlier
# instead of as the figure.
# " (N.NNx the bare loop)" for $1 ms, when both figures are there.
ratio() {
  [ -n "$bare_ms" ] && [ "$bare_ms" -gt 0 ] && [ -n "$1" ] &&
    awk "BEGIN { printf \" (%.2fx the bare loop)\", $1 / $bare_ms }"
}
for round in 1 2 3; do
  bare_ms=""
  if start_device "mode=bootloader,minor=0"; then
    timeout "$command_limit" halvane_bench_hidraw "$(only_node)" >/tmp/bare.out 2>&1
    echo "KTEST FIGURE round $round: $(tail -n 1 /tmp/bare.out)"
    bare_ms=$(tail -n 1 /tmp/bare.out | sed -n 's/.*, \([0-9]*\) ms$/\1/p')
  fi
  stop_devices
  if start_device "mode=bootloader,minor=0"; then
    # The bare loop ends with the keyboard's last answer; the update then waits for the keyboard
    # to restart (the emulated one takes 310 ms of its own) and reads its version. Both ends are
    # shown: the first is the same work as the bare loop, start-up, file and queries included.
    started=$(uptime_now)
    { timeout "$command_limit" halvane-flash update /fw/bench.hex 2>&1; echo "KTEST-STATUS $?"; } |
      while IFS= read -r line; do
        case $line in
          *"Update completed"*) echo "KTEST-TRANSFERRED $(uptime_now)" ;;
        esac
        echo "$line"
      done >/tmp/figure.out
    ended=$(uptime_now)
    status=$(sed -n 's/^KTEST-STATUS //p' /tmp/figure.out)
    transferred=$(sed -n 's/^KTEST-TRANSFERRED //p' /tmp/figure.out)
    update_ms=$(awk "BEGIN { printf \"%d\", ($ended - $started) * 1000 }")
    transfer_ms=""
    [ -n "$transferred" ] &&
      transfer_ms=$(awk "BEGIN { printf \"%d\", ($transferred - $started) * 1000 }")
    echo "KTEST FIGURE round $round: halvane-flash update of the same image: status $status," \
      "to its last transaction ${transfer_ms:-?} ms$(ratio "$transfer_ms")," \
      "to the keyboard's return $update_ms ms$(ratio "$update_ms")"
  fi
  stop_devices
done

if [ "$failures" -eq 0 ]; then
  echo "KTEST RESULT PASS"
else
  echo "KTEST RESULT FAIL ($failures)"
  echo "--- device program log ---"
  tail -n 40 /tmp/devices.log
fi
sync
poweroff -f
