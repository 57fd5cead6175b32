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
# its own. The cache is seen through an overlay: the machine may write there,
# but what it writes goes with it, and the cache itself stays as it was.
#
# Each run keeps its root in a folder of its own under /var/tmp/veltrin-fresh
# (VELTRIN_FRESH_DIR), locked for as long as anything of the run lives; a run
# removes what earlier runs killed outright left there. A signal ends the
# command, and every process in its namespaces, before its root is removed.
source "$(dirname "$0")/common.sh"

usage_text="usage: $0 [--debian 12|13] [--file FILE]... COMMAND [ARGUMENTS...]   (run from the clone's top folder)
Runs COMMAND as root in a brand-new Debian 12 (the default) or 13, a clone of
this checkout's last commit in /root/veltrin, each FILE copied into /root."
usage() {
    echo "$usage_text" >&2
    exit 2
}
debian_release=12
files=()
while [ $# -gt 0 ]; do
    case "$1" in
        -h|--help)  echo "$usage_text"; exit 0 ;;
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
ensure_packages git
# The new machine's mounts are kept from this one's by making them private,
# which needs "/" to be a mount point (as a fresh machine's own "/" is).
if ! mountpoint -q /; then
    echo "$0: / is not a mount point here (a plain chroot?), so the new machine's mounts could not be kept from this one's" >&2
    exit 1
fi

runs_dir=${VELTRIN_FRESH_DIR:-/var/tmp/veltrin-fresh}
# Bump when the way the base is made changes.
base_tarball=$cache_dir/debian-$codename-minbase-r1.tar

mkdir -p "$runs_dir" "$cache_dir"
runs_dir=$(realpath -e "$runs_dir")

# True when PATH, taken as it is, names no symbolic link anywhere along it:
# what is written or mounted there stays where it says.
no_link() {
    [ "$(realpath -m -- "$1")" = "$1" ] || {
        echo "$0: $1 passes through a symbolic link; refusing to write there" >&2
        return 1
    }
}

# Mount points at or below a folder, as this process's namespace sees them.
mounts_under() {
    local folder=$1 target
    while read -r _ _ _ _ target _; do
        target=$(printf '%b' "$target")
        case "$target/" in "$folder"/*) echo "$target" ;; esac
    done < /proc/self/mountinfo
}

# remove_run FOLDER: removes what a run left, only when no mount remains
# below it (rm would go through it into whatever it shows).
remove_run() {
    local folder=$1 left
    left=$(mounts_under "$folder")
    if [ -n "$left" ]; then
        echo "$0: not removing $folder: mounts remain below it:" >&2
        printf '  %s\n' $left >&2
        return 1
    fi
    rm -rf --one-file-system -- "$folder"
}

# Every run folder (a root, a base being made) whose lock nobody holds: what a
# run killed outright left. Called with the folder's lock held, so no run
# creates one meanwhile.
sweep() {
    local folder fd
    for folder in "$runs_dir"/run.* "$runs_dir"/base.*; do
        [ -d "$folder" ] && [ ! -L "$folder" ] || continue
        exec {fd}<"$folder" || continue
        if flock -n "$fd"; then
            echo "Removing $folder, left by an earlier run"
            remove_run "$folder" || true
        fi
        exec {fd}<&-
    done
}

# new_run_folder PREFIX: a folder of this run's under runs_dir, locked.
new_run_folder() {
    local runs_lock
    exec {runs_lock}>>"$runs_dir/.lock"
    flock "$runs_lock"
    sweep
    run_folder=$(mktemp -d "$runs_dir/$1.XXXXXX")
    exec {run_lock}<"$run_folder"
    flock -n "$run_lock"
    exec {runs_lock}>&-
}

# run_child COMMAND...: runs COMMAND in the background, killed if this script
# dies however it dies, and waits for it, so that a signal's trap acts at once.
child=
child_is_namespace=false
run_child() {
    local status=0
    setpriv --pdeathsig KILL -- "$@" <&0 &
    child=$!
    wait "$child" || status=$?
    child=
    return "$status"
}

# Ends the child now. The namespaces' first process goes first: unshare
# returns only once it has gone, and it goes only after every other process
# of its namespace.
end_child() {
    [ -n "$child" ] || return 0
    local pid
    for pid in $(cat "/proc/$child/task/$child/children" 2>/dev/null || true); do
        kill -KILL "$pid" 2>/dev/null || true
    done
    $child_is_namespace || kill -KILL "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    child=
}

run_folder=
cleanup() {
    end_child
    if [ -n "$run_folder" ] && [ -d "$run_folder" ]; then
        remove_run "$run_folder" || echo "$0: $run_folder is left for a later run to remove" >&2
    fi
    run_folder=
}
on_signal() {
    trap '' HUP INT TERM
    echo "Fresh machine: stopped by SIG$1" >&2
    cleanup
    exit "$2"
}
trap cleanup EXIT
trap 'on_signal HUP 129' HUP
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM

# The first archive this machine's apt uses for Debian itself.
debian_mirror() {
    local uri
    uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)\/\{0,1\}$/\1/p' \
            /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
    [ -n "$uri" ] || uri=$(sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]*\/debian\)\/\{0,1\}[[:space:]].*/\2/p' \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1)
    echo "${uri:-http://deb.debian.org/debian}"
}

