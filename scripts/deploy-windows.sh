#!/usr/bin/env bash
# Puts the 64-bit Windows programs of BUILD_DIR together with what they need to run on a
# Windows with nothing installed: Qt's DLLs (which carry the compiler's runtime inside), the
# Windows platform plugin and style, and the help file, in BUILD_DIR/dist.
#   bash scripts/deploy-windows.sh BUILD_DIR QT_PREFIX
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"
qt="$2"
dist="$dir/dist"
rm -rf "$dist"
mkdir -p "$dist/platforms" "$dist/styles"
for program in src/app/tessaly.exe src/report/tessaly-report.exe src/cli/tessaly-cli.exe src/helper/tessaly-capture.exe; do
  cp "$dir/$program" "$dist/"
done
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6PrintSupport; do
  cp "$qt/bin/$dll.dll" "$dist/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
cp src/app/Tessaly.hlp "$dist/"
# Nothing may need a DLL that is neither beside the programs nor a part of Windows.
missing="$(for f in "$dist"/*.exe "$dist"/*.dll "$dist"/*/*.dll; do
  x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\tDLL Name: //p'
done | sort -u | while read -r dll; do
  if [ ! -e "$dist/$dll" ] && [[ ! "${dll,,}" =~ ^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|winspool\.drv|imm32|winmm|ws2_32|version|uxtheme|dwmapi|shlwapi|setupapi|netapi32|userenv|wtsapi32|d3d9|d3d11|d3d12|dxgi|dwrite|d2d1|opengl32|msvcrt|authz|mpr|ntdll|shcore|crypt32|cfgmgr32|comctl32|rpcrt4|bcrypt|dxguid)(\.dll)?$|^api-ms-win- ]]; then
    echo "$dll"
  fi
done)"
if [ -n "$missing" ]; then
  echo "deploy-windows.sh: the programs need DLLs that are not beside them: $missing" >&2
  exit 1
fi
echo "$dist: $(du -sh "$dist" | cut -f1)"
