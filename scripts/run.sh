#!/usr/bin/env bash
# Sets up, builds and starts Tessaly (only the programs, not the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build build -j "$(nproc)" --target tessaly tessaly-cli tessaly-report
exec build/src/app/tessaly "$@"
