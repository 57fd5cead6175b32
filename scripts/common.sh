# Shared by the scripts in this folder: the project's folder and facts
# (version, release date), the cache folder, root access, the Debian packages
# each kind of build and test needs, and the steps of a build (configuring,
# reproducible settings, release checks, AppStream validation).

set -euo pipefail

project_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
# What is slow to make and the same for every build, kept between runs: the
# Windows build's static Qt and compiler links, the fresh machine's base system.
# Without HOME, the user's home folder from the password database.
cache_dir=${VELTRIN_CACHE_DIR:-${HOME:-~}/.cache/veltrin}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# apt_get ARGUMENT...: apt-get as root, unattended, waiting for the locks that
# another apt or dpkg holds, up to apt_lock_wait seconds. DPkg::Lock::Timeout
# waits for dpkg's locks but not for the package lists' (apt-get update fails
# at once while another update runs), so a run refused a lock is run again
# until the time is up. A changed configuration file keeps its local version
# without asking.
apt_lock_wait=1200
apt_get() {
    local deadline=$((SECONDS + apt_lock_wait)) errors status
    errors=$(mktemp)
    while :; do
        status=0
        as_root env DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" -o Dpkg::Options::=--force-confdef \
                -o Dpkg::Options::=--force-confold "$@" 2> "$errors" || status=$?
        # The lock's path, whatever the language of the message around it.
        if [ "$status" -eq 0 ] || [ "$SECONDS" -ge "$deadline" ] ||
            ! grep -q -E '^E: .*/lock(-frontend)?([^[:alnum:]_-]|$)' "$errors"; then
            cat "$errors" >&2
            rm -f "$errors"
            return "$status"
        fi
        sleep 2
    done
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
        apt_get update -q
        apt_get install -y -q "${install_options[@]}" "${missing[@]}"
    fi
}

# libpsl and publicsuffix: the public suffix list, for the site name of a page to fill.
build_packages=(build-essential cmake ninja-build libbenchmark-dev libxcb1-dev libxcb-xkb-dev libpsl-dev publicsuffix)
# Qt 5's private headers declare the platform's native interface, the way to
# its X connection.
qt5_packages=(qtbase5-dev qtbase5-private-dev)
qt6_packages=(qt6-base-dev)
fuzz_packages=(clang libclang-rt-dev)
# The tests that run on a real X server, with the accessibility bus.
# The screenshot's check sees DejaVu Sans alone; the fill window's place over
# the browser is checked under a window manager, openbox.
xcb_packages=(xvfb xauth x11-utils xdotool xclip dbus at-spi2-core python3-pyatspi python3-xlib fonts-dejavu-core
              openbox)
# The allocators that the tests run the programs on instead of glibc's.
allocator_packages=(libjemalloc2 libtcmalloc-minimal4 valgrind)
# The shells whose completions the tests load.
completion_packages=(zsh fish)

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

# configure_and_build PRESET BUILD_DIR [cmake options...]: configures
# BUILD_DIR with a configure preset of CMakePresets.json (qt5, qt6, sanitize,
# release, package), the options taking precedence over it, and builds it.
configure_and_build() {
    local preset=$1 build_dir=$2
    shift 2
    cmake -S "$project_dir" --preset "$preset" -B "$build_dir" "$@"
    cmake --build "$build_dir" --parallel "$jobs"
}

# validate_appstream FILE: AppStream metadata validates with this release's
# appstreamcli (package appstream) but for one warning: AppStream 1.0
# (Debian 13) wants a homepage URL, and Veltrin has no public web site to name.
validate_appstream() {
    local report
    report=$(appstreamcli validate --no-net "$1" 2>&1 || true)
    if [ -n "$(grep -E '^[EW]: ' <<<"$report" | grep -v -E '^W: [^ ]*: url-homepage-missing$' || true)" ]; then
        echo "$report" >&2
        echo "appstreamcli: $1 does not validate" >&2
        return 1
    fi
    echo "appstreamcli: ${1##*/} validates ($(appstreamcli --version | head -n 1))"
}

# configure_release BUILD_DIR [CMAKE_OPTION...]: configures BUILD_DIR, emptied first, for the
# release build of this machine's programs (the .deb's): nothing of an earlier
# configuration (a sanitizer, say) survives in its cache. Debian's compiler and
# linker hardening flags, all of them: PIE, full RELRO with BIND_NOW, the stack
# protector and fortified functions. Source paths are recorded relative to the
# project folder by CMake itself, whatever the folder's name: dpkg-buildflags
# leaves its own prefix map out for a folder whose path has a space.
configure_release() {
    local build_dir=$1
    shift
    rm -rf "$build_dir"
    local DEB_BUILD_MAINT_OPTIONS=hardening=+all
    export DEB_BUILD_MAINT_OPTIONS
    cmake -S "$project_dir" --preset package -B "$build_dir" \
        "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" "$@"
}

# check_no_sanitizer BINARY...: fails, naming it, for a program that needs a
# sanitizer's runtime, linked either way; such a build must never be released.
check_no_sanitizer() {
    local binary found status=0
    for binary in "$@"; do
        if [ ! -f "$binary" ]; then
            echo "$binary: no such program" >&2
            status=1
            continue
        fi
        found=$( { LC_ALL=C readelf -d -W "$binary" | sed -n 's/.*(NEEDED).*\[\(lib[a-z]*san\.so[^]]*\)\].*/\1/p'
                   LC_ALL=C nm -D "$binary" 2>/dev/null |
                       sed -n 's/.* \(__\(asan\|ubsan\|tsan\|lsan\|hwasan\|msan\)_[a-z_]*\)$/\1/p' | head -n 1
                   # A runtime linked statically, stripped, still names itself.
                   grep -a -o -E '(Address|UndefinedBehavior|Thread|Leak|Memory)Sanitizer' "$binary" | head -n 1
                 } | tr '\n' ' ' || true)
        if [ -n "$found" ]; then
            echo "$binary: built with a sanitizer (${found% }); a release must not contain it" >&2
            status=1
        fi
    done
    return "$status"
}
