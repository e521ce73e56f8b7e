#!/usr/bin/env bash
# The Windows console tool under Wine: list, list --json, compare and version, with the exit
# statuses and texts a user relies on; with the Linux tool given, the Linux tools read the
# Windows documents. Usage: windows_documents.sh TESSALY-CLI.EXE [LINUX-TESSALY-CLI]
set -euo pipefail
exe="$1"
linux="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
check() { # check NAME COMMAND...: the command must succeed
  local name="$1"
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

wine "$exe" list >"$work/list.txt" 2>"$work/list.err"
check "list prints the header" grep -q '^Module  *Usage  *Size  *File Date  *Full Path' "$work/list.txt"
check "list shows kernel32 with its Windows path" grep -qi 'KERNEL32.DLL .*C:\\windows\\system32\\kernel32.dll' "$work/list.txt"
wine "$exe" list --json >"$work/a.json"
wine "$exe" list --json >"$work/b.json"
check "the document is a snapshot" grep -q '"format": "tessaly-snapshot"' "$work/a.json"
check "the document spells paths as Windows does" grep -qi '"path": "C:\\\\windows\\\\system32\\\\kernel32.dll"' "$work/a.json"
wine "$exe" compare "$work/a.json" "$work/b.json" >"$work/compare.txt"
check "compare under Wine" grep -q '^Change  *Module' "$work/compare.txt"
set +e
wine "$exe" compare "$work/a.json" "$work/missing.json" >"$work/bad.out" 2>"$work/bad.err"
code=$?
set -e
check "a missing document is exit 2" test "$code" = 2
check "a missing document names itself" grep -q 'missing.json: cannot open' "$work/bad.err"
check "nothing on standard output for bad input" test ! -s "$work/bad.out"
wine "$exe" version "$exe" >"$work/version.txt"
check "version reads its own RT_VERSION resource" grep -q '^CompanyName: Tessaly developers' "$work/version.txt"
if [ -n "$linux" ]; then
  "$linux" compare "$work/a.json" "$work/b.json" >"$work/linux-compare.txt"
  check "the Linux compare reads the Windows documents" grep -q '^Change  *Module' "$work/linux-compare.txt"
  "$linux" compare "$work/a.json" "$work/b.json" --json >"$work/linux-compare.json"
  check "the Linux comparison document of Windows snapshots" grep -q '"comparison": true' "$work/linux-compare.json"
fi
echo "$failures failed"
test "$failures" = 0
