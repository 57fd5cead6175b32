#!/usr/bin/env bash
# Runs a command as a client of a private, headless Wayland compositor
# (sway), so tests meet the real Wayland platform (keys through a virtual
# keyboard, the clipboard, app ids) on any machine, with or without a screen.
#   tests/with-sway.sh COMMAND [ARGS...]
# The command gets its own D-Bus session, runtime, home and config folders,
# as the compositor does (with no D-Bus session at all),
# and SWAYSOCK to ask the compositor about its windows. sway refuses to run
# as root; started by root, the compositor runs as the unprivileged user
# "nobody" while the command stays root and reaches it by its socket's path.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

work=$(mktemp -d)
sway_pid=
keyboard_pid=
# Whatever the command's outcome, the session goes with it.
cleanup() {
    local pid
    for pid in $keyboard_pid $sway_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" -eq 0 ]; then
    compositor_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    compositor_owner=nobody:nogroup
else
    compositor_user=()
    compositor_owner=$(id -u):$(id -g)
fi

# The compositor's own folders, its user's alone.
sway_home=$work/sway
mkdir -p -m 0700 "$sway_home/runtime" "$sway_home/home" "$sway_home/config"
chmod 0711 "$work"
chown -R "$compositor_owner" "$sway_home"
# No user's configuration: windows float at the size they ask for, no X.
cat >"$sway_home/sway.conf" <<'CONF'
xwayland disable
swaynag_command -
for_window [app_id=".*"] floating enable
CONF

env -i PATH="$PATH" HOME="$sway_home/home" XDG_CONFIG_HOME="$sway_home/config" \
    XDG_RUNTIME_DIR="$sway_home/runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${compositor_user[@]}" sway --config "$sway_home/sway.conf" \
    >"$work/sway.log" 2>&1 &
sway_pid=$!

socket=
ipc=
for _ in $(seq 100); do
    socket=$(find "$sway_home/runtime" -maxdepth 1 -name 'wayland-*' -type s -print -quit 2>/dev/null || true)
    ipc=$(find "$sway_home/runtime" -maxdepth 1 -name 'sway-ipc.*.sock' -type s -print -quit 2>/dev/null || true)
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    kill -0 "$sway_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$socket" ] || [ -z "$ipc" ]; then
    echo "$0: sway did not start:" >&2
    cat "$work/sway.log" >&2
    exit 1
fi

# The command's own folders.
mkdir -p -m 0700 "$work/client/runtime" "$work/client/home" "$work/client/config"
export XDG_RUNTIME_DIR="$work/client/runtime" HOME="$work/client/home" XDG_CONFIG_HOME="$work/client/config"
export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" QT_QPA_PLATFORM=wayland
unset DISPLAY
# The toolkit's own desktop integration would differ from machine to machine.
export XDG_CURRENT_DESKTOP= QT_QPA_PLATFORMTHEME=
# The widgets draw into shared memory. A buffer integration by a name the
# toolkit does not know (it says so once) keeps the machine's GL driver out
# of the client: Mesa's brings in LLVM, which leaks at exit under
# LeakSanitizer, and what a test sees would depend on the driver.
export QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none

# A headless seat has no keyboard until a virtual one comes, and a client
# binds to it only once told so: keys of a wtype that comes and goes would
# reach nobody. An idle virtual keyboard stays for the session, as a real one
# would.
wtype -s 2000000000 &
keyboard_pid=$!
for _ in $(seq 100); do
    swaymsg -t get_inputs 2>/dev/null | grep -q '"type": "keyboard"' && break
    sleep 0.1
done

dbus-run-session -- "$@"
