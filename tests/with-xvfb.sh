#!/usr/bin/env bash
# Runs a command against a private X server, so tests meet the real xcb
# platform (key bindings, selections, window properties) on any machine.
#   tests/with-xvfb.sh [--a11y] COMMAND [ARGS...]
# --a11y also gives the command a private D-Bus session, on which the AT-SPI
# bus starts on demand, and switches Qt's accessibility bridge on.
set -euo pipefail

a11y=0
if [ "${1:-}" = "--a11y" ]; then
    a11y=1
    shift
fi
[ $# -gt 0 ] || { echo "usage: $0 [--a11y] COMMAND [ARGS...]" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# -displayfd lets the server pick a free display itself: parallel runs never
# race for a number.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display=
read -r -t 20 display <"$work/display" || true
if [ -z "$display" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# The toolkit's own desktop integration would differ from machine to machine.
export XDG_CURRENT_DESKTOP= QT_QPA_PLATFORMTHEME=

if [ "$a11y" = 1 ]; then
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
    dbus-run-session -- "$@"
else
    "$@"
fi
