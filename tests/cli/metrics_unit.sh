#!/usr/bin/env bash
# Checks the metrics service as it is installed.
#   metrics_unit.sh exposure UNIT          systemd's exposure score of the unit is at most 2.0
#   metrics_unit.sh capabilities UNIT CLI  the unit's command, with only the unit's capabilities,
#                                          counts what root counts
set -euo pipefail
mode="$1"
unit="$2"

if [ "$mode" = exposure ]; then
  # The score is out of 10; --threshold counts in tenths of it.
  if ! out="$(systemd-analyze security --offline=true --threshold=20 "$unit" 2>&1)"; then
    grep -F '✗' <<<"$out" || true
    grep -F 'Overall exposure level' <<<"$out" || echo "$out"
    echo "metrics unit: the exposure is above 2.0"
    exit 1
  fi
  grep -F 'Overall exposure level' <<<"$out"
  exit 0
fi

cli="$3"
if [ "$(id -u)" -ne 0 ]; then
  echo "metrics unit: the capabilities are checked as root, who runs the unit"
  exit 77
fi
caps="$(sed -n 's/^CapabilityBoundingSet=//p' "$unit")"
if [ -z "$caps" ]; then
  echo "metrics unit: $unit sets no CapabilityBoundingSet"
  exit 1
fi
bounding="-all"
for cap in $caps; do
  bounding+=",+$(tr '[:upper:]' '[:lower:]' <<<"${cap#CAP_}")"
done

# Another user's process runs a library from a folder closed to everyone else, and the library
# is replaced meanwhile: a stale library that root sees only with the unit's capabilities.
dir="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
chmod 755 "$dir"
mkdir "$dir/private"
# awk reads to the end: leaving early would end ldconfig with SIGPIPE, which pipefail and set -e
# turn into a silent failure of this script.
libz="$(ldconfig -p | awk '/libz\.so\.1 .*x86-64/ && !found {print $NF; found = 1}')"
libm="$(ldconfig -p | awk '/libm\.so\.6 .*x86-64/ && !found {print $NF; found = 1}')"
cp "$libz" "$dir/private/libtessaly-fixture.so"
chown -R 65534:65534 "$dir/private"
chmod 700 "$dir/private"
mkfifo "$dir/ready"
chmod 666 "$dir/ready"
# The process tells through the FIFO once the library is mapped, then waits to be ended.
setpriv --reuid=65534 --regid=65534 --clear-groups \
  env LD_PRELOAD="$dir/private/libtessaly-fixture.so" sh -c 'echo mapped > "$0"; exec sleep 600' "$dir/ready" &
pid=$!
read -r _ < "$dir/ready"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  sh -c 'cp "$1" "$0/new" && mv "$0/new" "$0/libtessaly-fixture.so"' "$dir/private" "$libm"

figures() {
  grep -E '^tessaly_(unreadable_processes|stale_processes|stale_libraries|stale_library_processes)' || true
}
fixture='tessaly_stale_library_processes{library="libtessaly-fixture.so",package=""} 1'

# Processes start and end between two runs: the two are taken again until they agree.
for attempt in 1 2 3 4 5; do
  root="$("$cli" metrics 2>/dev/null | figures)"
  capped="$(setpriv --bounding-set="$bounding" --no-new-privs "$cli" metrics 2>/dev/null | figures)"
  if [ "$root" = "$capped" ] && grep -qxF "$fixture" <<<"$capped"; then
    break
  fi
  if [ "$attempt" -eq 5 ]; then
    echo "metrics unit: with only $caps the counts differ from root's"
    diff <(echo "$root") <(echo "$capped") || true
    exit 1
  fi
  sleep 0.2
done
# Without them the library is not found: the check above is one of the capabilities.
bare="$(setpriv --bounding-set=-all --no-new-privs "$cli" metrics 2>/dev/null | figures)"
if grep -qxF "$fixture" <<<"$bare"; then
  echo "metrics unit: the fixture is found even without capabilities, so it tests nothing"
  exit 1
fi
echo "metrics unit: with only $caps the counts are root's:"
echo "$capped"
