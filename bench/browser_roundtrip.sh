#!/usr/bin/env bash
# The browser round trip through Veltrin beside a minimal host that answers at
# once, in Debian's Chromium and Firefox ESR on a private X server with its own
# session bus (tests/own-environment.sh): see bench/browser_roundtrip.mjs.
#   bench/browser_roundtrip.sh [chromium|firefox]...     default: both
# VELTRIN_BENCH_RUNS rounds of each host (default 15). Configures and builds
# its own Release folder, build/bench-qt5, with -DVELTRIN_BENCH=ON; installs
# what the build needs and what tests/browser/run.sh installs.
source "$(dirname "$0")/../scripts/common.sh"
[ $# -gt 0 ] || set -- chromium firefox
ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" "${xcb_packages[@]}"
build=$project_dir/build/bench-qt5
cmake -S "$project_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTRIN_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target veltrin minimal_host >/dev/null
export VELTRIN_MINIMAL_HOST=$build/bench/minimal_host VELTRIN_BENCH_RUNS=${VELTRIN_BENCH_RUNS:-15}
status=0
for browser in "$@"; do
    # As a user's session has it: without the tests' settings for the toolkit.
    "$project_dir/tests/own-environment.sh" --x11 env -u QT_XCB_GL_INTEGRATION -u QT_QPA_PLATFORM \
        bash "$project_dir/tests/browser/run.sh" "$build/app/veltrin" \
        "$build/bench/browser" "$browser" "$project_dir/bench/browser_roundtrip.mjs" || status=1
done
exit "$status"
