#!/bin/sh
# Renders the dialog on an emulated keyboard, drawn by a real X server (Xvfb) so fonts and
# widget style are those of a desktop:
#   docs/screenshot.png            the middle of an update
#   docs/screenshot-completed.png  a completed update: the full bar and the keyboard's new version
#   docs/screenshot-failed.png     the end of an update whose cable was pulled mid-write
#   docs/screenshot-menu.png       the log's context menu
#   scripts/screenshot.sh [build-dir]      (default: build-screenshot)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-screenshot"}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DHALVANE_WITH_QT=ON -DHALVANE_WITH_TESTS=ON
fi
cmake --build "$build" --target halvane_screenshot

# "Firmware：" uses a full-width colon; without a font that has it the label shows a box.
if ! fc-list ':charset=ff1a' | grep -q .; then
  echo "warning: no font with U+FF1A (install fonts-wqy-microhei or fonts-noto-cjk)" >&2
fi

mkdir -p "$root/docs"
for shot in running:screenshot completed:screenshot-completed failed:screenshot-failed \
  menu:screenshot-menu; do
  mode=${shot%%:*}
  out="$root/docs/${shot#*:}.png"
  # 96 DPI and no scaling, so the picture shows the layout at its reference size.
  xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" \
    env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_AUTO_SCREEN_SCALE_FACTOR=0 \
    "$build/tests/ui_qt/halvane_screenshot" "$mode" "$out"
  echo "wrote $out"
done
