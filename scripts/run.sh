#!/usr/bin/env bash
# Sets up, builds and starts Tessaly (only the programs, not the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tessaly tessaly-cli tessaly-report
exec build/src/app/tessaly "$@"
