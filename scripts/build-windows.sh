#!/usr/bin/env bash
# Cross-builds tessaly-cli.exe and the core tests for Windows with mingw-w64, statically linked.
#   bash scripts/build-windows.sh [64|32] [BUILD_DIR]
# 64 (x86_64) is the default; the build goes to build-win64/ or build-win32/.
set -euo pipefail
cd "$(dirname "$0")/.."
bits="${1:-64}"
case "$bits" in
  64|32) ;;
  *) echo "build-windows.sh: the first argument is 64 or 32, not \"$bits\"" >&2; exit 2 ;;
esac
dir="${2:-build-win$bits}"
shift $(( $# < 2 ? $# : 2 ))
# Further arguments name the targets to build (all of them when none is named).
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --preset "win$bits" -B "$dir" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
