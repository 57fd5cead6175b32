#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes each for a bounded time
# (seconds, default 60, per target), starting from the committed seeds: the
# derivation, and the reader of the browser's messages.
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" "${fuzz_packages[@]}"
build_dir="$project_dir/build/fuzz"
CC=clang CXX=clang++ cmake -S "$project_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRIN_FUZZ=ON -DBUILD_TESTING=OFF -DVELTRIN_BENCH=OFF
cmake --build "$build_dir" --parallel "$jobs" --target fuzz_derivation fuzz_nativemessage

# New inputs go to a scratch folder; the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fuzz TARGET SEEDS
fuzz() {
    mkdir "$work/$1"
    "$build_dir/tests/fuzz/$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$project_dir/build/fuzz/$1-" -print_final_stats=1 \
        "$work/$1" "$project_dir/tests/fuzz/$2"
}
fuzz fuzz_derivation corpus
fuzz fuzz_nativemessage corpus-nativemessage
