#!/usr/bin/env bash
# Runs a Windows program under wine64: ctest's emulator for the Windows build.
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
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
exec "$wine" "$@"
