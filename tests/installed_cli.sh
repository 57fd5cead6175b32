#!/usr/bin/env bash
# veltrin-cli as installed (scripts/start.sh's build/start, the package):
# installs the build into a folder of the test's own and checks that the
# installed veltrin-cli finds its --copy helper there, off the PATH's folder,
# and not the build folder's. Needs an X display.
#   tests/installed_cli.sh BUILD_DIR
set -euo pipefail

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null

fail() {
    echo "FAIL: $*"
    exit 1
}
[ ! -e "$prefix/bin/veltrin-copy" ] || fail "the helper was installed beside veltrin-cli, on the PATH"
helper=$(find "$prefix" -name veltrin-copy -type f)
[ -n "$helper" ] || fail "the helper was not installed"
# The build folder's helper is out of reach: only the installed one can serve.
said=$(printf 'correct horse\n' | "$prefix/bin/veltrin-cli" --stdin --copy=1 example.com 2>&1) \
    || fail "the installed veltrin-cli --copy failed: $said"
[[ $said == *"cleared the clipboard."* ]] || fail "the installed veltrin-cli --copy said: $said"
echo "PASS: the installed veltrin-cli --copy ran ${helper#"$prefix"/}"
rm "$helper"
status=0
said=$(printf 'correct horse\n' | "$prefix/bin/veltrin-cli" --stdin --copy=1 example.com 2>&1) || status=$?
[ "$status" = 2 ] && [[ $said == *"veltrin-copy, which --copy needs, is not installed"* ]] \
    || fail "without its helper, the installed veltrin-cli --copy said ($status): $said"
echo "PASS: without the helper, --copy says so"
