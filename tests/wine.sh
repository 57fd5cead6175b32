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
# Debian's wrapper picks the 64-bit loader where no 32-bit Wine is installed.
exec wine "$@"
