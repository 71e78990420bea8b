#!/usr/bin/env bash
# Packages a Windows cross-build for download: a portable zip of the stripped programs and a
# README, and a per-user NSIS installer of the same files (packaging/windows/halvane-updater.nsi).
# halvane-updater.exe goes in when the build has it.
#
# Usage: scripts/package-windows.sh [BUILD_DIR]   (default build-windows; `make windows-package`)
# Writes BUILD_DIR/halvane-updater-VERSION-windows-x64.zip and
#        BUILD_DIR/halvane-updater-VERSION-windows-x64-setup.exe
set -euo pipefail

cd "$(dirname "$0")/.."
build=${1:-build-windows}
[ -f "$build/src/cli/halvane-flash.exe" ] || {
  echo "package-windows: no $build/src/cli/halvane-flash.exe (run make windows)" >&2
  exit 1
}
build=$(cd "$build" && pwd)
source_dir=$(pwd)
version=$(sed -n 's/^project(halvane-updater VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package-windows: no version in CMakeLists.txt" >&2; exit 1; }
strip=${STRIP:-x86_64-w64-mingw32-strip}
name=halvane-updater-$version-windows-x64

stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage"
programs=("$build/src/cli/halvane-flash.exe")
dialog=$(find "$build/src" -name halvane-updater.exe -print -quit)
[ -n "$dialog" ] && programs+=("$dialog")
for program in "${programs[@]}"; do
  # The debugging information stays in the build; what users download is the code.
  "$strip" -o "$stage/$(basename "$program")" "$program"
done
# Windows' own editors read CRLF best.
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"

zip_file=$build/$name.zip
rm -f "$zip_file"
(cd "$build/package" && zip -q -X -r "$zip_file" "$name")

setup=$build/$name-setup.exe
size_kb=$(du -sk "$stage" | cut -f1)
defines=(-DVERSION="$version" -DSTAGE_DIR="$stage" -DOUT_FILE="$setup" -DSIZE_KB="$size_kb")
[ -n "$dialog" ] && defines+=(-DWITH_DIALOG)
# Debian's makensis takes "/" and "\" alike in paths.
makensis -V2 -NOCD "${defines[@]}" "$source_dir/packaging/windows/halvane-updater.nsi"

for file in "$stage"/*.exe "$zip_file" "$setup"; do
  printf '%-60s %8d bytes\n' "${file#"$build"/}" "$(stat -c %s "$file")"
done
