#!/usr/bin/env bash
# Loads veltrin-cli's bash completion, and veltrin's when given, as
# bash-completion would and checks what they offer for typical command lines.
#   tests/completion.sh COMPLETION_FILE [VELTRIN_COMPLETION_FILE]
set -uo pipefail

source "$1" || exit 1
[[ $(complete -p veltrin-cli 2>/dev/null) == *"-F _veltrin_cli"* ]] || {
    echo "FAIL: the completion is not registered for veltrin-cli"
    exit 1
}
if [ $# -gt 1 ]; then
    source "$2" || exit 1
    [[ $(complete -p veltrin 2>/dev/null) == *"-F _veltrin"* ]] || {
        echo "FAIL: the completion is not registered for veltrin"
        exit 1
    }
fi

failures=0
# check NAME EXPECTED WORDS...: completes the last of WORDS (the word being typed).
check() {
    local name=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local program=${COMP_WORDS[0]}
    "_${program//-/_}" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
    if [[ $got == "$expected" ]]; then
        echo "PASS: $name"
    else
        echo "FAIL: $name: expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
}

check "all long options" "-- --copy --copy= --help --stdin --version" veltrin-cli --
check "all options after a dash" "-- --copy --copy= --help --stdin --version -h -v" veltrin-cli -
check "--c completes --copy" "--copy --copy=" veltrin-cli --c
check "--s completes --stdin" "--stdin" veltrin-cli --s
check "--v completes --version" "--version" veltrin-cli --v
check "options after the site" "--stdin" veltrin-cli example.com --st
check "nothing offered for the site" "" veltrin-cli ex
check "nothing offered after --" "" veltrin-cli -- --c
check "nothing offered for the seconds" "" veltrin-cli --copy = ""
if [ $# -gt 1 ]; then
    check "veltrin: its options" "--help --register-browsers --unregister-browsers --version" veltrin --
    check "veltrin: --r completes --register-browsers" "--register-browsers" veltrin --r
    check "veltrin: the toolkit's options too" "-platform" veltrin -p
    check "veltrin: platform names" "wayland xcb" veltrin -platform ""
    check "veltrin: style names" "Fusion" veltrin -style F
    check "veltrin: nothing offered but options" "" veltrin ex
fi
exit $((failures > 0))
