#!/usr/bin/env bash
# Configures and builds Tessaly with a preset of CMakePresets.json ("release" unless
# --preset NAME comes first) into build/ (or the folder given); further arguments go to cmake.
#   bash scripts/build.sh [--preset NAME] [DIR] [-DNAME=VALUE...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=release
if [ "${1:-}" = --preset ]; then
  preset="$2"
  shift 2
fi
dir="${1:-build}"
shift || true
cmake --preset "$preset" -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "${TESSALY_JOBS:-$(nproc)}"
