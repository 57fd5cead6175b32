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
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
    fi
}

build_packages=(build-essential cmake ninja-build libbenchmark-dev)
qt5_packages=(qtbase5-dev)
qt6_packages=(qt6-base-dev)
fuzz_packages=(clang libclang-rt-14-dev)

# configure_and_build BUILD_DIR [cmake options...]
configure_and_build() {
    local build_dir=$1
    shift
    cmake -S "$project_dir" -B "$build_dir" -G Ninja "$@"
    cmake --build "$build_dir" --parallel "$jobs"
}
