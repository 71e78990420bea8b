# Sourced by the scripts that run Windows programs under Wine (test-windows.sh,
# test-windows-package.sh, screenshot-windows.sh): finds Wine, makes a fresh prefix for the run
# and, when the programs show windows, a private X server (Xvfb) so the caller's display is never
# used; both stop when the script exits.
#
#   . scripts/wine-env.sh            (from the checkout's root)
#   wine_start NAME PREFIX [--display]
#
# NAME starts the messages; PREFIX is removed and made again (Wine's first start in a new prefix
# takes some 10 s, later starts about 3 s, so one prefix serves a whole run). Afterwards $wine and
# $wineserver name the loader and the server, and DISPLAY is the private X server's.
# Environment: WINE  the Wine loader (default /usr/lib/wine/wine64, as Debian's wine64 installs it)

wine_xvfb_pid=""
wine_stop() {
  [ -n "${wineserver:-}" ] && "$wineserver" -k 2>/dev/null || true
  [ -z "$wine_xvfb_pid" ] || kill "$wine_xvfb_pid" 2>/dev/null || true
}

wine_start() {
  local name=$1 prefix=$2 display=${3:-}
  wine=${WINE:-/usr/lib/wine/wine64}
  command -v "$wine" >/dev/null || wine=$(command -v wine64 || command -v wine || true)
  [ -n "$wine" ] || { echo "$name: no Wine loader (install wine64)" >&2; exit 1; }
  wineserver=$(dirname "$(command -v "$wine")")/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)

  export WINEPREFIX=$prefix
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko: the programs need neither, and looking for them costs seconds per start.
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  trap wine_stop EXIT

  if [ "$display" = --display ]; then
    # Xvfb picks a free display number and writes it to the descriptor it is given.
    command -v Xvfb >/dev/null || { echo "$name: no Xvfb (install xvfb)" >&2; exit 1; }
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$display_file" \
      >/dev/null 2>&1 &
    wine_xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    [ -s "$display_file" ] || { echo "$name: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(head -1 "$display_file")"
    rm -f "$display_file"
  fi

  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wineserver" -w 2>/dev/null || true
}
