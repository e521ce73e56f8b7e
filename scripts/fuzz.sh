#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs them one after the other, the
# SECONDS (default 60) shared between them. Exits non-zero when a fuzzer finds a fault; the
# input that caused it is left in the build directory as crash-*/leak-*/timeout-*.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSALY_FUZZ_BUILD:-$root/build-fuzz}"

cmake -S "$root" -B "$build" -G Ninja -DTESSALY_FUZZ=ON -DTESSALY_GUI=OFF -DTESSALY_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j6 --target fuzz_version_block make_version_seeds fuzz_snapshot_document
share=$(( seconds / 2 ))

corpus="$build/corpus-version"
seeds="$build/seeds-version"
mkdir -p "$corpus" "$seeds"
"$build/fuzz/make_version_seeds" "$seeds"

cd "$build"
"$build/fuzz/fuzz_version_block" "$corpus" "$seeds" \
    -max_total_time="$share" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$build/" -print_final_stats=1

corpus="$build/corpus-snapshot"
mkdir -p "$corpus"
"$build/fuzz/fuzz_snapshot_document" "$corpus" "$root/fuzz/seeds-snapshot" \
    -max_total_time="$(( seconds - share ))" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$build/" -print_final_stats=1
