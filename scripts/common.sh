# Shared by the scripts in this folder: root access and Debian packages.

set -euo pipefail

project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs whichever of the named Debian packages are missing.
# ensure_packages [--no-install-recommends] package...
ensure_packages() {
    local install_options=()
    if [ "${1:-}" = --no-install-recommends ]; then
        install_options+=("$1")
        shift
    fi
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        # Waits for the package lock rather than failing while another install runs.
        as_root apt-get -o DPkg::Lock::Timeout=1200 update -q
        as_root env DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout=1200 install -y -q "${install_options[@]}" "${missing[@]}"
    fi
}

# libpsl and publicsuffix: the public suffix list, for the site name of a page to fill.
build_packages=(build-essential cmake ninja-build libbenchmark-dev libxcb1-dev libxcb-xkb-dev libpsl-dev publicsuffix)
# Qt 5's private headers declare the platform's native interface, the way to
# its X connection.
qt5_packages=(qtbase5-dev qtbase5-private-dev)
qt6_packages=(qt6-base-dev)
fuzz_packages=(clang libclang-rt-14-dev)
# The tests that run on a real X server, with the accessibility bus.
xcb_packages=(xvfb xauth x11-utils xdotool xclip dbus at-spi2-core python3-pyatspi python3-xlib)
# The allocators that the tests run the programs on instead of glibc's.
allocator_packages=(libjemalloc2 libtcmalloc-minimal4 valgrind)

# The version that CMakeLists.txt gives the project.
project_version() {
    sed -n 's/^project(veltrin VERSION \([0-9.]*\).*/\1/p' "$project_dir/CMakeLists.txt"
}

# The release's date, for every time stamp that goes into an artifact: the
# date of the newest entry in the Debian changelog, so that the same source
# gives the same bytes whenever and wherever it is built.
source_date_epoch() {
    local changelog=$project_dir/resources/debian/changelog.in date
    # The trailer line: " -- maintainer  date", two spaces before the date.
    date=$(sed -n 's/^ -- .*  \([^ ].*\)$/\1/p' "$changelog" | head -n 1)
    if [ -z "$date" ]; then
        echo "$changelog: no dated entry" >&2
        return 1
    fi
    LC_ALL=C date -u -d "$date" +%s
}

# Settings that would otherwise reach an artifact's bytes: the date from the
# source, file modes from a fixed umask, and the working folder (compilers
# record paths relative to it) the project folder itself.
prepare_reproducible_build() {
    SOURCE_DATE_EPOCH=$(source_date_epoch)
    export SOURCE_DATE_EPOCH
    umask 022
    cd "$project_dir"
}
# The tests that run on a headless Wayland compositor, plus the toolkit's
# Wayland platform: qtwayland5 or qt6-wayland.
wayland_packages=(sway wtype wl-clipboard dbus)

# configure_and_build BUILD_DIR [cmake options...]
configure_and_build() {
    local build_dir=$1
    shift
    cmake -S "$project_dir" -B "$build_dir" -G Ninja "$@"
    cmake --build "$build_dir" --parallel "$jobs"
}
