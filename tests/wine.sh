#!/usr/bin/env bash
# Runs a Windows program under Wine: ctest's emulator for the Windows build,
# and the one way the scripts start Wine.
#   tests/wine.sh PROGRAM.exe [ARGS...]
# WINEPREFIX names the build's own Wine folder (scripts/windows.sh prepares it
# and gives the run its X server).
set -euo pipefail
: "${WINEPREFIX:?names the Wine folder of the build}"
export WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# Wine passes no QT_* variable on; WINE-prefixed ones arrive without the prefix.
# This one sends Qt's messages, Qt Test's log among them, to stderr.
export WINEQT_FORCE_STDERR_LOGGING=1
# Wine 10 (Debian 13) aborts at start ("free(): invalid pointer") while
# TMPDIR is set; its server keeps its socket under /tmp either way.
unset TMPDIR

# What Wine starts on a program's behalf (the console host of a cmd.exe the
# program ran, the desktop of its first window) inherits the program's output
# and may outlive it; ctest, reading that output through a pipe, would then
# wait for its end until the test's time-out. The output goes through files
# beside the Wine folder instead, passed on as it comes until the program
# itself has ended.
output=$(mktemp "${WINEPREFIX%/}.stdout.XXXXXX")
errors=$(mktemp "${WINEPREFIX%/}.stderr.XXXXXX")
program=
followers=()
finish() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    [ ${#followers[@]} -gt 0 ] && kill "${followers[@]}" 2>/dev/null
    rm -f "$output" "$errors"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# Debian's wrapper picks the 64-bit loader where no 32-bit Wine is installed.
# Standard input stays the caller's (a background command would get /dev/null).
wine "$@" <&0 >"$output" 2>"$errors" &
program=$!
tail -s 0.05 --pid="$program" -c +1 -f "$output" &
followers+=($!)
tail -s 0.05 --pid="$program" -c +1 -f "$errors" >&2 &
followers+=($!)
status=0
wait "$program" || status=$?
program=
# Each tail reads what is left, then ends, seeing the program gone.
wait "${followers[@]}" || true
followers=()
exit "$status"
