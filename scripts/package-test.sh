#!/usr/bin/env bash
# Installs the Debian package on this machine with apt-get, runs both programs from /usr/bin,
# checks the udev rule is where udev reads it, purges the package and checks that nothing it
# installed is left. CI runs it on its own machine (a debootstrap root would take longer than
# the rest of CI); a machine where the package is installed already is left alone.
#
# Usage: scripts/package-test.sh PACKAGE.deb   (as root; what `make package-test` runs)
set -euo pipefail

deb=${1:?usage: $0 PACKAGE.deb}
[[ -f $deb ]] || { echo "package-test: $deb not found" >&2; exit 1; }
if [[ $(id -u) != 0 ]]; then
  echo "package-test: installs and removes a package, so it needs root" >&2
  exit 1
fi
deb=$(realpath "$deb")
name=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
if dpkg-query --show --showformat='${db:Status-Status}' "$name" 2>/dev/null | grep -qv '^not-installed$'; then
  echo "package-test: $name is on this machine already; not replacing and purging it" >&2
  exit 1
fi

fail() {
  echo "package-test: FAIL: $*" >&2
  exit 1
}
step() { printf '\n==> %s\n' "$*"; }

# What the package holds that is not on the machine yet (directories such as /usr/bin are):
# exactly that must be gone after the purge.
mapfile -t contents < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$')
new=()
for path in "${contents[@]}"; do
  [[ -e $path || -L $path ]] || new+=("$path")
done

purged=0
cleanup() {
  if ((purged == 0)); then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$name" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

step "apt-get install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"

step "What dpkg says it installed"
mapfile -t installed < <(dpkg --listfiles "$name")
printf '%s\n' "${installed[@]}" | grep -v '^/\.$' | sort >"${TMPDIR:-/tmp}/package-test-installed.$$"
printf '%s\n' "${contents[@]}" | sort | diff -u - "${TMPDIR:-/tmp}/package-test-installed.$$" ||
  fail "dpkg --listfiles differs from the package's contents"
rm -f "${TMPDIR:-/tmp}/package-test-installed.$$"
echo "${#installed[@]} paths, ${#new[@]} of them new on this machine"

step "/usr/bin/halvane-flash --version"
out=$(/usr/bin/halvane-flash --version)
echo "$out"
[[ $out == "halvane-flash $version" ]] || fail "expected 'halvane-flash $version'"

step "/usr/bin/halvane-updater --version"
out=$(/usr/bin/halvane-updater --version)
echo "$out"
[[ $out == "halvane-updater $version" ]] || fail "expected 'halvane-updater $version'"

step "/usr/bin/halvane-flash --simulate list"
out=$(/usr/bin/halvane-flash --simulate list)
echo "$out"
grep -q 'HV-K75' <<<"$out" || fail "the emulated keyboard is not listed"

step "The udev rule where udev reads it"
rule=/usr/lib/udev/rules.d/70-halvane-updater.rules
[[ -f $rule ]] || fail "$rule missing"
grep -q 'TAG+="uaccess"' "$rule" || fail "$rule gives no access"
probe=/usr/lib/udev/halvane-udev-probe
[[ -x $probe ]] || fail "$probe missing"
grep -qF "IMPORT{program}=\"$probe %k\"" "$rule" || fail "$rule does not ask $probe"
# No node of that name: the probe grants nothing and says so by saying nothing.
[[ -z $("$probe" hidraw-none) ]] || fail "$probe granted a node that does not exist"
echo "$rule, $probe"

step "apt-get purge $name"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$name"
purged=1
if dpkg-query --show --showformat='${db:Status-Status}' "$name" 2>/dev/null | grep -qv '^not-installed$'; then
  fail "dpkg still knows $name after the purge"
fi
left=()
for path in "${new[@]}"; do
  [[ -e $path || -L $path ]] && left+=("$path")
done
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
echo "nothing left"

printf '\npackage-test: %s %s installs, runs and purges cleanly\n' "$name" "$version"
