#!/usr/bin/env bash
# Writes a program's manual page, OUT.1.gz, from its own --help, through help2man, with the sections of an
# include file beside its sources (exit status, formats, examples). With --commands the page
# also gets one subsection per command of a CLI11 program, from that command's own --help, so
# that a command added to the program appears on its page by itself.
#   man-page.sh OUT.1 PROGRAM VERSION INCLUDE.h2m [--commands]
set -euo pipefail
out="$1" program="$2" version="$3" include="$4" commands="${5:-}"
# The windows' programs answer --help before they open a window, but Qt wants a platform first.
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
includes=(--include="$include")
if [ "$commands" = --commands ]; then
  list="$out.commands"
  names="$("$program" --help | awk '/^Subcommands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {on = 0}')"
  [ -n "$names" ] || { echo "man-page.sh: $program --help names no commands" >&2; exit 1; }
  {
    echo "[COMMANDS]"
    for name in $names; do
      "$program" "$name" --help | awk -v name="$name" '
        function roff(text) {
          gsub(/\\/, "\\e", text); gsub(/-/, "\\-", text)
          if (text ~ /^[.\047]/) text = "\\&" text
          return text
        }
        function flush() {
          if (term != "" && term !~ /^-h,--help$/) held = held ".TP\n\\fB" roff(term) "\\fR\n" roff(text) "\n"
          term = ""; text = ""
        }
        /^Usage: / { usage = substr($0, 8); next }
        usage == "" { description = description (description == "" ? "" : " ") $0; next }
        /^(Positionals|Options):$/ { flush(); block = 1; next }
        block && /^  [^ ]/ {
          flush(); line = substr($0, 3)
          at = match(line, /  +/)
          if (at) { term = substr(line, 1, at - 1); text = substr(line, at + RLENGTH) } else { term = line; text = "" }
          sub(/ +(REQUIRED|Excludes:|Needs:).*$/, "", term)
          next
        }
        block && /^      / { sub(/^ +/, ""); text = text (text == "" ? "" : " ") $0; next }
        /^$/ { flush(); if (block) block = 0; next }
        { flush(); footer = footer (footer == "" ? "" : " ") $0 }
        END {
          flush()
          print ".SS \"" roff(usage) "\""
          print roff(description)
          printf "%s", held
          if (footer != "") { print ".PP"; print roff(footer) }
        }
        # The options are held until the heading and the description are out.
        '
    done
  } >"$list"
  includes+=(--include="$list")
fi
help2man --no-info --version-string="$version" "${includes[@]}" --output="$out.tmp" "$program"
# Debian's pages are compressed, and the same sources make the same bytes; the page replaces the
# old one only when complete.
gzip -9n -c "$out.tmp" >"$out.gz.tmp"
mv -f "$out.gz.tmp" "$out.gz"
rm -f "$out.tmp" "${list:-}"
