#!/usr/bin/env bash
# Builds the Windows programs and their tests and runs the tests under Wine, in a private Wine
# prefix made once for this run; then the installer and the installed programs, in a fresh one.
#   bash scripts/test-windows.sh [LINUX_TESSALY_CLI]
# With the Linux tessaly-cli given, the check of the console tool also has the Linux tools read
# the documents that the Windows one writes. The 32-bit build is always compiled; its tests run
# where wine32 (the i386 architecture) is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_cli="${1:-}"
if [ -n "$linux_cli" ]; then
  linux_cli="$(realpath "$linux_cli")"
fi
# shellcheck source=wine-prefix.sh
. scripts/wine-prefix.sh
trap tessaly_remove_prefix EXIT

status=0
for bits in 64 32; do
  dir="build-win$bits"
  echo "== Windows $bits-bit: build =="
  if [ "$bits" = 32 ] && ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    # Without wine32 nothing 32-bit can run: the program is built, its tests are not.
    bash scripts/build-windows.sh "$bits" "$dir" tessaly-cli
    echo "wine32 is not installed: the 32-bit tessaly-cli.exe is built, its tests are not (see README, Windows)"
    continue
  fi
  bash scripts/build-windows.sh "$bits" "$dir"
  cmake "$dir" -DTESSALY_LINUX_CLI="$linux_cli" >/dev/null
  echo "== Windows $bits-bit: tests under Wine =="
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 300 || status=$?
done
echo "== Windows: the installer and the installed programs =="
installer="$(bash scripts/windows-installer.sh build-win64 | tail -n 1)" || status=1
bash tests/windows/windows_programs.sh "$installer" build-win64/windows-screens "$linux_cli" || status=$?
exit "$status"
