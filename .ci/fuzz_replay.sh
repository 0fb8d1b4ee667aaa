#!/usr/bin/env bash
# Fuzz replay: builds the libFuzzer harnesses with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer, any report aborts) and runs each over its part
# of the corpus kept in fuzz/corpus/ and over fresh seeds of the seed
# writer, then mutates from them for a short bounded time. A known input
# that fails again, or a finding in the short run, fails CI; the input is
# printed. Nothing is written into the repository's corpus: new inputs go to
# a scratch directory that is removed afterwards.
#
# FIXLOG_FUZZ_SECONDS (default 15): mutation time per harness, after the
# replay; 0 replays only. Each harness's run is bounded by a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
seconds=${FIXLOG_FUZZ_SECONDS:-15}
build=build-fuzz-ci

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFIXLOG_BUILD_FUZZ=ON -DFIXLOG_BUILD_TESTS=OFF > /dev/null
# harness and the corpus parts it reads (several joined by +)
entries=(log_walk:log merge_walk:log blob_convert:blob byte_swap_blob:blob merge_tool:tool
         navigate:log multi_log:multilog logread_decoders:blob logread_walk:log
         logview_verify:log+logview)
harnesses=("${entries[@]%%:*}")
cmake --build "$build" -j "$jobs" --target fuzz_seed_writer "${harnesses[@]/#/fuzz_}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/fuzz/fuzz_seed_writer" "$scratch/seeds"

# One harness's replay and mutation: its output in $scratch/HARNESS.log,
# its exit status in $scratch/HARNESS.status.
run_harness() {
  local entry=$1 harness parts inputs common status=0
  harness=${entry%%:*}
  parts=${entry#*:}
  # The kept corpus parts that exist, and the fresh seeds of every part.
  inputs=()
  for part in ${parts//+/ }; do
    [ -d "fuzz/corpus/$part" ] && inputs+=("fuzz/corpus/$part")
    inputs+=("$scratch/seeds/$part")
  done
  echo "== fuzz_$harness: replay of ${inputs[*]}, then ${seconds}s of mutation" \
    > "$scratch/$harness.head"
  mkdir -p "$scratch/new-$harness"
  common=(-timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1
          "-artifact_prefix=$scratch/$harness-")
  # Every kept input once: a known input that fails again ends here.
  timeout 60 "$build/fuzz/fuzz_$harness" "${common[@]}" -runs=0 \
    "${inputs[@]}" > "$scratch/$harness.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] && [ "$seconds" -gt 0 ]; then
    timeout 60 "$build/fuzz/fuzz_$harness" "${common[@]}" -max_total_time="$seconds" \
      "$scratch/new-$harness" "${inputs[@]}" \
      >> "$scratch/$harness.log" 2>&1 || status=$?
  fi
  echo "$status" > "$scratch/$harness.status"
}

# Each harness runs on one core: as many at once as there are cores, each
# for the same time as alone; the results are told in the entries' order.
running=0
for entry in "${entries[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_harness "$entry" &
  running=$((running + 1))
done
wait

for harness in "${harnesses[@]}"; do
  cat "$scratch/$harness.head"
  status=$(cat "$scratch/$harness.status" 2>/dev/null || echo 1)
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$scratch/$harness.log"
    for artifact in "$scratch/$harness-"*; do
      [ -e "$artifact" ] || continue
      echo "-- failing input $artifact:"
      od -A d -t x1 "$artifact" | head -n 40
    done
    echo "fuzz_$harness failed (status $status)"
    exit 1
  fi
  grep -E "^#[0-9]+[[:space:]]+DONE" "$scratch/$harness.log" | tail -n 1
done
echo "== fuzz replay passed"
