#!/usr/bin/env bash
# Runs a command in an environment of its own, the same on every machine:
# fresh HOME, XDG_RUNTIME_DIR (mode 0700), XDG_CONFIG_HOME, XDG_CACHE_HOME,
# XDG_DATA_HOME and TMPDIR, a private D-Bus session bus, and none of the
# caller's display, session, locale or toolkit settings. Everything is
# removed again when the command ends.
#   tests/own-environment.sh [--x11 [--a11y] | --wayland] COMMAND [ARGS...]
# --x11 also gives it a private X server (Xvfb) and the real xcb platform.
# --a11y switches the toolkit's accessibility bridge on; the AT-SPI bus
# starts on demand on the private session bus.
# --wayland makes it a client of a private, headless Wayland compositor
# (sway) on the real Wayland platform instead: keys through a virtual
# keyboard, the clipboard, app ids, and SWAYSOCK to ask the compositor about
# its windows. sway refuses to run as root; started by root, the compositor
# runs as the unprivileged user "nobody", in folders of its own and with no
# D-Bus session, while the command stays root and reaches it by its socket's
# path.
#
# Why a bus of its own: with no session bus the toolkit's D-Bus lookups fail
# inside libdbus (which leaks on that path), and where dbus-x11 is installed
# they start a bus that outlives the test; either way results would depend on
# the machine.
set -euo pipefail

x11=0
a11y=0
wayland=0
while [ $# -gt 0 ]; do
    case "$1" in
        --x11)     x11=1; shift ;;
        --a11y)    a11y=1; shift ;;
        --wayland) wayland=1; shift ;;
        *)         break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--x11 [--a11y] | --wayland] COMMAND [ARGS...]" >&2; exit 2; }
[ "$a11y" = 0 ] || [ "$x11" = 1 ] || { echo "$0: --a11y needs --x11" >&2; exit 2; }
[ "$x11" = 0 ] || [ "$wayland" = 0 ] || { echo "$0: --x11 and --wayland exclude each other" >&2; exit 2; }

work=$(mktemp -d)
# The wrapper holds a lock on its folder, and so does every process it starts
# (they inherit it); a detached sweeper waits for that lock and then removes
# the folder. However the wrapper ends, SIGKILL and a test's time limit
# included, the folder goes once the last process that could use it has gone.
exec {work_lock}<"$work"
flock -x "$work_lock"
setsid -f flock "$work" rm -rf -- "$work" </dev/null >/dev/null 2>&1 {work_lock}<&-
servers=()
command_pid=
cleanup() {
    local pid
    # The newest first: the bus before the X server its services use.
    for pid in "${servers[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
# A signal to the wrapper goes to the command at once; the environment is
# removed once the command has ended.
on_signal() {
    local signal=$1 status=$2
    if [ -n "$command_pid" ]; then
        kill -s "$signal" "$command_pid" 2>/dev/null || true
        while kill -0 "$command_pid" 2>/dev/null; do
            wait "$command_pid" 2>/dev/null || true
        done
    fi
    exit "$status"
}
trap 'on_signal HUP 129' HUP
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM

# The caller's session, display, locale, toolkit and theme settings, input
# methods, keyboard layouts, Python's search path and preloads all change
# what a program under test does or shows.
for name in $(compgen -e); do
    case "$name" in
        QT*|QML*|GTK_*|GDK_*|GNOME_*|KDE_*|XDG_*|DBUS_*|LC_*|XCURSOR_*|XKB_*|AT_SPI_*|PYTHON*) unset "$name" ;;
        DISPLAY|WAYLAND_DISPLAY|XAUTHORITY|SESSION_MANAGER|DESKTOP_SESSION|XMODIFIERS) unset "$name" ;;
        LANG|LANGUAGE|NO_AT_BRIDGE|LD_PRELOAD|HOME|TMPDIR|TZ) unset "$name" ;;
    esac
done
export LC_ALL=C.UTF-8 TZ=UTC

# The temporary folder is shared like the machine's own /tmp: tests that run
# a program as another user put its copy there.
chmod 0755 "$work"
mkdir -m 0700 "$work/runtime" "$work/home"
mkdir -m 1777 "$work/tmp"
mkdir -p "$work/home/.config" "$work/home/.cache" "$work/home/.local/share"
export HOME=$work/home TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share