# Made by one run at a time: others wait, then use it.
make_base() {
    local base_lock
    exec {base_lock}>>"$base_tarball.lock"
    flock "$base_lock"
    if [ -f "$base_tarball" ]; then
        exec {base_lock}>&-
        return 0
    fi
    command -v debootstrap >/dev/null || ensure_packages debootstrap
    new_run_folder base
    local staging=$run_folder/root
    mkdir "$staging"
    echo "Making the base system with debootstrap (kept in $base_tarball)"
    if ! run_child debootstrap --variant=minbase "$codename" "$staging" "$(debian_mirror)" > "$run_folder/log" 2>&1; then
        tail -n 20 "$run_folder/log" >&2
        echo "$0: debootstrap failed" >&2
        exit 1
    fi
    chmod 0755 "$staging"
    rm -f "$base_tarball.partial"
    run_child tar -C "$staging" --numeric-owner -cf "$base_tarball.partial" .
    mv "$base_tarball.partial" "$base_tarball"
    exec {base_lock}>&-
    cleanup
    exec {run_lock}<&-
}

[ -f "$base_tarball" ] || make_base

new_run_folder run
root=$run_folder/root
mkdir "$root"
# As it is: links that point out of the root are made at the end, after every
# file (GNU tar's default), so none is followed while unpacking.
run_child tar -C "$root" --numeric-owner -xpf "$base_tarball"
# The root folder's mode comes from mktemp (0700), here or in the tarball
# made by an earlier version: it would keep every user but root, "nobody"
# and apt's "_apt" among them, out of the whole machine.
chmod 0755 "$root"

# write_in PATH: makes way, inside the root, for a new file at PATH (a path
# of the new machine): whatever the base has there, a link above all, is
# removed, never followed.
write_in() {
    no_link "$root$(dirname "$1")" && rm -rf -- "$root$1"
}

# What the machine's apt needs to reach its archive, and nothing else of its
# configuration: its sources, naming the new machine's release where they
# name this one's (bookworm-updates becomes trixie-updates).
host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
write_in /etc/apt/sources.list
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    write_in "$list"
    if [ -n "$host_codename" ]; then
        sed "s/\b$host_codename\b/$codename/g" "$list" > "$root$list"
    else
        cp "$list" "$root$list"
    fi
