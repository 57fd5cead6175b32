#!/usr/bin/env bash
# Runs a command of the project on a brand-new Debian: a minimal base system
# from debootstrap, unpacked afresh for every run, with a clone of this
# checkout's HEAD in /root/veltrin and nothing else from this machine.
#   scripts/fresh-machine.sh [--debian 12|13] [--file FILE]... COMMAND [ARGUMENTS...]
#   scripts/fresh-machine.sh scripts/test.sh --sanitize
#   scripts/fresh-machine.sh --debian 13 scripts/test.sh
#   scripts/fresh-machine.sh --debian 13 --file build/package/veltrin_VERSION_amd64.deb \
#       scripts/package-test.sh /root/veltrin_VERSION_amd64.deb
# Debian 12 (bookworm) unless told otherwise. Each --file is copied into the
# new machine's /root, for a command that tests something built here.
# The command runs as root from the clone, with an empty environment but PATH,
# HOME and CI, in namespaces of its own: when it ends, every process it left
# and every mount it made go with it. Only two things are shared: the archive
# this machine installs from (its apt sources and access settings), and the
# static Windows Qt in the cache, so that a Windows build there need not make
# its own.
source "$(dirname "$0")/common.sh"

usage() {
    echo "usage: $0 [--debian 12|13] [--file FILE]... COMMAND [ARGUMENTS...]   (run from the clone's top folder)" >&2
    exit 2
}
debian_release=12
files=()
while [ $# -gt 0 ]; do
    case "$1" in
        --debian)   debian_release=${2:-}; shift 2 || usage ;;
        --debian=*) debian_release=${1#--debian=}; shift ;;
        --file)     [ -f "${2:-}" ] || { echo "$0: no such file: '${2:-}'" >&2; exit 2; }
                    files+=("$(realpath "$2")"); shift 2 ;;
        --file=*)   [ -f "${1#--file=}" ] || { echo "$0: no such file: '${1#--file=}'" >&2; exit 2; }
                    files+=("$(realpath "${1#--file=}")"); shift ;;
        *)          break ;;
    esac
done
case "$debian_release" in
    12) codename=bookworm ;;
    13) codename=trixie ;;
    *)  echo "$0: unknown Debian release '$debian_release' (12 or 13)" >&2; exit 2 ;;
esac
[ $# -gt 0 ] || usage
if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" --debian "$debian_release" "${files[@]/#/--file=}" "$@"
fi
ensure_packages debootstrap git

cache_dir=${VELTRIN_CACHE_DIR:-$HOME/.cache/veltrin}
# Bump when the way the base is made changes.
base_tarball=$cache_dir/debian-$codename-minbase-r1.tar

# The first archive this machine's apt uses for Debian itself.
debian_mirror() {
    local uri
    uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)\/\{0,1\}$/\1/p' \
            /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
    [ -n "$uri" ] || uri=$(sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]*\/debian\)\/\{0,1\}[[:space:]].*/\2/p' \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1)
    echo "${uri:-http://deb.debian.org/debian}"
}

make_base() {
    local staging
    staging=$(mktemp -d /var/tmp/veltrin-base.XXXXXX)
    echo "Making the base system with debootstrap (kept in $base_tarball)"
    if ! debootstrap --variant=minbase "$codename" "$staging" "$(debian_mirror)" > "$staging.log" 2>&1; then
        tail -n 20 "$staging.log" >&2
        rm -rf "$staging" "$staging.log"
        echo "$0: debootstrap failed" >&2
        exit 1
    fi
    mkdir -p "$cache_dir"
    chmod 0755 "$staging"
    tar -C "$staging" --numeric-owner -cf "$base_tarball.partial" .
    mv "$base_tarball.partial" "$base_tarball"
    rm -rf "$staging" "$staging.log"
}

root=$(mktemp -d /var/tmp/veltrin-fresh.XXXXXX)
cleanup() {
    # The namespaces took their mounts with them; only files are left.
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

[ -f "$base_tarball" ] || make_base
tar -C "$root" --numeric-owner -xpf "$base_tarball"
# The root folder's mode comes from mktemp (0700), here or in the tarball
# made by an earlier version: it would keep every user but root, "nobody"
# and apt's "_apt" among them, out of the whole machine.
chmod 0755 "$root"

# What the machine's apt needs to reach its archive, and nothing else of its
# configuration: its sources, naming the new machine's release where they
# name this one's (bookworm-updates becomes trixie-updates).
host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
rm -f "$root/etc/apt/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    if [ -n "$host_codename" ]; then
        sed "s/\b$host_codename\b/$codename/g" "$list" > "$root$list"
    else
        cp "$list" "$root$list"
    fi
done
# A package's own file (appstream's, say) is the new machine's business: a
# copy would stop that package's install at a question about its file.
for conf in /etc/apt/apt.conf.d/*; do
    [ -f "$conf" ] && grep -q '^[[:space:]]*Acquire::' "$conf" && ! dpkg -S "$conf" >/dev/null 2>&1 &&
        cp "$conf" "$root$conf"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"

git clone --quiet --no-hardlinks "$project_dir" "$root/root/veltrin"
for file in "${files[@]}"; do
    cp "$file" "$root/root/"
done
echo "Fresh machine: Debian $debian_release, $(git -C "$root/root/veltrin" log -1 --format='%h %s')"
echo "Running: $*"

qt_cache=
for qt in "$cache_dir"/qt-*-static-r*; do
    [ -f "$qt/veltrin-configure-options" ] && qt_cache=$cache_dir
done

# Inside new mount, PID and IPC namespaces: a /dev, /proc, /sys and /tmp of the
# new machine's own, then the command through chroot with a clean environment.
export root qt_cache
inside() {
    set -euo pipefail
    # Nothing mounted here may reach the machine's own mounts. Inside another
    # fresh machine "/" is no mount point and this fails, but there every
    # mount is private already.
    mount --make-rprivate / 2>/dev/null || true
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mount -t tmpfs -o mode=0755 tmpfs "$root/dev"
    local node
    for node in null zero full random urandom tty; do
        touch "$root/dev/$node"
        mount --bind "/dev/$node" "$root/dev/$node"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
    if [ -n "$qt_cache" ]; then
        mkdir -p "$root/root/.cache/veltrin"
        mount --bind "$qt_cache" "$root/root/.cache/veltrin"
    fi
    # Not exec: this shell stays the namespace's first process, which the
    # kernel treats apart (no default signal actions) and which inherits
    # every orphan; the command then runs as an ordinary process.
    chroot "$root" /usr/bin/env -i \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root ${CI:+CI=$CI} \
        /bin/bash -c 'cd /root/veltrin && exec "$@"' fresh-machine "$@"
}
export -f inside
started=$SECONDS
status=0
unshare --mount --propagation unchanged --pid --ipc --fork bash -c 'inside "$@"' inside "$@" || status=$?
echo "Fresh machine: '$*' ended with status $status after $((SECONDS - started)) s"
exit "$status"
