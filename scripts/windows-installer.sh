#!/usr/bin/env bash
# Makes the Windows installer tessaly-setup-VERSION.exe with NSIS (Debian: nsis) from the
# programs that scripts/build-windows.sh 64 put in BUILD_DIR/dist. Prints its path.
#   bash scripts/windows-installer.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$(realpath "${1:-build-win64}")"
dist="$dir/dist"
if [ ! -f "$dist/tessaly.exe" ]; then
  echo "windows-installer.sh: $dist/tessaly.exe is missing (run scripts/build-windows.sh 64 first)" >&2
  exit 1
fi
# The programs' icon, made by the build beside their version resource.
icon="$dir/src/version/tessaly.ico"
if [ ! -f "$icon" ]; then
  echo "windows-installer.sh: $icon is missing (run scripts/build-windows.sh 64 first)" >&2
  exit 1
fi
if ! command -v makensis >/dev/null; then
  echo "windows-installer.sh: makensis is not installed (Debian package nsis; scripts/setup.sh windows)" >&2
  exit 1
fi
version="$(sed -nE 's/^project\(Tessaly VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
work="$dir/installer"
rm -rf "$work"
mkdir -p "$work"
# Every file of dist/, installed and removed by name; the folders deepest first on removal.
(
  cd "$dist"
  find . -type d | sort | while read -r d; do
    rel="${d#./}"
    [ "$rel" = "." ] && rel=""
    echo "SetOutPath \"\$INSTDIR${rel:+\\${rel//\//\\}}\""
    find "$d" -maxdepth 1 -type f | sort | while read -r f; do
      echo "File \"$dist/${f#./}\""
    done
  done
  echo "SetOutPath \"\$INSTDIR\""
) >"$work/files.nsh"
(
  cd "$dist"
  find . -type f | sort | while read -r f; do
    rel="${f#./}"
    echo "Delete \"\$INSTDIR\\${rel//\//\\}\""
  done
  find . -mindepth 1 -type d | sort -r | while read -r d; do
    rel="${d#./}"
    echo "RMDir \"\$INSTDIR\\${rel//\//\\}\""
  done
) >"$work/unfiles.nsh"
out="$dir/tessaly-setup-$version.exe"
makensis -V2 -DVERSION="$version" -DDIST="$dist" -DOUTFILE="$out" -DICON="$icon" \
  -DFILES="$work/files.nsh" -DUNFILES="$work/unfiles.nsh" scripts/windows-installer.nsi >&2
echo "$out"
