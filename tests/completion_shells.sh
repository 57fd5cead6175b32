#!/usr/bin/env bash
# Loads veltrin-cli's zsh and fish completions in the real shells, as their
# completion systems do, and checks what they offer for typical command lines.
#   tests/completion_shells.sh COMPLETION_FOLDER
set -uo pipefail

folder=$1
here=$(dirname "$0")
failures=0
# check SHELL NAME EXPECTED WORDS: what SHELL offers at the end of WORDS.
check() {
    local shell=$1 name=$2 expected=$3 words=$4 got
    if [ "$shell" = zsh ]; then
        got=$(timeout 60 zsh -f "$here/completion_zsh.zsh" "$folder" "$words")
    else
        got=$(timeout 60 fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$folder/veltrin-cli.fish" "$words" \
                | cut -f1)
    fi
    got=$(sort <<<"$got" | paste -sd ' ')
    if [[ $got == "$expected" ]]; then
        echo "PASS: $shell: $name"
    else
        echo "FAIL: $shell: $name: expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
}

for shell in zsh fish; do
    check $shell "all long options" "--copy --help --stdin --version" "veltrin-cli --"
    check $shell "all options after a dash" "--copy --help --stdin --version -h -v" "veltrin-cli -"
    check $shell "options after the site" "--stdin" "veltrin-cli example.com --st"
    check $shell "nothing offered after --" "" "veltrin-cli -- --c"
done
# Neither offers file names for the site.
check fish "nothing offered for the site" "" "veltrin-cli ex"
exit $((failures > 0))
