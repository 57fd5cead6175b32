#!/usr/bin/env bash
# The extension end to end in Debian's Chromium and Firefox ESR, on the
# display that tests/own-environment.sh gives the test:
#   tests/browser/run.sh VELTRIN WORK_DIR chromium|firefox [SCRIPT]
# SCRIPT is fill.mjs (the default: on an X server, with xdotool) or
# focusrefused.mjs (under sway).
# Installs the browsers, xdotool and Node.js from Debian where missing, and
# puppeteer-core, as package-lock.json pins it, into WORK_DIR.
source "$(dirname "$0")/../../scripts/common.sh"

veltrin=$1 work=$2 browser=$3 script=${4:-fill.mjs}
case "$browser" in
    chromium) ensure_packages chromium xdotool ;;
    firefox)  ensure_packages firefox-esr xdotool ;;
    *)        echo "usage: $0 VELTRIN WORK_DIR chromium|firefox" >&2; exit 2 ;;
esac
# Node.js and npm: Debian's, unless the machine already has a node and npm.
command -v node >/dev/null || ensure_packages nodejs
command -v npm >/dev/null || ensure_packages npm
echo "node $(node --version)"

tests=$project_dir/tests/browser
mkdir -p "$work"
# The same installed tree for the same lock file: npm ci again only when it changed.
if ! cmp -s "$tests/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/puppeteer-core" ]; then
    cp "$tests/package.json" "$tests/package-lock.json" "$work/"
    (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --no-update-notifier --cache "$work/npm-cache")
fi

# The user's own host manifests, as a copy that is not installed registers them.
"$veltrin" --register-browsers
export NODE_PATH=$work/node_modules
cd "$work"
cp "$tests/$script" "$work/$script"
case "$script" in
    fill.mjs)         node fill.mjs "$browser" "$project_dir/browser-extension" "$tests/other-extension" ;;
    focusrefused.mjs) node focusrefused.mjs "$browser" "$project_dir/browser-extension" ;;
    *)                echo "$0: unknown script '$script'" >&2; exit 2 ;;
esac
