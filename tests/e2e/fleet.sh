#!/usr/bin/env bash
# A fleet of 20 hosts in one Prometheus. Each host is a network, PID and mount namespace of its
# own, joined to the others by a veth pair on a bridge; it runs its own node_exporter (textfile
# collector only) over a textfile folder that `tessaly-cli metrics`, run inside the host, fills
# from the host's own processes. Seven hosts hold a deleted copy of libssl, three others a
# deleted copy of libz, the rest the current libssl. Prometheus scrapes all 20; the README's
# query for hosts with an old libssl must answer exactly the seven, its alert rules must pass
# promtool's check and the rule tests beside this script, and every host's file promtool's
# check of the exposition format.
#
#   fleet.sh TESSALY_CLI README.md RULES_TEST.yml
#
# Everything runs inside namespaces that this script makes: the bridge, the addresses and the
# servers live in a network namespace of the test's own, the servers are stopped by their process
# ids, and whatever is left dies with the PID namespace when the test ends, however it ends.
set -euo pipefail
shopt -s extglob

hosts=20
stale_ssl="2 4 7 11 13 17 20"
stale_zlib="3 9 15"
exporter=/usr/bin/prometheus-node-exporter
prometheus=/usr/bin/prometheus
promtool=/usr/bin/promtool

# ---- one host, inside its own namespaces (PID 1 of its PID namespace) ----
if [ "${1:-}" = --host ]; then
  index="$2" work="$3" cli="$4" ssl="$5" zlib="$6"
  home="$work/host$index"
  # The host's own /tmp-like folder for the libraries it runs: a tmpfs of its mount namespace,
  # so that every host sees its own copy at the same path and nothing stays on disk.
  mount -t tmpfs -o size=16m fleet-lib "$work/lib"
  for _ in $(seq 100); do
    ip link show eth0 >/dev/null 2>&1 && break
    sleep 0.05
  done
  ip link set lo up
  ip addr add "10.77.0.$((100 + index))/24" dev eth0
  ip link set eth0 up

  # A process that runs a library through the loader, then the library's file is deleted.
  hold() {
    local library="$1" path="$work/lib/$2"
    cp "$library" "$path"
    LD_PRELOAD="$path" sleep 1000 &
    local holder=$!
    for _ in $(seq 100); do
      grep -qF "$path" "/proc/$holder/maps" 2>/dev/null && break
      sleep 0.02
    done
    rm "$path"
  }
  case " $stale_ssl " in
    *" $index "*) hold "$ssl" libssl.so.3 ;;
    *) LD_PRELOAD="$ssl" sleep 1000 & ;;
  esac
  case " $stale_zlib " in
    *" $index "*) hold "$zlib" libz.so.1 ;;
  esac

  "$cli" metrics --textfile "$home/textfile" 2>"$home/metrics.err"
  "$exporter" --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$home/textfile" \
    --web.listen-address="10.77.0.$((100 + index)):9100" >"$home/node-exporter.log" 2>&1 &
  wait
  exit 0
fi

