#!/usr/bin/env bash
# Loads veltrin-cli's bash completion as bash-completion would and checks what
# it offers for typical command lines.
#   tests/completion.sh COMPLETION_FILE
set -uo pipefail

source "$1" || exit 1
[[ $(complete -p veltrin-cli 2>/dev/null) == *"-F _veltrin_cli"* ]] || {
    echo "FAIL: the completion is not registered for veltrin-cli"
    exit 1
}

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
    _veltrin_cli veltrin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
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
exit $((failures > 0))
