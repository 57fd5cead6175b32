#!/usr/bin/env bash
# Installs what the build needs, builds, and runs the whole test suite.
#   scripts/test.sh             Qt 5
#   scripts/test.sh --qt6       Qt 6
#   scripts/test.sh --sanitize  Qt 5 with AddressSanitizer and UBSan
source "$(dirname "$0")/common.sh"

variant=${1:---qt5}
case "$variant" in
    --qt5)      ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" "${xcb_packages[@]}" \
                                "${wayland_packages[@]}" qtwayland5 ;;
    --qt6)      ensure_packages "${build_packages[@]}" "${qt6_packages[@]}" "${xcb_packages[@]}" \
                                "${wayland_packages[@]}" qt6-wayland ;;
    --sanitize) ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" "${xcb_packages[@]}" \
                                "${wayland_packages[@]}" qtwayland5 ;;
    *)          echo "usage: $0 [--qt5|--qt6|--sanitize]" >&2; exit 2 ;;
esac
ensure_packages "${allocator_packages[@]}" "${completion_packages[@]}"
# The scripts' own tests clone the project.
ensure_packages git

# The preset of the same name, in its own folder (build/qt5, build/qt6, build/sanitize).
preset=${variant#--}
build_dir="$project_dir/build/$preset"
configure_and_build "$preset" "$build_dir"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build_dir"
status=0
ctest --output-on-failure --parallel "$jobs" --output-junit ctest-results.xml || status=$?
# ctest says "Skipped" alone; each such test printed why.
python3 "$project_dir/scripts/skipped-tests.py" ctest-results.xml
exit "$status"
