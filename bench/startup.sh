#!/usr/bin/env bash
# Times the window's start-up, from exec to a shown window, with hyperfine.
#   bench/startup.sh [BUILD_DIR...]     default: build/qt5
# Several build directories are compared in one run.
set -euo pipefail
project_dir=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$project_dir/build/qt5"
shim=$(realpath "$1/tests/support/libquit_at_exec.so")
commands=()
for build in "$@"; do
    commands+=("LD_PRELOAD=$shim $(realpath "$build/app/veltrin") -platform offscreen")
done
hyperfine --warmup 5 --runs 100 "${commands[@]}"
