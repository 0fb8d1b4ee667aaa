#!/usr/bin/env bash
# `logview json` of a large agent directory against the library's plain walk
# of the same events (bench/agent_walk.cpp), whole runs side by side:
#
#   bare    the walk alone: every event read in sequence, its type taken
#   values  the walk taking every value the JSON shows through the library's
#           getters and BLOB converter, without formatting
#   json    logview json DIR > /dev/null
#
# Prints the bytes `logview json` writes per event (the lines' version 2,
# default keys), the median seconds of each side and the ratios json / values
# and json / bare (goal: json within 3x of the plain walk), and, with
# valgrind present, the instructions per event of values and json on a
# small directory (callgrind; steadier than times on a shared host).
#
# Usage: bash bench/logview_json_bench.sh [SIZE_MB [RUNS]] or
#        bash bench/logview_json_bench.sh --dir DIR [RUNS]   (an agent
#        directory already merged by `fixlog_agent 1`; kept)
# SIZE_MB (default 1000) sizes the agent log generated under $TMPDIR (removed
# at the end); RUNS (default 3) repetitions.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
dir=""
if [ "${1:-}" = "--dir" ]; then
  dir=$2
  runs=${3:-3}
else
  size_mb=${1:-1000}
  runs=${2:-3}
fi
echo "== building (preset bench)"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target loggen fixlog_agent logview agent_walk >/dev/null
jobs_note="$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
bin=$root/build-bench

if [ -z "$dir" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/logview-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # About 145 bytes of agent log per event; users of 74000 events.
  users=$(( size_mb * 1000000 / (145 * 74000) + 1 ))
  echo "== loggen: $users users of 74000 events, then fixlog_agent 1"
  "$bin/loggen/loggen" --no-progress -u "$users" -e 74000 -d 16 "$work/agent" >/dev/null
  (cd "$work/agent" && "$bin/tool/fixlog_agent" 1)
  rm -f "$work"/agent/u0?? "$work"/agent/d0??  # the user files: not read
  dir=$work/agent
fi
echo "== agent log: $(( $(stat -c %s "$dir/u01") / 1000000 )) MB, $("$bin/bench/agent_walk" "$dir" 1 bare) ($jobs_note)"
events=$("$bin/logview/logview" stats "$dir" | sed -n 's/.*events: \([0-9]*\).*/\1/p' | head -1)
bytes=$("$bin/logview/logview" json "$dir" | wc -c)
printf '== logview json: %d bytes for %d events, %.1f bytes per event\n' "$bytes" "$events" \
  "$(echo "$bytes / $events" | bc -l)"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() {  # the wall-clock seconds of a command, its output discarded
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
bare=() values=() json=()
cat "$dir/u01" >/dev/null  # in the page cache for every side
for i in $(seq "$runs"); do
  bare+=("$(seconds "$bin/bench/agent_walk" "$dir" 1 bare)")
  values+=("$(seconds "$bin/bench/agent_walk" "$dir" 1 values)")
  json+=("$(seconds "$bin/logview/logview" json "$dir")")
  echo "run $i: bare ${bare[-1]} s, values ${values[-1]} s, json ${json[-1]} s"
done
b=$(printf '%s\n' "${bare[@]}" | median)
v=$(printf '%s\n' "${values[@]}" | median)
j=$(printf '%s\n' "${json[@]}" | median)
printf 'median: bare %.2f s, values %.2f s, json %.2f s\n' "$b" "$v" "$j"
printf 'json / values = %.2f, json / bare = %.2f (goal: within 3x)\n' \
  "$(echo "$j / $v" | bc -l)" "$(echo "$j / $b" | bc -l)"
printf 'per event: json %.0f ns, values %.0f ns, %.1f bytes\n' "$(echo "$j * 1000000000 / $events" | bc -l)" \
  "$(echo "$v * 1000000000 / $events" | bc -l)" "$(echo "$bytes / $events" | bc -l)"

if command -v valgrind >/dev/null; then
  small=$(mktemp -d "${TMPDIR:-/tmp}/logview-bench-small.XXXXXX")
  "$bin/loggen/loggen" --no-progress -u 2 -e 20000 -d 16 "$small" >/dev/null
  (cd "$small" && "$bin/tool/fixlog_agent" 1 >/dev/null)
  instructions() {  # instructions of a whole run under callgrind
    local out
    out=$(mktemp "$small/callgrind.XXXXXX")
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  vi=$(instructions "$bin/bench/agent_walk" "$small" 1 values)
  ji=$(instructions "$bin/logview/logview" json "$small")
  printf 'instructions per event (callgrind, 40000 events): values %.0f, json %.0f\n' \
    "$(echo "$vi / 40000" | bc -l)" "$(echo "$ji / 40000" | bc -l)"
  rm -rf "$small"
fi
