#!/usr/bin/env bash
# Installs what the build needs, builds the program, installs it into a folder
# of the project's own (build/start) and starts it from there.
#
# Nothing goes into /usr/local or onto PATH, so this copy never shadows the
# Debian package's /usr/bin/veltrin (scripts/package.sh): once the package is
# installed, "veltrin" and "veltrin-cli" are the package's.
source "$(dirname "$0")/common.sh"

ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" fonts-dejavu-core
build_dir="$project_dir/build/release"
prefix="$project_dir/build/start"
configure_and_build release "$build_dir"
rm -rf "$prefix"
cmake --install "$build_dir" --prefix "$prefix"

# Earlier versions of this script installed into /usr/local, which comes
# before /usr on PATH: such a copy would still be what "veltrin" starts.
left=()
while IFS= read -r file; do
    old=/usr/local/${file#"$prefix"/}
    if [ -e "$old" ] && ! dpkg -S "$old" >/dev/null 2>&1; then
        left+=("$old")
    fi
done < <(find "$prefix" -type f)
if [ "${#left[@]}" -gt 0 ]; then
    echo "Note: an earlier scripts/start.sh installed Veltrin into /usr/local; that copy comes first" \
         "on PATH (before the Debian package's) and is no longer updated. To remove it:" >&2
    echo "  sudo rm ${left[*]}" >&2
fi

# Off PATH on purpose, so say where everything is and how to reach it.
echo "Installed into $prefix: veltrin and veltrin-cli in $prefix/bin, their manual pages in $prefix/share/man."
echo "To run them by name and read their pages in this shell:"
echo "  export PATH=\"$prefix/bin:\$PATH\" MANPATH=\"$prefix/share/man:\""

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
