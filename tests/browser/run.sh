#!/usr/bin/env bash
# The extension end to end in Debian's Chromium and Firefox ESR, on the
# display that tests/own-environment.sh gives the test:
#   tests/browser/run.sh VELTRIN WORK_DIR chromium|firefox [SCRIPT]
#   tests/browser/run.sh --installed WORK_DIR chromium|firefox [SCRIPT]
# SCRIPT is fill.mjs (the default: on an X server, with xdotool), shapes.mjs
# (the same, on pages of the shapes users meet) or focusrefused.mjs (under
# sway, on the display tests/own-environment.sh --wayland gives); or the path
# of a benchmark that uses this harness (bench/browser_roundtrip.mjs), run
# with the browser's name, the extension, the host and the user's host
# manifest that names it.
# With a VELTRIN program (a build's), the extension comes from the source tree
# and the program registers itself for this user, as a copy that is not
# installed does. With --installed, everything is the installed package's, as
# a user of the machine finds it: the extension from /usr/share/veltrin, the
# host manifests where the package put them for the whole machine, and the
# program those name; no manifest of the user's may stand in for them.
# Installs the browsers, xdotool, xclip and Node.js from Debian where missing,
# and puppeteer-core, as package-lock.json pins it, into WORK_DIR.
source "$(dirname "$0")/../../scripts/common.sh"

usage() {
    echo "usage: $0 VELTRIN|--installed WORK_DIR chromium|firefox [SCRIPT]" >&2
    exit 2
}
[ $# -eq 3 ] || [ $# -eq 4 ] || usage
veltrin=$1 work=$2 browser=$3 script=${4:-fill.mjs}
host_name=org.veltrin.fill
case "$browser" in
    chromium) ensure_packages chromium xdotool xclip
              system_manifest=/etc/chromium/native-messaging-hosts/$host_name.json
              # The user's own, in the browser's profile folder, are read first.
              user_manifest=${XDG_CONFIG_HOME:-$HOME/.config}/chromium/NativeMessagingHosts/$host_name.json ;;
    firefox)  ensure_packages firefox-esr xdotool xclip
              system_manifest=/usr/lib/mozilla/native-messaging-hosts/$host_name.json
              user_manifest=$HOME/.mozilla/native-messaging-hosts/$host_name.json ;;
    *)        usage ;;
esac
# Node.js and npm: Debian's, unless the machine already has a node and npm.
command -v node >/dev/null || ensure_packages nodejs
command -v npm >/dev/null || ensure_packages npm
echo "node $(node --version)"

tests=$project_dir/tests/browser
if [ "$veltrin" = --installed ]; then
    extension=/usr/share/veltrin/browser-extension
    if [ "$browser" = chromium ]; then
        # Debian's chromium loads the extensions linked here (/etc/chromium.d/extensions).
        [ "$(realpath -e /usr/share/chromium/extensions/veltrin)" = "$extension" ] || {
            echo "$0: /usr/share/chromium/extensions/veltrin does not lead to $extension" >&2
            exit 1
        }
    fi
    # Debian's firefox-esr loads those linked here by their ID.
    [ "$browser" = chromium ] \
        || [ "$(realpath -e "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/fill@veltrin.org")" = "$extension" ] \
        || { echo "$0: Firefox's extension link does not lead to $extension" >&2; exit 1; }
    # The browser finds the extension there as a user's does (harness.mjs).
    export VELTRIN_EXTENSION_INSTALLED=1
    [ -f "$system_manifest" ] || { echo "$0: no host manifest at $system_manifest" >&2; exit 1; }
    if [ -e "$user_manifest" ]; then
        echo "$0: $user_manifest would stand in for $system_manifest" >&2
        exit 1
    fi
    host=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).path)' "$system_manifest")
    echo "host manifest: $system_manifest, host $host"
else
    extension=$project_dir/browser-extension
    # The user's own host manifests, as a copy that is not installed registers them.
    "$veltrin" --register-browsers
    host=$(realpath -e "$veltrin")
fi

mkdir -p "$work"
# The same installed tree for the same lock file: npm ci again only when it changed.
if ! cmp -s "$tests/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/puppeteer-core" ]; then
    cp "$tests/package.json" "$tests/package-lock.json" "$work/"
    (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --no-update-notifier --cache "$work/npm-cache")
fi

export NODE_PATH=$work/node_modules
cd "$work"
cp "$tests/harness.mjs" "$tests/xwindow.mjs" "$work/"
case "$script" in
    fill.mjs)         cp "$tests/$script" "$work/"
                      node fill.mjs "$browser" "$extension" "$tests/other-extension" "$host" ;;
    focusrefused.mjs) cp "$tests/$script" "$work/"
                      node focusrefused.mjs "$browser" "$extension" ;;
    shapes.mjs)       cp "$tests/$script" "$work/"
                      node shapes.mjs "$browser" "$extension" ;;
    /*.mjs)           cp "$script" "$work/"
                      node "$(basename "$script")" "$browser" "$extension" "$host" "$user_manifest" ;;
    *)                echo "$0: unknown script '$script'" >&2; exit 2 ;;
esac