# ---- the fleet, inside the test's own namespaces (PID 1 there) ----
if [ "${1:-}" = --fleet ]; then
  work="$2" cli="$3" readme="$4" rules_test="$5" ssl="$6" zlib="$7"
  host_pids=()
  prometheus_pid=""
  # unshare ignores SIGTERM while its child runs; killed, it kills the host's first process,
  # and with it the host's PID namespace ends, node_exporter and the holders with it.
  stop() {
    [ -z "$prometheus_pid" ] || kill "$prometheus_pid" 2>/dev/null || true
    for pid in "${host_pids[@]}"; do
      kill -KILL "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
  }
  trap stop EXIT
  fail() {
    echo "fleet: $*" >&2
    exit 1
  }

  ip link set lo up
  ip link add name fleet0 type bridge
  ip addr add 10.77.0.1/24 dev fleet0
  ip link set fleet0 up
  mkdir -p "$work/lib"
  own_net="$(readlink /proc/self/ns/net)"
  for i in $(seq "$hosts"); do
    mkdir -p "$work/host$i/textfile"
    unshare --net --pid --mount --fork --kill-child --mount-proc \
      bash "$0" --host "$i" "$work" "$cli" "$ssl" "$zlib" &
    host_pids+=("$!")
  done
  # A host's end of its link goes into its network namespace once unshare has made it.
  for i in $(seq "$hosts"); do
    pid="${host_pids[$((i - 1))]}"
    for _ in $(seq 200); do
      net="$(readlink "/proc/$pid/ns/net" 2>/dev/null || true)"
      [ -n "$net" ] && [ "$net" != "$own_net" ] && break
      sleep 0.01
    done
    [ -n "$net" ] && [ "$net" != "$own_net" ] || fail "host $i did not make its namespaces"
    ip link add name "fleet$i" type veth peer name eth0 netns "$pid"
    ip link set "fleet$i" master fleet0 up
  done

  {
    printf 'global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n'
    printf 'scrape_configs:\n  - job_name: node\n    static_configs:\n      - targets:\n'
    for i in $(seq "$hosts"); do
      printf "          - '10.77.0.%d:9100'\n" $((100 + i))
    done
  } >"$work/prometheus.yml"
  # The port is the test's own: nothing else lives in this network namespace.
  "$prometheus" --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address=127.0.0.1:9090 >"$work/prometheus.log" 2>&1 &
  prometheus_pid=$!

  # An instant query's answer as "instance value" lines, sorted.
  query() {
    "$promtool" query instant -o json http://127.0.0.1:9090 "$1" 2>/dev/null |
      grep -oE '"instance":"[^"]*"|"value":\[[^]]*\]' | paste - - |
      sed -E 's/"instance":"([^"]*)"\t"value":\[[^,]*,"([^"]*)"\]/\1 \2/' | sort -V
  }
  scalar() {
    "$promtool" query instant -o json http://127.0.0.1:9090 "$1" 2>/dev/null |
      sed -nE 's/.*"value":\[[^,]*,"([^"]*)"\].*/\1/p'
  }
  for _ in $(seq 400); do
    kill -0 "$prometheus_pid" 2>/dev/null || fail "Prometheus ended: $(cat "$work/prometheus.log")"
    [ "$(scalar 'count(tessaly_processes)')" = "$hosts" ] &&
      [ "$(scalar 'sum(node_textfile_scrape_error)')" = 0 ] && break
    sleep 0.1
  done
  up="$(scalar 'count(tessaly_processes)')"
  if [ "$up" != "$hosts" ]; then
    for i in $(seq "$hosts"); do
      echo "--- host $i"
      cat "$work/host$i/metrics.err" "$work/host$i/node-exporter.log" 2>/dev/null | tail -n 5
    done >&2
    fail "Prometheus has the figures of ${up:-no} hosts of $hosts"
  fi

  # The README's query, as the README writes it.
  expression="$(awk '/The hosts with processes that still run an old libssl, and how many:/ {found = 1; next}
                     found && NF {sub(/^ +/, ""); print; exit}' "$readme")"
  [ -n "$expression" ] || fail "no libssl query in $readme"
  expected="$(for i in $stale_ssl; do echo "10.77.0.$((100 + i)):9100 1"; done | sort -V)"
  answer="$(query "$expression")"
  if [ "$answer" != "$expected" ]; then
    fail "the README's query $expression answers
$answer
where the hosts with an old libssl are
$expected"
  fi
  # The stale libz copies are stale libraries too, on other hosts: the query tells them apart.
  [ "$(scalar 'count(sum by (instance) (tessaly_stale_library_processes) > 0)')" = 10 ] ||
    fail "not 10 hosts with a stale library: $(query 'sum by (instance) (tessaly_stale_library_processes)')"
  echo "fleet: the README's libssl query answers the 7 hosts that hold an old libssl"
  exit 0
fi

