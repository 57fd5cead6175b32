#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it.
#   scripts/package.sh          build/package/veltrin_VERSION_ARCH.deb, checked by lintian
#   scripts/package.sh --test   then also installs it with apt-get, runs the installed
#                               programs' files, and removes it again, checking that
#                               nothing is left behind (machine-wide: root or sudo)
source "$(dirname "$0")/common.sh"

install_test=0
case "${1:-}" in
    "")     ;;
    --test) install_test=1 ;;
    *)      echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" dpkg-dev lintian man-db
# hardening-check; the recommended packages would add hundreds of megabytes.
ensure_packages --no-install-recommends devscripts
# The installed programs run in an environment of their own, with a D-Bus session.
[ "$install_test" = 0 ] || ensure_packages dbus

# The same bytes from every build of a commit: CPack and rcc take their time
# stamps from SOURCE_DATE_EPOCH, and dpkg-buildflags maps the current folder,
# now the project's, to "." in what the compiler records.
prepare_reproducible_build

# Built with every one of Debian's compiler and linker hardening flags: PIE,
# full RELRO with BIND_NOW, the stack protector and fortified functions.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build_dir="$project_dir/build/package"
configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELTRIN_BENCH=OFF \
    -DVELTRIN_SYSTEM_HOST_MANIFESTS=ON \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
rm -f "$build_dir"/veltrin_*.deb
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/veltrin_*.deb)
deb=${debs[0]}
echo "Package: $deb"

# Errors and warnings fail; the few remaining informational tags are listed
# in the README.
lintian --fail-on error,warning --info "$deb"
echo "lintian: no errors or warnings"

# Both packaged programs, as the package holds them, carry every protection.
# Control-flow marking (IBT, SHSTK) is out of reach: Debian 12's C start files
# lack it, and the linker marks a program only when every object has it.
unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
hardening_status=0
hardening-check --nocfprotection "$unpacked/usr/bin/veltrin" "$unpacked/usr/bin/veltrin-cli" || hardening_status=$?
rm -rf "$unpacked"
if [ "$hardening_status" != 0 ]; then
    echo "hardening-check: a packaged program lacks a protection" >&2
    exit 1
fi

# The manual pages render without a single groff or man warning.
for page in veltrin veltrin-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$project_dir/resources/man/$page.1" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page.1: $warnings" >&2
        exit 1
    fi
done
echo "man: both pages render cleanly"

[ "$install_test" = 1 ] || exit 0

fail() {
    echo "package test: $*" >&2
    exit 1
}

apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1200 "$@"
}

# The test checks the package's own files, found through dpkg, never whatever
# copy comes first on this machine; and the package is gone again however the
# test ends.
purge_on_exit=1
trap '[ "$purge_on_exit" = 0 ] || apt_get purge -y -q veltrin >/dev/null 2>&1 || true' EXIT
apt_get install -y -q "$deb"
mapfile -t installed < <(dpkg -L veltrin)
for expected in /usr/bin/veltrin /usr/bin/veltrin-cli \
                /usr/share/applications/org.veltrin.PasswordGenerator.desktop \
                /usr/share/metainfo/org.veltrin.PasswordGenerator.metainfo.xml \
                /usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/veltrin.png \
                /usr/share/man/man1/veltrin.1.gz /usr/share/man/man1/veltrin-cli.1.gz \
                /usr/share/bash-completion/completions/veltrin-cli \
                /usr/share/doc/veltrin/copyright /usr/share/doc/veltrin/changelog.gz; do
    printf '%s\n' "${installed[@]}" | grep -qx "$expected" || fail "the package lacks $expected"
    [ -f "$expected" ] || fail "$expected was not installed"
done

# The installed programs, each by its own path, in an environment of their own.
run() {
    "$project_dir/tests/own-environment.sh" "$@"
}
version=$(run /usr/bin/veltrin-cli --version)
[ "$version" = "veltrin-cli 1.0.3" ] || fail "veltrin-cli --version said '$version'"
# The same password as every other build: computed once with an independent
# Python model (hashlib.md5) for "correct horse" and "example.com".
password=$(printf 'correct horse\n' | run /usr/bin/veltrin-cli example.com)
[ "$password" = "whyrulley-fai-96" ] || fail "the installed veltrin-cli derived a different password"
# check_page PAGE HEADING: the installed page renders, with that section.
check_page() {
    local shown
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "/usr/share/man/man1/$1.1.gz" 2>/dev/null) || true
    [[ $shown == *"$2"* ]] || fail "the installed $1(1) does not render"
}
check_page veltrin SECURITY
check_page veltrin-cli "EXIT STATUS"
bash "$project_dir/tests/completion.sh" /usr/share/bash-completion/completions/veltrin-cli >/dev/null \
    || fail "the installed completion does not complete the options"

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
