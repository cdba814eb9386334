#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb) with the openbox window
# manager, for the tests of what a window manager decides: placement, activation,
# focus after a modal dialog, popups. Waits for the display and the window manager
# to be ready, never for a fixed time. Exit code 77 (a skipped test) when Xvfb or
# openbox is missing; scripts/setup.sh installs them. VM_WM_SCREEN sets the screen
# (default 1280x1024x24); VM_WM_CONFIG, an openbox configuration file to start it
# with (its defaults otherwise).
set -uo pipefail

for tool in Xvfb openbox xprop xwininfo; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-window-manager: $tool not found (scripts/setup.sh installs it); skipped" >&2
    exit 77
  fi
done

work=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${VM_WM_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
if ! read -r number <"$work/display"; then
  echo "with-window-manager: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

openbox --sm-disable ${VM_WM_CONFIG:+--config-file "$VM_WM_CONFIG"} >"$work/openbox.log" 2>&1 &
wm=$!
# The window manager is ready once it has announced itself on the root window.
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "with-window-manager: openbox ended" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
  sleep 0.05
done

"$@"
