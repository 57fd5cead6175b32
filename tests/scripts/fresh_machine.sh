#!/usr/bin/env bash
# scripts/fresh-machine.sh on a tiny base system of its own (bash and a few
# tools, no Debian), in a cache folder and a runs folder of the test's own:
# the command's status comes back, the cache stays as it was whatever the
# command does, a link in the base never leads a write out of the new root,
# a signal ends the command before its root goes, what a killed run left is
# removed by the next, two first runs make the base once, and where mounts
# cannot be made private nothing is mounted and nothing deleted.
#   tests/scripts/fresh_machine.sh PROJECT_DIR
# Needs root (namespaces, mounts); status 77 (skipped) without.
set -uo pipefail
project=$1
if [ "$(id -u)" -ne 0 ] || ! unshare --mount --pid --fork true 2>/dev/null; then
    echo "skipped: needs root and namespaces"
    exit 77
fi
# Inside a fresh machine, the processes and mounts this test looks for sit in
# namespaces nested in that machine's, where it cannot tell them apart; CI
# runs it on the machine itself (the Qt 6 suite).
if [ -e /etc/veltrin-fresh-machine ]; then
    echo "skipped: runs inside a fresh machine; CI runs it on the machine itself"
    exit 77
fi
work=$(mktemp -d)
chmod 0755 "$work"
runs=$work/runs
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
# Processes whose root is in the test's runs folder: a fresh machine's.
rooted_here() {
    local proc root
    for proc in /proc/[0-9]*; do
        root=$(readlink "$proc/root" 2>/dev/null) || continue
        case "$root/" in "$runs"/*) echo "${proc#/proc/}" ;; esac
    done
}
finish() {
    local pid
    for pid in $(rooted_here); do kill -KILL "$pid" 2>/dev/null; done
    wait_for 10 none_rooted
    if grep -qF " $work/" /proc/self/mountinfo; then
        echo "mounts left under $work; not removing it" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap finish EXIT
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
none_rooted() { [ -z "$(rooted_here)" ]; }
some_rooted() { [ -n "$(rooted_here)" ]; }
no_runs_left() { ! compgen -G "$runs/run.*" >/dev/null && ! compgen -G "$runs/base.*" >/dev/null; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# The base: bash, env and a few tools with their libraries, in a usr-merged tree.
fake=$work/fake-root
mkdir -p "$fake"/usr/{bin,lib,lib64} "$fake"/etc/apt/{sources.list.d,apt.conf.d} "$fake"/{root,proc,sys,tmp,dev}
for link in bin sbin; do ln -s usr/bin "$fake/$link"; done
ln -s usr/lib "$fake/lib"
ln -s usr/lib64 "$fake/lib64"
for tool in bash env sleep cat touch true; do
    binary=$(type -P "$tool")
    cp -L "$binary" "$fake/usr/bin/$tool"
    for library in $(ldd "$binary" | grep -o '/[^ ]*'); do
        dir=$(realpath -m "$(dirname "$library")")
        mkdir -p "$fake$dir"
        cp -L "$library" "$fake$dir/"
    done
done
# base_tarball CACHE: the base, as fresh-machine.sh keeps it, in CACHE.
base_tarball() {
    mkdir -p "$1"
    tar -C "$fake" --numeric-owner -cf "$1/debian-bookworm-minbase-r1.tar" .
}
cache=$work/cache
base_tarball "$cache"
mkdir -p "$cache/qt-5.15.8-x86_64-static-r2"
echo original > "$cache/qt-5.15.8-x86_64-static-r2/veltrin-configure-options"
cache_sums() { (cd "$1" && find . -path ./\*.lock -prune -o -type f -print0 | sort -z | xargs -0 sha256sum); }
cache_before=$(cache_sums "$cache")

fresh() {
    VELTRIN_CACHE_DIR=${cache_for:-$cache} VELTRIN_FRESH_DIR=$runs "$project/scripts/fresh-machine.sh" "$@"
}
# In the background, as its own process: $! is the script's.
fresh_in_background() {
    VELTRIN_CACHE_DIR=$cache VELTRIN_FRESH_DIR=$runs "$project/scripts/fresh-machine.sh" "$@" &
    pid=$!
}

# --help answers at once: the usage, status 0, and no machine made.
help=$(fresh --help 2>&1)
status=$?
[ "$status" = 0 ] && grep -q '^usage: ' <<<"$help" && [ ! -e "$runs" ] ||
    fail "help: status $status, runs folder $(ls -d "$runs" 2>/dev/null || echo none): $help"

# The command's own status, and nothing left.
fresh bash -c 'exit 7' > "$work/status.log" 2>&1
status=$?
[ "$status" = 7 ] || { fail "status: $status instead of the command's 7"; cat "$work/status.log"; }
no_runs_left || fail "status: the run's folder is left: $(ls "$runs")"

# The cache, as the machine sees it, takes writes that leave the real one as
# it was.
fresh bash -c 'echo changed > /root/.cache/veltrin/qt-5.15.8-x86_64-static-r2/veltrin-configure-options &&
               echo more >> /root/.cache/veltrin/debian-bookworm-minbase-r1.tar &&
               touch /root/.cache/veltrin/toolchain-new' > "$work/cache.log" 2>&1 ||
    { fail "cache: a write inside failed"; cat "$work/cache.log"; }
[ "$(cache_sums "$cache")" = "$cache_before" ] && [ ! -e "$cache/toolchain-new" ] ||
    fail "cache: the machine changed the cache"

# A link in the base pointing out of the root is replaced, never written through.
echo "the host's own file" > "$work/victim"
linked=$work/linked-cache
rm -rf "$fake.linked" && cp -a "$fake" "$fake.linked"
ln -s "$work/victim" "$fake.linked/etc/resolv.conf"
mkdir -p "$linked"
tar -C "$fake.linked" --numeric-owner -cf "$linked/debian-bookworm-minbase-r1.tar" .
cache_for=$linked fresh bash -c 'cat /etc/resolv.conf > /dev/null' > "$work/link.log" 2>&1 ||
    { fail "link: the run failed"; cat "$work/link.log"; }
[ "$(cat "$work/victim")" = "the host's own file" ] || fail "link: a file outside the root was overwritten"

# TERM ends the command before the root is removed.
fresh_in_background bash -c 'sleep 60' > "$work/term.log" 2>&1
if wait_for 30 some_rooted; then
    kill -TERM "$pid"
    wait_for 10 gone "$pid" || fail "term: the script still runs 10 s after TERM"
    wait "$pid"
    status=$?
    [ "$status" = 143 ] || fail "term: status $status"
    none_rooted || fail "term: the command still runs: $(rooted_here)"
    no_runs_left || fail "term: the run's folder is left"
else
    fail "term: the command never started"; cat "$work/term.log"
fi

# TERM while the base is unpacked: the unpacking ends with the script and
# writes nothing after the root is removed. (A slow tar: it still writes
# after a pause, as a big base goes on being unpacked; it leaves its process
# ID once it has unpacked, before the pause.)
mkdir -p "$work/slow-tar"
printf '#!/bin/bash\n%q "$@"\necho $$ > %q\nsleep 3\nmkdir -p "$2/usr/share/late" && echo late > "$2/usr/share/late/file"\n' \
    "$(type -P tar)" "$work/slow-tar/pid" > "$work/slow-tar/tar"
chmod +x "$work/slow-tar/tar"
PATH=$work/slow-tar:$PATH fresh_in_background true > "$work/unpack.log" 2>&1
if wait_for 30 test -s "$work/slow-tar/pid"; then
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
    # Whatever the slow tar would still write is written by the time it has gone.
    wait_for 10 gone "$(cat "$work/slow-tar/pid")" || fail "unpacking: tar still runs 10 s after the script ended"
    [ -z "$(find "$runs" -mindepth 1 -maxdepth 1 -name 'run.*' -print -quit)" ] ||
        fail "unpacking: files were written after the script ended: $(find "$runs" -name 'run.*' -maxdepth 1)"
else
    fail "unpacking: tar never ran"; cat "$work/unpack.log"
fi

# KILL: the command goes with the script, and the next run removes the folder.
fresh_in_background bash -c 'sleep 60' > "$work/kill.log" 2>&1
if wait_for 30 some_rooted; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    wait_for 10 none_rooted || fail "kill: the command outlived the script: $(rooted_here)"
    fresh true > "$work/sweep.log" 2>&1 || { fail "kill: the next run failed"; cat "$work/sweep.log"; }
    no_runs_left || fail "kill: the killed run's folder is still there: $(ls "$runs")"
else
    fail "kill: the command never started"; cat "$work/kill.log"
fi

# Two first runs at once: one makes the base, the other waits for it.
mkdir -p "$work/bin"
cat > "$work/bin/debootstrap" <<FAKE
#!/bin/bash
echo "\$@" >> "$work/debootstrap.calls"
sleep 2
cp -a "$fake/." "\$3"
FAKE
chmod +x "$work/bin/debootstrap"
first=$work/first-cache
mkdir -p "$first"
for run in 1 2; do
    PATH=$work/bin:$PATH cache_for=$first fresh true > "$work/first$run.log" 2>&1 &
    pids[run]=$!
done
for run in 1 2; do
    wait "${pids[run]}" || { fail "first runs: run $run failed"; cat "$work/first$run.log"; }
done
calls=$(wc -l < "$work/debootstrap.calls" 2>/dev/null || echo 0)
[ "$calls" = 1 ] || fail "first runs: the base was made $calls times"
[ -f "$first/debian-bookworm-minbase-r1.tar" ] && ! compgen -G "$first/*.partial" >/dev/null ||
    fail "first runs: no base, or a partial one left: $(ls "$first")"
no_runs_left || fail "first runs: folders left: $(ls "$runs")"

# Started where "/" is no mount point and its file system's mount is shared
# (a plain chroot on a systemd host): mounts cannot be made private there, so
# the run must mount nothing (its mounts would appear outside) and delete
# nothing through a mount. All of it in a mount namespace of the test's own.
jail=$work/jail
mkdir -p "$jail"/{usr,etc,dev,proc,sys,var/lib/dpkg,tmp,root,cache,runs}
for link in bin sbin lib lib64; do
    [ -L "/$link" ] && ln -s "$(readlink "/$link")" "$jail/$link"
done
mkdir -p "$jail/var/tmp"
# The scripts as they are in the working tree, in a repository to clone.
git clone -q "$project" "$jail/project"
tar -C "$project" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$jail/project" -xf -
cp "$cache/debian-bookworm-minbase-r1.tar" "$jail/cache/"
cp -a "$cache/qt-5.15.8-x86_64-static-r2" "$jail/cache/"
jail_cache_before=$(cache_sums "$jail/cache")
unshare --mount --propagation private bash -c '
    jail=$1
    mount --bind "$jail/.." "$jail/.."
    mount --make-shared "$jail/.."
    for dir in usr etc var/lib/dpkg; do
        mount --bind "/$dir" "$jail/$dir"
        mount -o remount,bind,ro "$jail/$dir"
    done
    mount --rbind /dev "$jail/dev"
    mount -t proc proc "$jail/proc"
    mount --rbind /sys "$jail/sys"
    chroot "$jail" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        VELTRIN_CACHE_DIR=/cache VELTRIN_FRESH_DIR=/runs /project/scripts/fresh-machine.sh bash -c "exit 5"
    echo "status $?"
    grep -F " $jail/runs/" /proc/self/mountinfo | cut -d" " -f5 | sed "s/^/mounted: /"
    true
' - "$jail" > "$work/jail.log" 2>&1
if grep -q '^mounted: ' "$work/jail.log"; then
    fail "shared: the run's mounts appeared outside it: $(grep -c '^mounted: ' "$work/jail.log") of them"
fi
[ "$(cache_sums "$jail/cache")" = "$jail_cache_before" ] || fail "shared: files in the cache were deleted or changed"
if grep -q '^status 0$' "$work/jail.log" || ! grep -q 'not a mount point' "$work/jail.log"; then
    fail "shared: no clear refusal: $(grep -v '^mounted: ' "$work/jail.log")"
fi

[ "$failures" = 0 ] && echo "fresh machine: all cases passed"
exit $((failures > 0))
