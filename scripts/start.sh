#!/usr/bin/env bash
# Installs what the build needs, builds and installs the program, and starts it.
source "$(dirname "$0")/common.sh"

ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" fonts-dejavu-core
build_dir="$project_dir/build/release"
configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELTRIN_BENCH=OFF
as_root cmake --install "$build_dir"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build_dir/CMakeCache.txt")

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window can't open;" \
         "in this terminal use: $prefix/bin/veltrin-cli SITE" >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
    # Only a Wayland session: the toolkit would otherwise look for an X server.
    ensure_packages qtwayland5
    export QT_QPA_PLATFORM=wayland
fi
exec "$prefix/bin/veltrin" "$@"
