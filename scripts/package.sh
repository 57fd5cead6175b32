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

ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" dpkg-dev lintian man-db appstream
# hardening-check; the recommended packages would add hundreds of megabytes.
ensure_packages --no-install-recommends devscripts

# The same bytes from every build of a commit: CPack and rcc take their time
# stamps from SOURCE_DATE_EPOCH, and the compiler records the project folder
# as "." (configure_release).
prepare_reproducible_build

build_dir="$project_dir/build/package"
configure_release "$build_dir" -DVELTRIN_SYSTEM_HOST_MANIFESTS=ON
cmake --build "$build_dir" --parallel "$jobs"
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/veltrin_*.deb)
deb=${debs[0]}
echo "Package: $deb"

# Errors and warnings fail; the few remaining informational tags are listed
# in the README. One warning is left to the check below: AppStream 1.0
# (Debian 13) wants a homepage URL in the metadata, lintian reports any
# warning of AppStream's as a failed validation, and Veltrin has no public web
# site to name. (Neither an override file in the package nor --suppress-tags
# would do: Debian 12's lintian does not know that tag and rejects both.)
lintian_report=$(lintian --fail-on none --info "$deb" 2>&1) || {
    echo "$lintian_report" >&2
    echo "lintian failed" >&2
    exit 1
}
echo "$lintian_report"
accepted='^W: veltrin: appstream-metadata-validation-failed( |$)'
if [ -n "$(grep -E '^[EW]: ' <<<"$lintian_report" | grep -v -E "$accepted" || true)" ]; then
    echo "lintian: errors or warnings" >&2
    exit 1
fi
if grep -q -E "$accepted" <<<"$lintian_report"; then
    echo "lintian: no errors; one warning accepted, appstream-metadata-validation-failed: this AppStream" \
         "asks the metadata for a homepage URL and Veltrin has no public web site to name" \
         "(appstreamcli validates the metadata itself below)"
else
    echo "lintian: no errors or warnings"
fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
# The AppStream metadata, as the package holds it.
validate_appstream "$unpacked/usr/share/metainfo/org.veltrin.PasswordGenerator.metainfo.xml"

# The packaged programs, as the package holds them, carry every protection
# and no sanitizer.
# Control-flow marking (IBT, SHSTK) is out of reach: Debian 12's C start files
# lack it, and the linker marks a program only when every object has it.
not_required=(--nocfprotection)
# Branch protection (BTI and PAC) is arm64's alone; Debian 13's
# hardening-check asks for it on every architecture, Debian 12's knows none.
if [ "$(dpkg --print-architecture)" != arm64 ] && [[ $(hardening-check --help 2>&1) == *--nobranchprotection* ]]; then
    not_required+=(--nobranchprotection)
fi
hardening_status=0
programs=("$unpacked/usr/bin/veltrin" "$unpacked/usr/bin/veltrin-cli" "$unpacked/usr/libexec/veltrin/veltrin-copy")
check_no_sanitizer "${programs[@]}" || hardening_status=$?
hardening-check "${not_required[@]}" "${programs[@]}" || hardening_status=$?
if [ "$hardening_status" != 0 ]; then
    echo "a packaged program lacks a protection or has a sanitizer" >&2
    exit 1
fi

# The manual pages render without a single groff or man warning.
for page in veltrin veltrin-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$build_dir/resources/$page.1" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page.1: $warnings" >&2
        exit 1
    fi
done
echo "man: both pages render cleanly"

[ "$install_test" = 1 ] || exit 0

rm -rf "$unpacked"
exec "$project_dir/scripts/package-test.sh" "$deb"
