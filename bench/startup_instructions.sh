#!/usr/bin/env bash
# Counts the instructions the window's start-up takes, from exec to a shown
# window, beside those of a bare Qt window showing one label (callgrind, both
# offscreen, the event loop returning once the start's events are handled),
# and prints the ratio: a count, so the figure holds from run to run.
#   bench/startup_instructions.sh [BUILD_DIR]     default: build/qt5
set -euo pipefail
project_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$project_dir/build/qt5}")
shim=$build/tests/support/libquit_at_exec.so
window=$build/app/veltrin
bare=$build/bench/bare_window
for file in "$shim" "$window" "$bare"; do
    if [ ! -e "$file" ]; then
        echo "startup_instructions.sh: $file is missing: build $build first, with the benchmarks" \
             "(preset qt5, or -DVELTRIN_BENCH=ON)" >&2
        exit 1
    fi
done
if ! command -v valgrind >/dev/null; then
    echo "startup_instructions.sh: valgrind is missing (apt-get install valgrind)" >&2
    exit 1
fi
work=$build/bench/startup_instructions
mkdir -p "$work"

# instructions NAME PROGRAM: the count of one start. A start outside
# valgrind first, so both find fontconfig's caches as a user's start would.
instructions() {
    LD_PRELOAD=$shim "$2" -platform offscreen >/dev/null 2>&1
    LD_PRELOAD=$shim valgrind --tool=callgrind --callgrind-out-file="$work/$1.callgrind" \
        "$2" -platform offscreen 2>"$work/$1.log"
    sed -n 's/^totals: //p' "$work/$1.callgrind"
}

# The program brings its own free when it wipes freed memory.
if nm -D --defined-only "$window" | grep -qw free; then wiping=on; else wiping=off; fi
window_count=$(instructions window "$window")
bare_count=$(instructions bare "$bare")
awk -v window="$window_count" -v bare="$bare_count" -v wiping="$wiping" 'BEGIN {
    printf "bare Qt window  %6.1f M instructions\n", bare / 1e6
    printf "veltrin window  %6.1f M instructions (freed-memory wiping %s)\n", window / 1e6, wiping
    printf "ratio           %6.2f\n", window / bare
}'
echo "Profiles: $work/*.callgrind (callgrind_annotate --inclusive=yes FILE)"