# serve NAME COMMAND...: starts a server that writes where it listens, one
# line, to descriptor 3 once it accepts clients; leaves that line in $address.
# Its output goes to a file, never to the test's own output, which would keep
# the caller waiting for whatever the server starts.
serve() {
    local name=$1 tries
    shift
    : >"$work/$name.address"
    # A server ends with the wrapper, even one killed outright.
    setpriv --pdeathsig TERM -- "$@" 3>"$work/$name.address" >/dev/null 2>"$work/$name.log" </dev/null &
    servers=("$!" "${servers[@]}")
    address=
    for ((tries = 0; tries < 600; tries++)); do
        # Only a whole line: the server may still be writing it.
        if [ -s "$work/$name.address" ] && [ -z "$(tail -c 1 "$work/$name.address")" ]; then
            read -r address <"$work/$name.address" || true
            break
        fi
        kill -0 "${servers[0]}" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$address" ]; then
        echo "$0: $name did not start:" >&2
        cat "$work/$name.log" >&2
        exit 1
    fi
}

if [ "$x11" = 1 ]; then
    # -displayfd lets the server pick a free display itself: parallel runs
    # never race for a number. -noreset: a server that resets whenever its
    # last client leaves refuses the next one for a moment.
    serve Xvfb Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset
    if ! xdpyinfo -display ":$address" >/dev/null 2>"$work/xdpyinfo.log"; then
        echo "$0: Xvfb took display :$address but does not answer there:" >&2
        cat "$work/xdpyinfo.log" "$work/Xvfb.log" >&2
        exit 1
    fi
    # No test draws with OpenGL: without the toolkit's GLX integration no
    # graphics driver is loaded, and none of its leaks or its version's
    # quirks reach a result. veltrin leaves the integration off itself
    # (tst_opengloff runs it without this setting); a test that makes its
    # own QApplication goes without veltrin's main, and needs the setting.
    export DISPLAY=":$address" QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none
    if [ "$a11y" = 1 ]; then
        export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
    fi
fi

if [ "$wayland" = 1 ]; then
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
    chown -R "$compositor_owner" "$sway_home"
    # No user's configuration: windows float at the size they ask for, no X.
    # Once it accepts clients, it says where, as serve expects: its Wayland
    # socket's path and its IPC socket's.
    cat >"$sway_home/sway.conf" <<'CONF'
xwayland disable
swaynag_command -
for_window [app_id=".*"] floating enable
exec printf '%s/%s %s\n' "$XDG_RUNTIME_DIR" "$WAYLAND_DISPLAY" "$SWAYSOCK" >&3
CONF
    # The user change would clear the parent-death signal set before it, so
    # it is set again after.
    serve sway env -i PATH="$PATH" HOME="$sway_home/home" XDG_CONFIG_HOME="$sway_home/config" \
        XDG_RUNTIME_DIR="$sway_home/runtime" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${compositor_user[@]}" setpriv --pdeathsig TERM -- sway --config "$sway_home/sway.conf"
    read -r socket ipc <<<"$address"
    export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc QT_QPA_PLATFORM=wayland
    # No test draws with OpenGL: an empty list of EGL drivers keeps the
    # toolkit's Wayland EGL integration from loading a graphics driver, with
    # its leaks and its version's quirks (the toolkit says once that EGL is
    # not available). veltrin itself keeps the integration on Wayland, where
    # the toolkit draws its own window decorations only with it.
    mkdir -m 0700 "$work/egl-vendors"
    export __EGL_VENDOR_LIBRARY_DIRS=$work/egl-vendors

    # A headless seat has no keyboard until a virtual one comes, and a client
    # binds to it only once told so: keys of a wtype that comes and goes would
    # reach nobody. An idle virtual keyboard stays for the session, as a real
    # one would.
    setpriv --pdeathsig TERM -- wtype -s 2000000000 >/dev/null 2>"$work/wtype.log" </dev/null &
    servers=("$!" "${servers[@]}")
    for _ in $(seq 100); do
        swaymsg -t get_inputs 2>/dev/null | grep -q '"type": "keyboard"' && break
        sleep 0.1
    done
fi

# Started after the display server, so that services it starts on demand
# (the AT-SPI bus) find the display too.
# A D-Bus address escapes every byte outside its small safe set as %XX: a
# temporary folder with a space in its path is still one address.
dbus_address_value() {
    local LC_ALL=C value=$1 escaped= byte i
    for ((i = 0; i < ${#value}; i++)); do
        byte=${value:i:1}
        case "$byte" in
            [-0-9A-Za-z_/.\\*]) escaped+=$byte ;;
            *) printf -v byte '%%%02X' "'$byte"; escaped+=$byte ;;
        esac
    done
    printf '%s' "$escaped"
}
serve dbus-daemon \
    dbus-daemon --session --nofork --nopidfile --address="unix:dir=$(dbus_address_value "$XDG_RUNTIME_DIR")" --print-address=3
export DBUS_SESSION_BUS_ADDRESS=$address

# In the background, so that the wrapper's traps act while it runs; with the
# wrapper's own input, which a background command would otherwise lose.
status=0
"$@" <&0 &
command_pid=$!
wait "$command_pid" || status=$?
command_pid=
exit "$status"