done
# A package's own file (appstream's, say) is the new machine's business: a
# copy would stop that package's install at a question about its file.
for conf in /etc/apt/apt.conf.d/*; do
    if [ -f "$conf" ] && grep -q '^[[:space:]]*Acquire::' "$conf" && ! dpkg -S "$conf" >/dev/null 2>&1; then
        write_in "$conf"
        cp "$conf" "$root$conf"
    fi
done
write_in /etc/resolv.conf
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The certificate authorities this machine adds for reaching the package
# registries (an intercepting proxy's): ca-certificates takes them into the
# system's list when the new machine installs it, and npm is pointed at that
# list, as npm is here.
local_cas=(/usr/local/share/ca-certificates/*.crt)
if [ -f "${local_cas[0]}" ]; then
    no_link "$root/usr/local/share/ca-certificates"
    mkdir -p "$root/usr/local/share/ca-certificates"
    for ca in "${local_cas[@]}"; do
        write_in "$ca"
        cp "$ca" "$root$ca"
    done
    write_in /root/.npmrc
    echo "cafile=/etc/ssl/certs/ca-certificates.crt" > "$root/root/.npmrc"
fi
# Tells the project's own tests that they run inside such a machine.
write_in /etc/veltrin-fresh-machine
echo "$debian_release" > "$root/etc/veltrin-fresh-machine"

no_link "$root/root/veltrin"
run_child git clone --quiet --no-hardlinks "$project_dir" "$root/root/veltrin"
for file in "${files[@]}"; do
    write_in "/root/${file##*/}"
    cp "$file" "$root/root/"
done
echo "Fresh machine: Debian $debian_release, $(git -C "$root/root/veltrin" log -1 --format='%h %s')"
echo "Running: $*"

qt_cache=
for qt in "$cache_dir"/qt-*-static-r*; do
    [ -f "$qt/veltrin-configure-options" ] && qt_cache=$(realpath -e "$cache_dir")
done
if [ -n "$qt_cache" ]; then
    mkdir "$run_folder/cache-changes" "$run_folder/cache-work"
fi

# Inside new mount, PID and IPC namespaces: a /dev, /proc, /sys and /tmp of the
# new machine's own, then the command through chroot with a clean environment.
export root qt_cache run_folder run_lock
inside() {
    set -euo pipefail
    # unshare made every mount private or failed; nothing mounted here may
    # reach the machine's own mounts, so check that before mounting anything.
    if grep -q ' shared:' /proc/self/mountinfo ||
        [ "$(findmnt -n -o PROPAGATION --target "$root")" != private ]; then
        echo "fresh-machine: the mounts could not be made private; refusing to mount anything" >&2
        exit 1
    fi
    # The root a mount point of its own, so that in the new machine "/" is one
    # too: a fresh machine started inside this one can make its mounts private.
    mount --bind "$root" "$root"
    mount --make-private "$root"
    local dir
    for dir in proc sys tmp dev root/.cache/veltrin; do
        no_link "$root/$dir"
    done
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
        if ! mount -t overlay overlay \
                -o "lowerdir=$qt_cache,upperdir=$run_folder/cache-changes,workdir=$run_folder/cache-work" \
                "$root/root/.cache/veltrin"; then
            echo "fresh-machine: the cache cannot be overlaid here; the new machine starts without it" >&2
        fi
    fi
    # Not exec: this shell stays the namespace's first process, which the
    # kernel treats apart (no default signal actions) and which inherits
    # every orphan; the command then runs as an ordinary process, without
    # the run's lock.
    chroot "$root" /usr/bin/env -i \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root ${CI:+CI=$CI} \
        /bin/bash -c 'cd /root/veltrin && exec "$@"' fresh-machine "$@" {run_lock}<&-
}
export -f inside no_link
started=$SECONDS
status=0
child_is_namespace=true
# --propagation private fails, loudly, where "/" is no mount point.
run_child unshare --mount --propagation private --pid --ipc --fork --kill-child \
    bash -c 'inside "$@"' inside "$@" || status=$?
child_is_namespace=false
echo "Fresh machine: '$*' ended with status $status after $((SECONDS - started)) s"
cleanup
exit "$status"
