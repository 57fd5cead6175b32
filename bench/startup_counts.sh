#!/usr/bin/env bash
# Counts the start-up of the window and of the fill host as users run them,
# beside a stock window of the same plain Qt widgets (bench/stock_window):
# instructions (callgrind, exact) and peak memory (the most resident memory,
# GNU time), from exec to the first events handled (tests/support's
# quit_at_exec preloaded), on a private X server (Xvfb) and as a client of a
# headless Wayland compositor (sway), each with its own session bus
# (tests/own-environment.sh) and none of the tests' settings that keep the
# graphics driver out: what a user's start loads, this start loads.
#   bench/startup_counts.sh [qt5|qt6]...     default: qt5 qt6
# Configures and builds its own Release folders, build/bench-qt5 and
# build/bench-qt6, with -DVELTRIN_BENCH=ON; installs what it needs with apt.
set -euo pipefail
script=$(realpath "$0")

# The fill host's request, framed as a browser sends it.
write_request() {
    python3 -c 'import struct, sys
json = b"{\"request\":\"fill\",\"origin\":\"https://login.example.co.uk\"}"
sys.stdout.buffer.write(struct.pack("=I", len(json)) + json)' >"$1"
}

# Inside the environment: one line per program, "NAME INSTRUCTIONS PEAK_KB".
measure() {
    local build=$1 work=$2 platform=$3
    # What a user's session has not: the tests' settings that keep the
    # toolkit from loading a graphics driver.
    unset QT_XCB_GL_INTEGRATION __EGL_VENDOR_LIBRARY_DIRS
    local shim=$build/tests/support/libquit_at_exec.so
    local chromium_caller=chrome-extension://$(sed -n 's/^VELTRIN_CHROMIUM_EXTENSION_ID:INTERNAL=//p' "$build/CMakeCache.txt")/
    write_request "$work/request"
    local name program arguments peak peaks count
    for name in stock window host; do
        case "$name" in
            stock)  program=$build/bench/stock_window; arguments=() ;;
            window) program=$build/app/veltrin; arguments=() ;;
            host)   program=$build/app/veltrin; arguments=("$chromium_caller") ;;
        esac
        # A start first, so that every counted one finds the caches a
        # user's start would.
        LD_PRELOAD=$shim "$program" "${arguments[@]}" <"$work/request" >/dev/null 2>&1
        LD_PRELOAD=$shim valgrind --tool=callgrind --callgrind-out-file="$work/$platform-$name.callgrind" \
            "$program" "${arguments[@]}" <"$work/request" >/dev/null 2>"$work/$platform-$name.log"
        count=$(sed -n 's/^totals: //p' "$work/$platform-$name.callgrind")
        peaks=()
        for _ in 1 2 3 4 5; do
            peak=$(LD_PRELOAD=$shim /usr/bin/time -f '%M' "$program" "${arguments[@]}" <"$work/request" 2>&1 >/dev/null | tail -n 1)
            peaks+=("$peak")
        done
        # The median of five.
        peak=$(printf '%s\n' "${peaks[@]}" | sort -n | sed -n 3p)
        echo "$name $count $peak"
    done
}

if [ "${1:-}" = --inside ]; then
    measure "$2" "$3" "$4"
    exit 0
fi

source "$(dirname "$script")/../scripts/common.sh"
[ $# -gt 0 ] || set -- qt5 qt6
for qt in "$@"; do
    case "$qt" in
        qt5) qt6_option=OFF; qt_packages=("${qt5_packages[@]}") ;;
        qt6) qt6_option=ON; qt_packages=("${qt6_packages[@]}") ;;
        *)   echo "usage: $0 [qt5|qt6]..." >&2; exit 2 ;;
    esac
    # GNU time for the peak memory.
    ensure_packages "${build_packages[@]}" "${qt_packages[@]}" "${xcb_packages[@]}" "${wayland_packages[@]}" \
        valgrind time python3
    build=$project_dir/build/bench-$qt
    cmake -S "$project_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRIN_QT6=$qt6_option \
        -DVELTRIN_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target veltrin stock_window quit_at_exec >/dev/null
    work=$build/bench/startup_counts
    mkdir -p "$work"
    # The program brings its own free when it wipes freed memory.
    if nm -D --defined-only "$build/app/veltrin" | grep -qw free; then wiping=on; else wiping=off; fi
    for platform in x11 wayland; do
        "$project_dir/tests/own-environment.sh" "--$platform" "$script" --inside "$build" "$work" "$platform" \
            >"$work/$platform.counts"
        awk -v qt="$qt" -v platform="$platform" -v wiping="$wiping" '
            { name[NR] = $1; instructions[$1] = $2; peak[$1] = $3 }
            END {
                printf "%s %s (freed-memory wiping %s)\n", qt, platform, wiping
                printf "  %-22s %9s %6s %9s %6s\n", "", "instr.", "ratio", "peak", "ratio"
                for (i = 1; i <= NR; i++)
                    printf "  %-22s %7.1f M %6.2f %6.1f MB %6.2f\n",
                        name[i] == "stock" ? "stock same-widgets" : name[i] == "window" ? "veltrin window" : "veltrin fill host",
                        instructions[name[i]] / 1e6, instructions[name[i]] / instructions["stock"],
                        peak[name[i]] / 1024, peak[name[i]] / peak["stock"]
            }' "$work/$platform.counts"
    done
    echo "  profiles: $work/*.callgrind (callgrind_annotate --inclusive=yes FILE)"
done