# ---- outside: check what is needed, make the folder, run the fleet, check the files ----
cli="$1" readme="$2" rules_test="$3"
for program in "$exporter" "$prometheus" "$promtool" unshare ip; do
  if ! command -v "$program" >/dev/null; then
    echo "fleet: $program is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ] || ! unshare --net --pid --mount --fork true 2>/dev/null; then
  echo "fleet: namespaces cannot be made here (the test runs as root)"
  exit 77
fi
# awk reads ldconfig's list to the end: leaving early would end ldconfig with SIGPIPE, which
# pipefail and set -e turn into a silent failure.
library() {
  ldconfig -p | awk -v name="$1" '$1 == name && /x86-64|x32|64bit/ && !wide {wide = $NF}
                                  $1 == name && !first {first = $NF}
                                  END {if (wide) print wide; else if (first) print first}'
}
ssl="$(library libssl.so.3)"
zlib="$(library libz.so.1)"
[ -n "$ssl" ] && [ -n "$zlib" ] || { echo "fleet: libssl.so.3 or libz.so.1 is not installed"; exit 1; }

work="$(mktemp -d /tmp/tessaly-fleet-XXXXXX)"
runner=""
watchdog=""
# Killed, unshare kills the fleet's first process, and with it end the fleet's PID namespace and
# the hosts' below it: nothing the test started outlives it, whatever ends the test.
cleanup() {
  [ -z "$watchdog" ] || kill "$watchdog" 2>/dev/null || true
  if [ -n "$runner" ]; then
    kill -KILL "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

unshare --net --pid --mount --fork --kill-child --mount-proc \
  bash "$0" --fleet "$work" "$cli" "$readme" "$rules_test" "$ssl" "$zlib" &
runner=$!
# The deadline: the watchdog's own sleep goes with it when it is stopped first.
(
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  sleep 50 &
  nap=$!
  wait "$nap" && kill -KILL "$runner" 2>/dev/null
) &
watchdog=$!
status=0
wait "$runner" || status=$?
runner=""
[ "$status" -eq 0 ] || { echo "fleet: the fleet failed (status $status; killed after 50 s: 137)"; exit 1; }

# Every host's file in the exposition format, as promtool reads it.
for i in $(seq "$hosts"); do
  if ! "$promtool" check metrics <"$work/host$i/textfile/tessaly.prom" >"$work/check.log" 2>&1; then
    echo "fleet: promtool check metrics fails for host $i:"
    cat "$work/check.log"
    exit 1
  fi
done
echo "fleet: promtool check metrics passes for the files of all $hosts hosts"

# The README's alert rules (its yaml block) and queries, checked and tested by promtool.
awk '/^## Prometheus/ {in_section = 1} /^## / && !/^## Prometheus/ {in_section = 0}
     in_section && /^```yaml/ {copy = 1; next} copy && /^```/ {exit} copy {print}' "$readme" >"$work/tessaly-rules.yml"
[ -s "$work/tessaly-rules.yml" ] || { echo "fleet: no alert rules in $readme"; exit 1; }
"$promtool" check rules "$work/tessaly-rules.yml"
# The rule tests name the README's queries by their lead sentence: {{query: LEAD}}.
while IFS= read -r line; do
  if [[ "$line" != *([[:space:]])#* && "$line" =~ ^(.*)\{\{query:\ (.*)\}\}(.*)$ ]]; then
    lead="${BASH_REMATCH[2]}"
    expression="$(awk -v lead="$lead" 'index($0, lead) {found = 1; next}
                                       found && NF {sub(/^ +/, ""); print; exit}' "$readme")"
    [ -n "$expression" ] || { echo "fleet: no query after \"$lead\" in $readme"; exit 1; }
    line="${BASH_REMATCH[1]}${expression//\'/\'\'}${BASH_REMATCH[3]}"
  fi
  printf '%s\n' "$line"
done <"$rules_test" >"$work/tessaly-rules.test.yml"
"$promtool" test rules "$work/tessaly-rules.test.yml"
