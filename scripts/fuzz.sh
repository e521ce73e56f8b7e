#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each of them in turn, the
# SECONDS (default 60) shared between them. Exits non-zero when a fuzzer finds a fault; the
# input that caused it is left in the build directory as crash-*/leak-*/timeout-*.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSALY_FUZZ_BUILD:-$root/build-fuzz}"

# Each target: "fuzzer seed-writer corpus-name max-len". A new target is one more line.
targets=(
  "fuzz_version_block make_version_seeds version 65536"
  "fuzz_elf_facts make_elf_seeds elf 65536"
  "fuzz_snapshot_document - snapshot 65536"
  "fuzz_proc_text - proc 65536"
  # Longer inputs, so that lines past the dpkg readers' 64 KiB are met.
  "fuzz_package_database - dpkg 262144"
  "fuzz_dpkg_log - dpkg-log 262144"
  "fuzz_package_owner_cache - owner-cache 65536"
)

build_targets=()
for t in "${targets[@]}"; do
  read -r fuzzer seeder _ _ <<<"$t"
  build_targets+=("$fuzzer")
  [ "$seeder" = - ] || build_targets+=("$seeder")
done

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j6 --target "${build_targets[@]}"

share=$((seconds / ${#targets[@]}))
[ "$share" -ge 1 ] || share=1

cd "$build"
for t in "${targets[@]}"; do
  read -r fuzzer seeder name max_len <<<"$t"
  corpus="$build/corpus-$name"
  seeds="$build/seeds-$name"
  # A target without a seed writer has its seeds committed beside it, in fuzz/seeds-NAME.
  if [ "$seeder" = - ]; then
    seeds="$root/fuzz/seeds-$name"
    mkdir -p "$corpus"
  else
    mkdir -p "$corpus" "$seeds"
    "$build/fuzz/$seeder" "$seeds"
  fi
  echo "== $fuzzer for ${share} s =="
  "$build/fuzz/$fuzzer" "$corpus" "$seeds" \
      -max_total_time="$share" -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$build/" -print_final_stats=1
done
