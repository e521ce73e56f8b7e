#!/usr/bin/env bash
# The built manual pages as man renders them: without a warning of groff, with the sections a
# reader looks for, and tessaly-cli's with a subsection for every command the program has.
#   man_pages.sh TESSALY_CLI PAGE.1.gz...
set -uo pipefail
cli="$1"
shift
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for page in "$@"; do
  name="$(basename "$page" .1.gz)"
  warnings="$(MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$name(1): man warns: $warnings"
  text="$(MANWIDTH=100 man -l "$page" 2>/dev/null)"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$name(1) has no $section section"
  done
  grep -qE "^ *$name +- " <<<"$text" || fail "$name(1): the NAME section does not name $name"
  if [ "$name" = tessaly-cli ]; then
    for section in "EXIT STATUS" "DOCUMENT FORMATS" COMMANDS; do
      grep -qx "$section" <<<"$text" || fail "tessaly-cli(1) has no $section section"
    done
    commands="$("$cli" --help | awk '/^Subcommands:/ {on = 1; next} on && /^$/ {exit} on && /^  [a-z]/ {print $1}')"
    [ -n "$commands" ] || fail "tessaly-cli --help names no commands"
    for command in $commands; do
      grep -qE "^   tessaly-cli $command( |$)" <<<"$text" || fail "tessaly-cli(1) has no subsection for $command"
      # Every option of the command is on the page.
      for option in $("$cli" "$command" --help | awk '/^Options:$/ {on = 1; next} on && /^$/ {exit}
                                                   on && /^  --/ && $1 != "--help" {print $1}'); do
        grep -qF -- "$option" <<<"$text" || fail "tessaly-cli(1) does not name $command's $option"
      done
    done
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "the manual pages render and hold their sections"
