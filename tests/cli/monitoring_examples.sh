#!/usr/bin/env bash
# The monitoring examples of share/doc/tessaly/examples: the Icinga 2 CheckCommand through
# Icinga's own configuration check (icinga2 daemon -C) with a minimal configuration that uses
# it, the Nagios command definitions through a reader of Nagios' object format; both run the
# options that tessaly-cli needs-restart takes.
#   monitoring_examples.sh EXAMPLES_DIR TESSALY_CLI
set -uo pipefail
examples="$(realpath "$1")"
cli="$2"
work="$(mktemp -d /tmp/tessaly-monitoring-XXXXXX)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The options that the examples give needs-restart, checked against the built program's own.
known_options() {
  if "$cli" needs-restart --help >"$work/help" 2>/dev/null; then
    awk '/^Options:$/ {on = 1; next} on && /^$/ {exit} on && /^  -/ {split($1, names, ","); for (n in names) print names[n]}' "$work/help"
  else
    echo "note: this tessaly-cli has no needs-restart command; the options are checked against the plugin's" >&2
    printf '%s\n' --nagios --warning-units --critical-units
  fi
}
options="$(known_options)"
check_arguments() {
  local where="$1"
  shift
  [ "${1:-}" = /usr/bin/sudo ] && [ "${2:-}" = -n ] || fail "$where: not run through sudo -n (only root sees every process)"
  shift 2
  [ "${1:-}" = /usr/bin/tessaly-cli ] && [ "${2:-}" = needs-restart ] && [ "${3:-}" = --nagios ] ||
    fail "$where: does not run /usr/bin/tessaly-cli needs-restart --nagios: $*"
  shift 2
  for word in "$@"; do
    [[ "$word" == -* ]] || continue
    grep -qxF -- "$word" <<<"$options" || fail "$where: tessaly-cli needs-restart has no option $word"
  done
}

# ---- Icinga 2 ----
icinga="$examples/tessaly-icinga2.conf"
if command -v icinga2 >/dev/null; then
  mkdir -p "$work/cache" "$work/data" "$work/log" "$work/run"
  cat >"$work/icinga2.conf" <<CONF
include <itl>
include "$icinga"
object Host "web1" { check_command = "dummy" }
object Service "needs-restart" {
  host_name = "web1"
  check_command = "tessaly_needs_restart"
}
object Service "needs-restart-units" {
  host_name = "web1"
  check_command = "tessaly_needs_restart"
  vars.tessaly_warning_units = "3"
  vars.tessaly_critical_units = "10"
}
CONF
  # Checked as root into the test's own folders: the check would otherwise become the user
  # nagios and write into /var/cache/icinga2.
  if ! icinga2 daemon -C -c "$work/icinga2.conf" -DCacheDir="$work/cache" -DDataDir="$work/data" \
       -DLogDir="$work/log" -DInitRunDir="$work/run" -DRunAsUser="$(id -un)" -DRunAsGroup="$(id -gn)" \
       >"$work/icinga2.log" 2>&1; then
    fail "icinga2 daemon -C refuses the CheckCommand: $(grep -E 'critical|warning' "$work/icinga2.log")"
  fi
  grep -q "warning/" "$work/icinga2.log" && fail "icinga2 daemon -C warns: $(grep warning/ "$work/icinga2.log")"
else
  echo "note: icinga2 is not installed (scripts/setup.sh installs it); only its command line is checked"
fi
# The command and the arguments it names, as Icinga puts them together with both thresholds.
command="$(awk '/command = \[/ {sub(/.*command = \[/, ""); sub(/\].*/, ""); gsub(/[",]/, " "); print; exit}' "$icinga")"
arguments="$(awk '/arguments = \{/ {on = 1; next} on && /^    "--/ {gsub(/[" =\{]/, ""); print}' "$icinga")"
[ -n "$command" ] && [ -n "$arguments" ] || fail "$icinga: no command or no arguments"
# shellcheck disable=SC2086
check_arguments "$icinga" $command $(for a in $arguments; do printf '%s 3 ' "$a"; done)

# ---- Nagios ----
nagios="$examples/tessaly-nagios.cfg"
# Each definition as "name<tab>command line"; anything but a command with exactly one name and
# one command line, or a brace left open, is a fault of the file.
awk -v file="$nagios" '
  function fault(text) { print "FAULT\t" FILENAME ":" FNR ": " text; bad = 1 }
  /^[ \t]*(#|;|$)/ { next }
  /^[ \t]*define[ \t]+[a-z]+[ \t]*\{[ \t]*$/ {
    if (open) fault("define inside a definition")
    open = 1; type = $2; sub(/\{$/, "", type); name = ""; line = ""; names = 0; lines = 0; next
  }
  /^[ \t]*\}[ \t]*$/ {
    if (!open) fault("} without define")
    if (type != "command") fault("a " type " definition among the commands")
    if (names != 1 || lines != 1) fault("a command needs one command_name and one command_line")
    print name "\t" line; open = 0; next
  }
  open {
    key = $1; value = $0; sub(/^[ \t]*[^ \t]+[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
    if (key == "command_name") { name = value; names++ }
    else if (key == "command_line") { line = value; lines++ }
    else fault("unknown directive " key)
    next
  }
  { fault("text outside a definition: " $0) }
  END { if (open) fault("a definition is not closed") }' "$nagios" >"$work/nagios"
grep '^FAULT' "$work/nagios" | cut -f2- | while IFS= read -r line; do echo "FAIL: $line"; done
grep -q '^FAULT' "$work/nagios" && failures=$((failures + 1))
[ "$(cut -f1 "$work/nagios" | sort | uniq -d)" = "" ] || fail "$nagios: a command name stands twice"
grep -qx "check_tessaly_needs_restart	.*" "$work/nagios" || fail "$nagios: no check_tessaly_needs_restart"
grep -qx "check_tessaly_needs_restart_units	.*" "$work/nagios" || fail "$nagios: no check_tessaly_needs_restart_units"
while IFS=$'\t' read -r name line; do
  [[ "$name" == FAULT ]] && continue
  # The macros Nagios fills in: the service's arguments, nothing from outside.
  macros="$(grep -oE '\$[A-Z0-9_]+\$' <<<"$line" | sort -u | tr '\n' ' ')"
  for macro in $macros; do
    [[ "$macro" =~ ^\$ARG[0-9]+\$$ ]] || fail "$name uses the macro $macro"
  done
  # As the shell that Nagios hands the line to splits it, with the service's 3 and 10.
  filled="${line//\$ARG1\$/3}"
  filled="${filled//\$ARG2\$/10}"
  mapfile -t words < <(xargs printf '%s\n' <<<"$filled")
  check_arguments "$name" "${words[@]}"
done <"$work/nagios"

[ "$failures" -eq 0 ] || exit 1
echo "the Icinga 2 and Nagios examples hold and run tessaly-cli needs-restart --nagios"
