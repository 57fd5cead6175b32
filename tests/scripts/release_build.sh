#!/usr/bin/env bash
# A release build (scripts/common.sh's configure_release, as package.sh uses
# it) starts from an empty build folder whatever an earlier configuration
# left there, records no trace of a project folder whose path has a space,
# and check_no_sanitizer refuses a program built with a sanitizer.
#   tests/scripts/release_build.sh PROJECT_DIR
set -uo pipefail
project=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# The working tree as it is, in a folder named "c c".
copy="$work/c c/veltrin"
mkdir -p "$copy"
tar -C "$project" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$copy" -xf -
build="$copy/build/package"

# What an earlier sanitizer build left in the release's build folder.
cmake -S "$copy" -B "$build" -G Ninja -DVELTRIN_SANITIZE=ON -DBUILD_TESTING=OFF -DVELTRIN_BENCH=OFF \
    > "$work/stale.log" 2>&1 || { cat "$work/stale.log"; exit 1; }
bash -c 'source "$1/scripts/common.sh" && prepare_reproducible_build && configure_release "$2"' \
    - "$copy" "$build" > "$work/configure.log" 2>&1 || { fail "configure_release failed:"; cat "$work/configure.log"; }
cmake --build "$build" --target veltrin-cli --parallel 2 > "$work/build.log" 2>&1 ||
    { fail "the release build failed:"; tail -n 30 "$work/build.log"; }
program=$build/veltrin-cli

if [ -f "$program" ]; then
    bash -c 'source "$1/scripts/common.sh" && check_no_sanitizer "$2"' - "$copy" "$program" ||
        fail "stale cache: the release build of veltrin-cli has a sanitizer"
    # Neither the objects nor the program hold the folder's path.
    leaks=$(grep -rlF -- "$work/c c" "$build" --include='*.o' --include=veltrin-cli | head -n 3)
    [ -z "$leaks" ] || fail "space in the path: '$work/c c' is recorded in ${leaks//$'\n'/, }"
fi

# The check itself, on a program with a sanitizer's runtime and one without.
printf 'int main(int argc, char **) { return argc << 30 << 2; }\n' > "$work/tiny.cpp"
g++ -o "$work/plain" "$work/tiny.cpp"
g++ -fsanitize=address,undefined -o "$work/sanitized" "$work/tiny.cpp"
g++ -fsanitize=undefined -static-libubsan -s -o "$work/static-ubsan" "$work/tiny.cpp"
check() {
    bash -c 'source "$1/scripts/common.sh" && check_no_sanitizer "$2"' - "$project" "$1" 2> "$work/check.log"
}
check "$work/plain" || fail "check_no_sanitizer refused a plain program: $(cat "$work/check.log")"
for program in sanitized static-ubsan; do
    if check "$work/$program"; then
        fail "check_no_sanitizer accepted $program"
    elif ! grep -q "$work/$program: built with a sanitizer" "$work/check.log"; then
        fail "check_no_sanitizer did not name $program: $(cat "$work/check.log")"
    fi
done

[ "$failures" = 0 ] && echo "release build: all cases passed"
exit $((failures > 0))
