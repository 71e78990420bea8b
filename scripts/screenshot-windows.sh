#!/usr/bin/env bash
# Renders the Win32 dialog updating an emulated keyboard: docs/screenshot-windows.png in the
# middle of the update, docs/screenshot-windows-completed.png once it completed and the keyboard
# is back, docs/screenshot-windows-failed.png after the cable was pulled mid-write. Drawn by Wine
# on a private X server (Xvfb), in a Wine desktop window so that Wine draws the title bar and
# frame itself.
#   scripts/screenshot-windows.sh [BUILD_DIR]   (default build-windows, from `make windows`)
# Environment: WINE  the Wine loader (default /usr/lib/wine/wine64, as Debian's wine64 installs it)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-windows"}
build=$(cd "$build" && pwd)
cmake --build "$build" --target halvane_screenshot_windows

# "Firmware：" and the About box's "，" are full-width; Wine's own fonts do not have them.
font=$(fc-list -f '%{file}\n' 'WenQuanYi Micro Hei' | head -1)
[ -n "$font" ] || { echo "screenshot-windows: install fonts-wqy-microhei" >&2; exit 1; }

. "$root/scripts/wine-env.sh"
wine_start screenshot-windows "$build/wineprefix-screenshot" --display
# Wine's own fonts (fonts-wine), among them the one that draws the title bar's buttons, where
# every Windows program looks for fonts.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null ||
  echo "screenshot-windows: no Wine fonts in /usr/share/wine/fonts (install fonts-wine)" >&2
# The dialog font (MS Shell Dlg, which Wine maps to Tahoma) takes the characters it lacks from
# WenQuanYi Micro Hei, as Windows links its CJK fonts to the UI fonts.
link="$(basename "$font"),WenQuanYi Micro Hei"
for face in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2"; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$face" /t REG_MULTI_SZ /d "$link" /f >/dev/null 2>&1
done
"$wineserver" -w

mkdir -p "$root/docs"
for shot in running:screenshot-windows completed:screenshot-windows-completed \
  failed:screenshot-windows-failed; do
  mode=${shot%%:*}
  name=${shot#*:}.png
  out=$build/$name
  rm -f "$out"
  (cd "$build" && "$wine" explorer /desktop=shot,720x480 \
    "$build/tests/ui_win32/halvane_screenshot_windows.exe" "$mode" "$name")
  "$wineserver" -w
  [ -s "$out" ] || { echo "screenshot-windows: no picture was written ($mode)" >&2; exit 1; }
  cp "$out" "$root/docs/$name"
  echo "wrote $root/docs/$name"
done
