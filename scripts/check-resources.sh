#!/usr/bin/env bash
# Checks what can't be linked or shown here: the Windows resource script
# compiles, and the desktop entry and AppStream metadata validate, the
# generated ones as the build writes them, with the project's version.
source "$(dirname "$0")/common.sh"

ensure_packages binutils-mingw-w64-i686 cpp cmake desktop-file-utils appstream
cd "$project_dir/resources"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# configure TEMPLATE OUTPUT: as the build's configure_file does.
configure() {
    cmake -DVERSION="$(project_version)" -DIN="$1" -DOUT="$2" -P "$project_dir/cmake/configure-versioned.cmake"
}

configure "$project_dir/cmake/version.h.in" "$work/version.h"
# Plain cpp does the preprocessing: no MinGW compiler is needed for it.
i686-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-P -I "$work" veltrin.rc -O coff -o "$work/veltrin.res"
echo "windres: veltrin.rc compiles"
desktop-file-validate org.veltrin.PasswordGenerator.desktop
echo "desktop-file-validate: passed"
configure org.veltrin.PasswordGenerator.metainfo.xml.in "$work/org.veltrin.PasswordGenerator.metainfo.xml"
validate_appstream "$work/org.veltrin.PasswordGenerator.metainfo.xml"
