#!/usr/bin/env bash
# Builds the Debian package and the x86_64 Windows zip twice, from two clones
# of HEAD, and fails when a single byte differs, showing what with diffoscope.
#   scripts/check-reproducible.sh
# The second build differs from the first in everything that must not reach
# an artifact: its folder (a longer path, with spaces) and the folder it is
# started from, umask (002 against 022), time zone, clock (400 days ahead,
# through faketime), locale, HOME, the Windows cache folder's path (the static
# Qt itself is shared) and the number of cores (two at most, one on a two-core
# machine). Uncommitted changes are part of neither build.
source "$(dirname "$0")/common.sh"

[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 2; }

# diffoscope's recommended packages are a few hundred tools for formats that
# these artifacts don't have; unzip and xz-utils cover the ones they do.
ensure_packages git faketime
ensure_packages --no-install-recommends diffoscope-minimal unzip xz-utils

work=$(mktemp -d /tmp/veltrin-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
first=$work/first/veltrin
second="$work/second/a longer path/c c/veltrin-copy"
git clone -q --no-hardlinks "$project_dir" "$first"
git clone -q --no-hardlinks "$project_dir" "$second"
echo "Comparing two builds of $(git -C "$first" log -1 --format='%h %s')"

started=$SECONDS
(
    cd /
    umask 022
    export TZ=UTC LC_ALL=C.UTF-8
    "$first/scripts/package.sh"
    "$first/scripts/windows.sh" --arch x86_64
)
first_time=$((SECONDS - started))

# The second build's cache holds its own lock files and toolchain links but
# reaches the static Qt that the first one used (or built) through a link, so
# Qt is not built twice.
mkdir -p "$work/home" "$work/cache"
for qt in "$cache_dir"/qt-*-static-r*; do
    if [ -d "$qt" ]; then
        ln -s "$qt" "$work/cache/${qt##*/}"
    fi
done

started=$SECONDS
(
    cd "$work"
    umask 002
    export TZ=Pacific/Kiritimati LC_ALL=C LANG=C HOME=$work/home VELTRIN_CACHE_DIR=$work/cache
    # man's sandbox forbids the shared memory through which faketime keeps
    # the clocks of a process tree together (package.sh renders the pages).
    export MAN_DISABLE_SECCOMP=1
    # Fewer cores than the first build had (two at most), taken from the ones
    # this process may use; nproc, and so the scripts' parallel jobs, follow.
    cores=$(python3 -c 'import os; c = sorted(os.sched_getaffinity(0)); print(",".join(map(str, c[:max(1, min(2, len(c) - 1))])))')
    taskset -c "$cores" \
        faketime -f +400d bash -c '"$1/scripts/package.sh" && "$1/scripts/windows.sh" --arch x86_64' - "$second"
)
second_time=$((SECONDS - started))

version=$(project_version)
artifacts=(build/package/veltrin_"$version"_"$(dpkg --print-architecture)".deb
           dist/veltrin-"$version"-windows-x86_64.zip)
status=0
for artifact in "${artifacts[@]}"; do
    if cmp -s "$first/$artifact" "$second/$artifact"; then
        echo "identical: $artifact $(sha256sum < "$first/$artifact" | cut -d' ' -f1)"
    else
        echo "DIFFERENT: $artifact" >&2
        diffoscope --text - "$first/$artifact" "$second/$artifact" | head -n 300 >&2 || true
        status=1
    fi
done
echo "builds took ${first_time} s and ${second_time} s"

if [ "$status" != 0 ]; then
    trap - EXIT
    echo "$0: the builds differ; both are kept in $work" >&2
fi
exit "$status"
