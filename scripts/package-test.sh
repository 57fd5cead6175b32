#!/usr/bin/env bash
# Installs a built Debian package with apt-get, checks the installed files and
# runs the installed programs, then removes it again and checks that nothing
# is left behind (machine-wide: root or sudo). The package may come from
# another Debian release: CI installs the one built on Debian 12 on 13.
#   scripts/package-test.sh [--browsers] build/package/veltrin_VERSION_ARCH.deb
# --browsers: also fills a page's password field through the installed
# extension and host, in Debian's Chromium and Firefox ESR (tests/browser/run.sh
# --installed; installs the browsers, Xvfb and Node.js where missing).
source "$(dirname "$0")/common.sh"

browsers=0
if [ "${1:-}" = --browsers ]; then
    browsers=1
    shift
fi
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: $0 [--browsers] PACKAGE.deb" >&2
    exit 2
fi
deb=$(realpath "$1")
# The installed programs run in an environment of their own, with a D-Bus
# session (and an X server for --copy); the pages render with man.
ensure_packages dbus man-db xvfb x11-utils
if [ "$browsers" = 1 ]; then
    ensure_packages chromium firefox-esr xvfb x11-utils xdotool xclip
    # Node.js and npm: Debian's, unless the machine already has a node and npm.
    command -v node >/dev/null || ensure_packages nodejs
    command -v npm >/dev/null || ensure_packages npm
fi

fail() {
    echo "package test: $*" >&2
    exit 1
}

# The test checks the package's own files, found through dpkg, never whatever
# copy comes first on this machine; and the package is gone again however the
# test ends.
purge_on_exit=1
browser_work=
trap '[ "$purge_on_exit" = 0 ] || apt_get purge -y -q veltrin >/dev/null 2>&1 || true
      [ -z "$browser_work" ] || rm -rf "$browser_work"' EXIT
apt_get install -y -q "$deb"
mapfile -t installed < <(dpkg -L veltrin)
for expected in /usr/bin/veltrin /usr/bin/veltrin-cli /usr/libexec/veltrin/veltrin-copy \
                /usr/share/applications/org.veltrin.PasswordGenerator.desktop \
                /usr/share/metainfo/org.veltrin.PasswordGenerator.metainfo.xml \
                /usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/veltrin.png \
                /usr/share/man/man1/veltrin.1.gz /usr/share/man/man1/veltrin-cli.1.gz \
                /usr/share/bash-completion/completions/{veltrin-cli,veltrin} \
                /usr/share/zsh/vendor-completions/_veltrin-cli \
                /usr/share/fish/vendor_completions.d/veltrin-cli.fish \
                /usr/share/doc/veltrin/copyright /usr/share/doc/veltrin/changelog.gz \
                /usr/share/veltrin/browser-extension/{manifest.json,background.js,hold.html,hold.js} \
                /etc/chromium/native-messaging-hosts/org.veltrin.fill.json \
                /etc/opt/chrome/native-messaging-hosts/org.veltrin.fill.json \
                /usr/lib/mozilla/native-messaging-hosts/org.veltrin.fill.json; do
    printf '%s\n' "${installed[@]}" | grep -qx "$expected" || fail "the package lacks $expected"
    [ -f "$expected" ] || fail "$expected was not installed"
done

# Where Debian's Chromium and Firefox ESR find the extension by themselves.
for link in /usr/share/chromium/extensions/veltrin \
            "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/fill@veltrin.org"; do
    printf '%s\n' "${installed[@]}" | grep -qxF "$link" || fail "the package lacks $link"
    [ "$(realpath -e "$link")" = /usr/share/veltrin/browser-extension ] \
        || fail "$link does not lead to /usr/share/veltrin/browser-extension"
done

# The installed programs, each by its own path, in an environment of their own.
run() {
    "$project_dir/tests/own-environment.sh" "$@"
}
version=$(run /usr/bin/veltrin-cli --version)
[ "$version" = "veltrin-cli $(project_version)" ] || fail "veltrin-cli --version said '$version'"
# The window program answers --version without a display.
window_version=$(run /usr/bin/veltrin --version)
[ "$window_version" = "veltrin $(project_version)" ] || fail "veltrin --version said '$window_version'"
# The same password as every other build: computed once with an independent
# Python model (hashlib.md5) for "correct horse" and "example.com".
password=$(printf 'correct horse\n' | run /usr/bin/veltrin-cli example.com)
[ "$password" = "whyrulley-fai-96" ] || fail "the installed veltrin-cli derived a different password"
# --copy through the installed helper, on an X server of its own.
copied=$(printf 'correct horse\n' | run --x11 /usr/bin/veltrin-cli --stdin --copy=1 example.com 2>&1) \
    || fail "the installed veltrin-cli --copy failed: $copied"
[[ $copied == *"cleared the clipboard."* ]] || fail "the installed veltrin-cli --copy said: $copied"
# check_page PAGE HEADING: the installed page renders, with that section.
check_page() {
    local shown
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "/usr/share/man/man1/$1.1.gz" 2>/dev/null) || true
    [[ $shown == *"$2"* ]] || fail "the installed $1(1) does not render"
}
check_page veltrin SECURITY
check_page veltrin "REPORTING BUGS"
check_page veltrin-cli ENVIRONMENT
check_page veltrin-cli "EXIT STATUS"
bash "$project_dir/tests/completion.sh" /usr/share/bash-completion/completions/{veltrin-cli,veltrin} >/dev/null \
    || fail "the installed bash completions do not complete the options"

# What a user who types the names gets: the package's programs, also where
# scripts/start.sh installed a copy of its own (build/start, never on PATH).
# Debian's PATH for users puts /usr/local/bin first.
for program in veltrin veltrin-cli; do
    found=$(PATH=/usr/local/bin:/usr/bin:/bin command -v "$program" || true)
    if [ "$found" != "/usr/bin/$program" ]; then
        if [ -n "$found" ] && ! dpkg -S "$found" >/dev/null 2>&1; then
            fail "\"$program\" starts $found, not the package's /usr/bin/$program; that copy belongs to no package" \
                 "(an earlier scripts/start.sh installed into /usr/local): remove it"
        fi
        fail "\"$program\" starts '$found', not the package's /usr/bin/$program"
    fi
done
echo "package test: installed $(printf '%s\n' "${installed[@]}" | grep -c .) paths; $version"

# A page's password field filled through the installed extension and host,
# each browser in an environment of its own, with no host manifest of a user's.
if [ "$browsers" = 1 ]; then
    # The browser tests' own Node.js modules, removed however the test ends.
    browser_work=$(mktemp -d)
    for browser in chromium firefox; do
        browser_started=$SECONDS
        run --x11 bash "$project_dir/tests/browser/run.sh" --installed "$browser_work" "$browser" \
            || fail "the installed extension and host did not fill in $browser"
        echo "package test: $browser filled a page's field ($((SECONDS - browser_started)) s)"
    done
    rm -rf "$browser_work"
    browser_work=
fi

purge_on_exit=0
apt_get purge -y -q veltrin
! dpkg-query -W -f='${Status}' veltrin 2>/dev/null | grep -q "installed" || fail "veltrin is still installed"
# Whatever is left must belong to another package too (shared folders such
# as /usr/share/man/man1).
for path in "${installed[@]}"; do
    [ -e "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then
        continue
    fi
    fail "left behind after removal: $path"
done
echo "package test: removed, nothing left behind"
