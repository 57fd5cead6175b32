#!/usr/bin/env bash
# Checks what can't be linked or shown here: the Windows resource script
# compiles, and the desktop entry and AppStream metadata validate.
source "$(dirname "$0")/common.sh"

ensure_packages binutils-mingw-w64-i686 cpp desktop-file-utils appstream
cd "$project_dir/resources"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Plain cpp does the preprocessing: no MinGW compiler is needed for it.
i686-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-P veltrin.rc -O coff -o "$out"
echo "windres: veltrin.rc compiles"
desktop-file-validate org.veltrin.PasswordGenerator.desktop
echo "desktop-file-validate: passed"
validate_appstream org.veltrin.PasswordGenerator.metainfo.xml
