#!/usr/bin/env bash
# The bash completion of tessaly-cli, sourced and asked as bash asks it, against the built
# program: what it offers after `tessaly-cli `, after a command's `--`, for documents and for
# a folder option.
#   completion.sh COMPLETION_FILE TESSALY_CLI
set -uo pipefail
completion="$1"
cli="$2"
work="$(mktemp -d /tmp/tessaly-completion-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/docs/older" "$work/docs/shots.json.d"
ln -s "$cli" "$work/bin/tessaly-cli"
touch "$work/docs/before.json" "$work/docs/after.tessaly.json" "$work/docs/notes.txt" "$work/docs/JSON"
export PATH="$work/bin:$PATH"
# shellcheck source=/dev/null
source "$completion"
failures=0

# What the completion offers for a command line whose last word is the one being completed.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMPREPLY=()
  _tessaly_cli tessaly-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect "WORDS BEFORE|WORD" "WANTED..." "UNWANTED...": every wanted word offered, no unwanted one.
expect() {
  local line="$1" wanted="$2" unwanted="$3" got
  # shellcheck disable=SC2086
  got="$(offers ${line%|*} "${line#*|}")"
  for word in $wanted; do
    grep -qxF -- "$word" <<<"$got" || fail "'${line//|/ }' does not offer $word (offers: $(echo $got))"
  done
  for word in $unwanted; do
    grep -qxF -- "$word" <<<"$got" && fail "'${line//|/ }' offers $word (offers: $(echo $got))"
  done
}

# After the program's name: its commands, each one that the program takes.
commands="$(offers tessaly-cli "")"
for command in list compare version who stale metrics; do
  grep -qxF -- "$command" <<<"$commands" || fail "'tessaly-cli ' does not offer $command (offers: $(echo $commands))"
done
for command in $commands; do
  tessaly-cli "$command" --help >/dev/null 2>&1 || fail "'tessaly-cli ' offers $command, which is no command"
done

cd "$work/docs"
# Each case: the words before the one completed|the word completed; wanted; unwanted.
while IFS=';' read -r line wanted unwanted; do
  [ -n "$line" ] && expect "$line" "$wanted" "$unwanted"
done <<'CASES'
tessaly-cli|li;list;compare
tessaly-cli stale|--;--json --help;--textfile --exact list
tessaly-cli stale|--j;--json;--help
tessaly-cli who|--;--exact --json;--textfile
tessaly-cli compare|;before.json after.tessaly.json older shots.json.d;notes.txt JSON list
tessaly-cli compare before.json|;after.tessaly.json older;notes.txt
tessaly-cli compare --json|a;after.tessaly.json;before.json notes.txt
tessaly-cli metrics --textfile|;older shots.json.d;before.json notes.txt
tessaly-cli metrics --textfile =|o;older;before.json notes.txt
tessaly-cli version|n;notes.txt;before.json
tessaly-cli who|;;before.json notes.txt
CASES

[ "$failures" -eq 0 ] || exit 1
echo "the completion offers the commands, the options of a command and the documents"
