#!/usr/bin/env bash
# Checks the Windows installer as a user meets it, under Wine in a throw-away prefix inside the
# build folder: a silent per-user install, the installed halvane-flash.exe listing the emulated
# keyboard, the uninstaller's registry entry, then a silent uninstall that leaves no folder,
# shortcut or entry behind. The portable zip must hold the same programs.
#
# Usage: scripts/test-windows-package.sh [BUILD_DIR]   (default build-windows;
#        `make package-windows-test`, after `make windows-package`)
# Environment: WINE  the Wine loader (default /usr/lib/wine/wine64)
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build-windows}
build=$(cd "$build" && pwd)
version=$(sed -n 's/^project(halvane-updater VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=halvane-updater-$version-windows-x64
setup=$build/$name-setup.exe
zip_file=$build/$name.zip
[ -f "$setup" ] && [ -f "$zip_file" ] || {
  echo "package-test: no $name packages in $build (run make windows-package)" >&2
  exit 1
}

fail() { echo "package-test: $*" >&2; exit 1; }

. scripts/wine-env.sh
start=$(date +%s)
wine_start package-test "$build/wineprefix-package"

# The zip: the programs at the top of one folder, with no DLL beside them.
listing=$(unzip -Z1 "$zip_file")
grep -qx "$name/halvane-flash.exe" <<<"$listing" || fail "the zip has no $name/halvane-flash.exe"
! grep -qi '\.dll$' <<<"$listing" || fail "the zip carries DLLs: $(grep -i '\.dll$' <<<"$listing")"

# The README speaks of the buttons the dialog has.
readme=$(unzip -p "$zip_file" "$name/README.txt" | tr -d '\r')
grep -q 'Update; Get Version' <<<"$readme" || fail "README.txt does not name the Update button"
! grep -q 'Download' <<<"$readme" || fail "README.txt names a button the dialog does not have"

user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -1)
installed="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Halvane Firmware Updater"
start_menu="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Halvane Firmware Updater"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\HalvaneUpdater'

"$wine" "$setup" /S
"$wineserver" -w 2>/dev/null || true
[ -f "$installed/halvane-flash.exe" ] || fail "nothing installed at $installed"
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller in $installed"
[ -f "$start_menu/Halvane Flash (command line).lnk" ] || fail "no Start-menu entry in $start_menu"
"$wine" reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' | grep -q 'uninstall.exe' ||
  fail "no uninstaller entry under $key"
# One name for the product: the installed programs list shows the window's, with our icon.
"$wine" reg query "$key" /v DisplayName 2>/dev/null | tr -d '\r' |
  grep -q 'REG_SZ *Halvane Firmware Updater$' || fail "the installed programs list has another name"
"$wine" reg query "$key" /v DisplayIcon 2>/dev/null | tr -d '\r' | grep -q 'halvane-.*\.exe' ||
  fail "the installed programs list has no icon"
echo "==> installed: $(cd "$installed" && ls | tr '\n' ' ')"

# The installed tool, run from its own folder as a Start-menu shortcut runs it.
out=$(cd "$installed" && "$wine" ./halvane-flash.exe --simulate list 2>&1 | tr -d '\r')
echo "$out"
grep -Eq '^sim://hv-k75/0/vendor +vendor +2b71:0475' <<<"$out" ||
  fail "the installed halvane-flash.exe did not list the emulated keyboard"

# The uninstaller copies itself elsewhere and goes on from there; wineserver -w waits for it.
"$wine" "$installed/uninstall.exe" /S
"$wineserver" -w 2>/dev/null || true
[ ! -e "$installed" ] || fail "the uninstaller left $installed: $(ls -A "$installed")"
[ ! -e "$start_menu" ] || fail "the uninstaller left the Start-menu folder"
! "$wine" reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left $key"

echo "package-test: install, run and uninstall passed in $(( $(date +%s) - start )) s"
