#!/usr/bin/env bash
# Builds the libFuzzer target with clang and fuzzes the derivation for a
# bounded time (seconds, default 60), starting from the committed seeds.
source "$(dirname "$0")/common.sh"

seconds=${1:-60}
ensure_packages "${build_packages[@]}" "${qt5_packages[@]}" "${fuzz_packages[@]}"
build_dir="$project_dir/build/fuzz"
CC=clang CXX=clang++ cmake -S "$project_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRIN_FUZZ=ON -DBUILD_TESTING=OFF -DVELTRIN_BENCH=OFF
cmake --build "$build_dir" --parallel "$jobs" --target fuzz_derivation

# New inputs go to a scratch folder; the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
"$build_dir/tests/fuzz/fuzz_derivation" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$project_dir/build/fuzz/" -print_final_stats=1 \
    "$work/corpus" "$project_dir/tests/fuzz/corpus"
