#!/usr/bin/env bash
# The Windows programs as a user gets them, under Wine in a fresh prefix on a display of its
# own (Xvfb): the installer run silently, the installed console tool and report, the window
# of the installed tessaly.exe (a screenshot kept in OUT_DIR), and the silent uninstall,
# which must leave no file behind. The programs, the installer, the uninstaller, the Start
# menu entry and the window show Tessaly's own icon.
#   windows_programs.sh INSTALLER OUT_DIR [LINUX-TESSALY-CLI]
set -euo pipefail
installer="$(realpath "$1")"
out="$(realpath "$2")"
linux="${3:-}"
mkdir -p "$out"
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's menu builder turns the Start menu entries into desktop entries and their icons into
# PNG files: into the test's own folder, not the user's ~/.local/share.
export XDG_DATA_HOME="$work/data"
drawn="$(cd "$(dirname "$0")/../.." && pwd)/src/ui/icons/tessaly.xpm"
xvfb=""
cleanup() {
  wineserver --kill >/dev/null 2>&1 || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() { # check NAME COMMAND...: the command must succeed
  local name="$1"
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

# A display of its own: Xvfb picks a free number and tells it.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
wineboot --init >/dev/null 2>&1
wineserver --wait

programs="$WINEPREFIX/drive_c/Program Files/Tessaly"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tessaly"
wine "$installer" /S
wineserver --wait
check "the silent install puts tessaly.exe into Program Files" test -f "$programs/tessaly.exe"
check "the installer adds the Start menu entry" test -f "$menu/Tessaly.lnk"
check "the installer adds the uninstaller" test -f "$programs/uninstall.exe"
find "$programs" -type f | sed "s|^$programs/||" | sort >"$work/installed.txt"

# The first icon group of a Windows program, as a .ico file.
icon_of() { wrestool -x -t14 "$1" >"$2" 2>/dev/null && [ -s "$2" ]; }
# The sizes of a .ico file, smallest first, on one line.
icon_sizes() { icotool -l "$1" | sed -nE 's/.*--width=([0-9]+).*/\1/p' | sort -n | tr '\n' ' ' | sed 's/ $//'; }
# Whether a picture has the very pixels of the drawn 32-pixel icon.
is_drawn_icon() { compare -metric AE "$1" "$drawn" null: >/dev/null 2>&1; }
for program in tessaly.exe tessaly-report.exe tessaly-cli.exe tessaly-capture.exe uninstall.exe; do
  icon="$work/${program%.exe}.ico"
  sizes="$( (icon_of "$programs/$program" "$icon" && icon_sizes "$icon") || true)"
  check "$program carries the icon in 16, 24, 32, 48, 64 and 256 pixels" test "$sizes" = "16 24 32 48 64 256"
  icotool -x -w 32 -o "$work/${program%.exe}-32.png" "$icon" 2>/dev/null || true
  check "$program's 32-pixel icon is Tessaly's drawn picture" is_drawn_icon "$work/${program%.exe}-32.png"
done
icon_of "$installer" "$work/setup.ico" || true
check "the installer shows Tessaly's icon" test "$(icon_sizes "$work/setup.ico")" = "16 24 32 48 64 256"
# The Start menu entry as the desktop got it: its picture comes from tessaly.exe's icon.
entry_icon="$(find "$XDG_DATA_HOME/icons/hicolor/32x32/apps" -name '*_tessaly.0.png' 2>/dev/null | head -n 1)"
check "the Start menu entry shows tessaly.exe's icon" test -n "$entry_icon"
[ -z "$entry_icon" ] || check "the Start menu entry's icon is Tessaly's drawn picture" is_drawn_icon "$entry_icon"

wine "C:\\Program Files\\Tessaly\\tessaly-cli.exe" list >"$work/list.txt"
check "the installed tessaly-cli.exe lists kernel32" grep -qi '^KERNEL32.DLL ' "$work/list.txt"

# The report of a document written on Linux.
if [ -n "$linux" ]; then
  "$linux" list --json >"$work/linux.json"
else
  cat >"$work/linux.json" <<'DOC'
{"format": "tessaly-snapshot", "version": 1, "createdAt": "2026-12-25T10:00:00.000+00:00", "comparison": false,
 "unreadableProcesses": 0, "modules": [
 {"module": "LIBC.SO.6", "usage": 2, "size": 1974272, "path": "/usr/lib/x86_64-linux-gnu/libc.so.6", "fileDate": "2026-01-01",
  "processes": [{"processName": "/usr/bin/bash", "processId": 100, "usageCount": 1}]},
 {"module": "LIBZ.SO.1", "usage": 1, "size": 122880, "path": "/usr/lib/x86_64-linux-gnu/libz.so.1", "fileDate": null,
  "processes": [{"processName": "/usr/bin/bash", "processId": 100, "usageCount": 1}]}]}
DOC
fi
wine "C:\\Program Files\\Tessaly\\tessaly-report.exe" "Z:$work/linux.json" -o "Z:$work/report.pdf"
pdftotext -layout "$work/report.pdf" "$work/report.txt"
check "the report under Wine has its title" grep -q 'Tessaly - DLL Usage List' "$work/report.txt"
check "the report under Wine lists the Linux modules" grep -q 'LIBC.SO.6' "$work/report.txt"
check "the report under Wine gives the Linux paths" grep -q '/usr/lib/x86_64-linux-gnu/libc.so.6' "$work/report.txt"
cp "$work/report.pdf" "$out/tessaly-report-windows.pdf"

# The window of the installed program: a top-level window titled Tessaly, its first list.
wine "C:\\Program Files\\Tessaly\\tessaly.exe" >"$work/window.log" 2>&1 &
shown=0
for _ in $(seq 120); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Tessaly"'; then shown=1; break; fi
  sleep 0.5
done
check "tessaly.exe shows a top-level window titled Tessaly" test "$shown" = 1
sleep 3
import -window root "$out/tessaly-windows.png"
check "the screenshot is kept" test -s "$out/tessaly-windows.png"
# The window's own icon, as Wine hands it to the display (_NET_WM_ICON: width, height, then
# ARGB pixels, the 32-pixel one first), written out in ImageMagick's pixel enumeration.
frame="$(xwininfo -root -tree | grep '"Tessaly"' | head -n 1 | awk '{print $1}')"
xprop -id "$frame" -notype 32c _NET_WM_ICON 2>/dev/null | sed 's/^[^=]*= //' | tr ',' '\n' |
  awk 'NR == 1 { w = $1 } NR == 2 { h = $1; print "# ImageMagick pixel enumeration: " w "," h ",255,srgba" }
       NR > 2 && NR <= 2 + w * h { v = $1 + 0; i = NR - 3
         printf "%d,%d: (%d,%d,%d,%d)\n", i % w, int(i / w), int(v / 65536) % 256, int(v / 256) % 256, v % 256, int(v / 16777216) % 256 }' \
  >"$work/window-icon.txt"
convert "txt:$work/window-icon.txt" "$work/window-icon.png" 2>/dev/null || true
check "the window's icon is Tessaly's drawn picture" is_drawn_icon "$work/window-icon.png"
# The first list, as the user reaches it: a click into its rows, the typed name picks
# KERNEL32.DLL out (the second screenshot shows it), and Ctrl+C copies the picked row to the
# clipboard, which Wine shares with the display.
geometry="$(xwininfo -root -tree | grep '"Tessaly"' | head -n 1 | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -n 1)"
if [ -n "$geometry" ]; then
  x="$(sed -E 's/.*\+([0-9]+)\+[0-9]+$/\1/' <<<"$geometry")"
  y="$(sed -E 's/.*\+([0-9]+)$/\1/' <<<"$geometry")"
  xdotool mousemove $((x + 150)) $((y + 150)) click 1
  sleep 1
  xdotool type --delay 50 'KERNEL32'
  sleep 1
  import -window root "$out/tessaly-windows-kernel32.png"
  xdotool key ctrl+c
  sleep 1
  timeout 10 xclip -selection clipboard -o >"$work/clipboard.txt" 2>/dev/null || true
fi
check "the first list window lists KERNEL32.DLL" grep -qiE '^KERNEL32.DLL[[:space:]]+[0-9]+[[:space:]]+[0-9]+.*C:\\windows\\system32\\kernel32.dll' "$work/clipboard.txt"
wineserver --kill
sleep 1

wine "C:\\Program Files\\Tessaly\\uninstall.exe" /S
wineserver --wait
for _ in $(seq 40); do [ -e "$programs" ] || break; sleep 0.5; done
check "the silent uninstall removes the program folder" test ! -e "$programs"
check "the silent uninstall removes the Start menu entry" test ! -e "$menu"
if [ -e "$programs" ]; then
  echo "left behind:"
  find "$programs" | sed 's/^/  /'
fi
echo "installed: $(wc -l <"$work/installed.txt") files"
[ "$failures" -eq 0 ]
