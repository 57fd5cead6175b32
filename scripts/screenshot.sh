#!/usr/bin/env bash
# Makes the README's screenshot of the window anew from the real program
# (Qt 5, on a private X server, fixed font and style), into
# resources/screenshots/veltrin-window.png. The test window_screenshot checks
# that the PNG still has the size the window opens at.
source "$(dirname "$0")/common.sh"

ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" "${xcb_packages[@]}" imagemagick
build_dir="$project_dir/build/screenshot"
configure_and_build release "$build_dir"
"$project_dir/tests/own-environment.sh" --x11 "$project_dir/tests/window-screenshot.sh" take \
    "$build_dir/app/veltrin" "$project_dir/resources/screenshots/veltrin-window.png"
