#!/usr/bin/env bash
# The README's screenshot of the window: taken from the real program, and
# checked against the size the program opens at. Both run the program the
# same way: on the X server of tests/own-environment.sh --x11, in the Fusion
# style, with DejaVu Sans as the only font.
#   tests/window-screenshot.sh take VELTRIN OUT.png     fills in the fields, shows a password, writes the PNG
#   tests/window-screenshot.sh check VELTRIN PNG        fails unless PNG is as large as the window opens
set -euo pipefail

if [ $# -ne 3 ] || { [ "$1" != take ] && [ "$1" != check ]; }; then
    echo "usage: $0 take|check VELTRIN PNG" >&2
    exit 2
fi
mode=$1 program=$2 png=$3
[ -n "${DISPLAY:-}" ] || { echo "$0: no DISPLAY: run it through tests/own-environment.sh --x11" >&2; exit 2; }

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# One font whatever the machine has installed: fontconfig sees DejaVu's
# folder alone, so every family the toolkit asks for comes out as DejaVu Sans.
fonts=/usr/share/fonts/truetype/dejavu
[ -f "$fonts/DejaVuSans.ttf" ] || { echo "$0: $fonts/DejaVuSans.ttf missing (Debian package fonts-dejavu-core)" >&2; exit 1; }
cat >"$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$fonts</dir>
  <cachedir>$work/fontconfig-cache</cachedir>
  <match target="pattern"><edit name="family" mode="prepend" binding="strong"><string>DejaVu Sans</string></edit></match>
</fontconfig>
EOF
export FONTCONFIG_FILE=$work/fonts.conf

# Ends the script with a message when a tool or the program does not finish.
wait_for() {
    local what=$1 tries
    shift
    for ((tries = 0; tries < 600; tries++)); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || { echo "$0: $program ended while waiting for $what" >&2; exit 1; }
        sleep 0.1
    done
    echo "$0: $what: still not there after 60 s" >&2
    exit 1
}

"$program" -style Fusion &
pid=$!
find_window() {
    # The toolkit also makes a hidden leader window: only the window itself is mapped.
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -n 1)
    [ -n "$window" ]
}
wait_for "the window" find_window

# The size the window opens at, as the X server holds it (no window manager
# here, so no frame).
opening_size() {
    xwininfo -id "$window" | sed -n 's/^ *Width: \([0-9]*\)$/\1/p; s/^ *Height: \([0-9]*\)$/\1/p' | paste -sd x
}
size=$(opening_size)

if [ "$mode" = check ]; then
    [ -f "$png" ] || { echo "$0: $png: no such file" >&2; exit 1; }
    # Width and height: the big-endian numbers at bytes 16 and 20 of a PNG.
    read -r -a header <<<"$(od -An -tu1 -j16 -N8 "$png")"
    png_size=$(( (header[0] << 24) | (header[1] << 16) | (header[2] << 8) | header[3] ))x$(( (header[4] << 24) | (header[5] << 16) | (header[6] << 8) | header[7] ))
    echo "window opens at $size; $png is $png_size"
    if [ "$png_size" != "$size" ]; then
        echo "$0: the screenshot no longer shows the window as it opens: make it anew with scripts/screenshot.sh" >&2
        exit 1
    fi
    exit 0
fi

# Take: a phrase, a site and the shown password, typed as a person would.
xdotool windowfocus --sync "$window"
keys() { xdotool key --delay 30 "$@"; }
type_text() { xdotool type --delay 30 "$1"; }
for _ in 1 2; do
    # Caps Lock on and off again in each phrase field: no warning shows then,
    # even from a build that showed one before the first change.
    keys Caps_Lock Caps_Lock
    type_text "correct horse"
    keys Tab
done
type_text "example.com"
# The password, then the focus on the Generate button, which shows no
# blinking caret.
keys Return Tab Tab
# The pointer away from the window, so that no tool tip shows; then a moment
# for the window to paint (the password stays ten seconds).
xdotool mousemove 1200 1000
sleep 1
[ "$(opening_size)" = "$size" ] || { echo "$0: the window changed its size while being filled in" >&2; exit 1; }
# A PNG of the window's pixels alone, without time stamps or the tool's name.
import -window "$window" -depth 8 -define png:exclude-chunks=date,time -strip "png:$png"
echo "$png: $size"
