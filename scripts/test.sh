#!/usr/bin/env bash
# Sets up, builds and runs every test: the full build, the core again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the version-block fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

echo "== build and test =="
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== core tests under ASan and UBSan =="
bash scripts/build.sh build-asan -DTESSALY_SANITIZE=ON -DTESSALY_GUI=OFF -DTESSALY_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -L core

echo "== fuzzing the version-block reader =="
bash scripts/fuzz.sh "${TESSALY_FUZZ_SECONDS:-60}"
