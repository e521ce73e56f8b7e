#!/usr/bin/env bash
# Cross-builds Tessaly for Windows with mingw-w64.
#   bash scripts/build-windows.sh [64|32] [BUILD_DIR] [TARGET...]
# 64 (x86_64) is the default; the build goes to build-win64/ or build-win32/. The 64-bit build
# has the windows too (tessaly.exe, tessaly-report.exe) on Qt built from Debian's source by
# scripts/build-qt-mingw.sh (once; later builds take its cache), and puts the programs with
# Qt's DLLs, the platform plugin and the help into BUILD_DIR/dist, ready to run or to pack.
# The 32-bit build is the core and tessaly-cli.exe, statically linked.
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
qt=()
if [ "$bits" = 64 ]; then
  prefix="$(bash scripts/build-qt-mingw.sh | tail -n 1)"
  qt=(-DTESSALY_QT_PREFIX="$prefix")
fi
cmake --preset "win$bits" -B "$dir" "${qt[@]}" >/dev/null
cmake --build "$dir" -j "${TESSALY_JOBS:-$(nproc)}" "${targets[@]}"
if [ "$bits" = 64 ] && [ ${#targets[@]} -eq 0 ]; then
  bash scripts/deploy-windows.sh "$dir" "$prefix"
fi
