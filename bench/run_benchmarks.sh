#!/usr/bin/env bash
# Runs the performance comparisons of the project side by side and prints
# each as a ratio (library or tool time / raw time):
#
#   reading   every user log of a loggen directory walked through
#             LogFileGetNextEvent, and through CLogFile::GetNextLogEvent with
#             the event's getters for type, times and BLOB, against a raw
#             walk that maps each log and hops by EventSize
#             (bench/walk_events_bench.cpp); goals 5x and 3x
#   writing   events as loggen writes them, through LogFileWriteEvent, against
#             the same bytes written with one buffered fwrite per record
#             (bench/write_events_bench.cpp); goal 2x
#   merging   fixlog_agent on a loggen directory against cat of the same user
#             logs into one file and of the same data files into another,
#             with DATA_SIZE and with 16 data bytes per command; goals 1.3x
#             and 1.6x
#   opening   loggen writing USERS logs of 200 events against one log of
#             USERS x 200 events (the same bytes): the per-log cost of
#             opening a log for writing; goal: close to 1x
#
# Reading and writing run in each time zone setting: the zone named as the
# tools name it (TZ unset, then NameTheDefaultTimeZone), TZ=UTC, TZ unset,
# and for writing also TZ=America/New_York (a zone with daylight saving whose
# loggen dates, in September, lie in the other season in winter).
#
# Usage: bash bench/run_benchmarks.sh [SIZE_MB [RUNS [DATA_SIZE [USERS]]]]
#   SIZE_MB    size of each merged agent directory (default 256; the issue's
#              figures use 1000)
#   RUNS       repetitions of each comparison; medians are compared (default 3)
#   DATA_SIZE  mean data bytes per command of the first merge (default 256)
#   USERS      logs of the opening comparison (default 1000)
# Everything generated lives in a temporary directory under $TMPDIR (or
# /tmp), removed at the end. Needs the bench build (Google Benchmark).
set -euo pipefail
export LC_ALL=C
size_mb=${1:-256}
runs=${2:-3}
data_size=${3:-256}
open_users=${4:-1000}
usage="usage: $0 [SIZE_MB [RUNS [DATA_SIZE [USERS]]]]"
case "$size_mb$runs$data_size$open_users" in
  *[!0-9]*) echo "$usage" >&2; exit 2 ;;
esac
[ "$size_mb" -ge 1 ] && [ "$runs" -ge 1 ] && [ "$data_size" -le 16000 ] && [ "$open_users" -ge 1 ] ||
  { echo "$usage" >&2; exit 2; }

cd "$(dirname "$0")/.."
root=$PWD
echo "== building (preset bench)"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" \
  --target loggen fixlog_agent write_events_bench walk_events_bench >/dev/null
bin=$root/build-bench

work=$(mktemp -d "${TMPDIR:-/tmp}/fixlog-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "?" }'; }
summary=()
row() { summary+=("$(printf '%-58s %8sx   goal %s' "$1" "$2" "$3")"); }

# Runs a Google Benchmark program in one time zone setting and leaves its
# output in $work/gb.txt. $1: setting (named, UTC, unset, or a zone name);
# the rest: the program and its environment assignments.
run_gb() {
  local setting=$1 program=$2
  shift 2
  local env_args=(-u TZ -u FIXLOG_BENCH_NAME_ZONE "$@")
  case "$setting" in
    named) env_args+=(FIXLOG_BENCH_NAME_ZONE=1) ;;
    unset) ;;
    *) env_args+=("TZ=$setting") ;;
  esac
  env "${env_args[@]}" TMPDIR="$work" "$program" \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_format=console >"$work/gb.txt" 2>&1 || { cat "$work/gb.txt"; exit 1; }
}
# The median row, or with one repetition the only row.
gb_median() {
  awk -v n="$1" '$1 == n "_median" { m = $2 } $1 == n { one = $2 } END { print (m != "" ? m : one) }' "$work/gb.txt"
}

events=20000
"$bin/loggen/loggen" --no-progress -u 1 -e "$events" -d "$data_size" "$work/probe" >/dev/null

# --- writing ---------------------------------------------------------------
echo
echo "== writing: LogFileWriteEvent against one fwrite per record" \
  "($(stat -c %s "$work/probe/u001") bytes, $events events)"
for setting in named UTC America/New_York unset; do
  run_gb "$setting" "$bin/bench/write_events_bench" FIXLOG_BENCH_WRITE_LOG="$work/probe/u001"
  lib=$(gb_median BM_WriteThroughLibrary)
  raw=$(gb_median BM_WriteRecordsWithFwrite)
  identical=$(grep -E '^BM_WriteThroughLibrary' "$work/gb.txt" | grep -o 'identical=[0-9]*' | head -1 || true)
  r=$(ratio "$lib" "$raw")
  printf '  %-18s library %8s ms, fwrite %8s ms: %sx %s\n' "$setting" "$lib" "$raw" "$r" "$identical"
  row "writing, TZ $setting" "$r" "2x"
done

# --- reading ---------------------------------------------------------------
walk_users=4
"$bin/loggen/loggen" --no-progress -u "$walk_users" -e "$events" -d "$data_size" "$work/walk" >/dev/null
echo
echo "== reading: $walk_users user logs of $events events, against the hop walk over the mapping"
for setting in named UTC unset; do
  run_gb "$setting" "$bin/bench/walk_events_bench" FIXLOG_BENCH_WALK_DIR="$work/walk"
  hop=$(gb_median BM_HopWalk)
  api=$(gb_median BM_WalkGetNextEvent)
  cls=$(gb_median BM_WalkCLogFileGetters)
  ra=$(ratio "$api" "$hop")
  rc=$(ratio "$cls" "$hop")
  printf '  %-6s hop %8s ms, LogFileGetNextEvent %8s ms (%sx), CLogFile + getters %8s ms (%sx)\n' \
    "$setting" "$hop" "$api" "$ra" "$cls" "$rc"
  row "reading, LogFileGetNextEvent, TZ $setting" "$ra" "5x"
  row "reading, CLogFile::GetNextLogEvent + getters, TZ $setting" "$rc" "3x"
done
rm -rf "$work/walk"

# --- merging ---------------------------------------------------------------
per_user() {  # $1: data size; bytes of one user's log and data file
  "$bin/loggen/loggen" --no-progress -u 1 -e "$events" -d "$1" "$work/p$1" >/dev/null
  echo $(( $(stat -c %s "$work/p$1/u001") + $(stat -c %s "$work/p$1/d001") ))
  rm -rf "$work/p$1"
}
merge_bench() {  # $1: data size; $2: goal
  local bytes users
  bytes=$(per_user "$1")
  users=$(( (size_mb * 1000000 + bytes - 1) / bytes ))
  [ "$users" -ge 2 ] || users=2
  local need_mb free_mb
  need_mb=$(( users * bytes * 3 / 1000000 + 1 ))
  free_mb=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
  if [ "$free_mb" -lt "$need_mb" ]; then
    echo "not enough space in $work: $need_mb MB needed, $free_mb MB free" >&2
    exit 1
  fi
  echo
  echo "== merging: $users users x $events events, $1 data bytes per command;" \
    "fixlog_agent against cat, $runs runs"
  "$bin/loggen/loggen" --no-progress -u "$users" -e "$events" -d "$1" "$work/agent" >/dev/null
  sync
  (
    cd "$work/agent"
    mapfile -t logs < <(grep '^u' logfiles.txt)
    mapfile -t datas < <(grep '^d' logfiles.txt)
    cat "${logs[@]}" "${datas[@]}" >/dev/null  # both sides start from a warm cache
    "$bin/tool/fixlog_agent" 1 >/dev/null       # and a first merge, untimed, settles the outputs' pages
    ratios=()
    for run in $(seq 1 "$runs"); do
      # Each side removes its own outputs of the run before and starts after
      # a sync: the file system's freeing of those blocks and the other
      # side's dirty pages are then paid by neither side's timed part.
      rm -f u01 d01 c01
      sync
      t0=$EPOCHREALTIME
      "$bin/tool/fixlog_agent" 1 >/dev/null
      t1=$EPOCHREALTIME
      rm -f "$work/cat_u" "$work/cat_d"
      sync
      t2=$EPOCHREALTIME
      cat "${logs[@]}" >"$work/cat_u"
      cat "${datas[@]}" >"$work/cat_d"
      t3=$EPOCHREALTIME
      r=$(awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" 'BEGIN { printf "%.3f", (b - a) / (d - c) }')
      printf '  run %d: fixlog_agent %.3f s, cat %.3f s, ratio %s\n' "$run" \
        "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
        "$(awk -v c="$t2" -v d="$t3" 'BEGIN { print d - c }')" "$r"
      ratios+=("$r")
    done
    agent_bytes=$(( $(stat -c %s u01) + $(stat -c %s d01) ))
    echo "  merged $(head -1 c01) users: $agent_bytes bytes"
    printf '%s\n' "${ratios[@]}" | median >"$work/merge_ratio"
  )
  row "merging, $(( users * bytes / 1000000 )) MB, $1-byte command data" "$(cat "$work/merge_ratio")" "$2"
  rm -rf "$work/agent" "$work/cat_u" "$work/cat_d"
}
merge_bench "$data_size" 1.3x
merge_bench 16 1.6x

# --- opening logs for writing ----------------------------------------------
echo
echo "== opening: loggen of $open_users users x 200 events against 1 user x $(( open_users * 200 )) events"
open_ratios=()
for run in $(seq 1 "$runs"); do
  rm -rf "$work/many" "$work/one"
  sync
  t0=$EPOCHREALTIME
  "$bin/loggen/loggen" --no-progress -u "$open_users" -e 200 -d 16 "$work/many" >/dev/null
  t1=$EPOCHREALTIME
  "$bin/loggen/loggen" --no-progress -u 1 -e $(( open_users * 200 )) -d 16 "$work/one" >/dev/null
  t2=$EPOCHREALTIME
  r=$(awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "%.3f", (b - a) / (c - b) }')
  printf '  run %d: %d logs %.3f s, one log %.3f s, ratio %s\n' "$run" "$open_users" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
    "$(awk -v b="$t1" -v c="$t2" 'BEGIN { print c - b }')" "$r"
  open_ratios+=("$r")
done
echo "  bytes: $(du -sb "$work/many" | cut -f1) against $(du -sb "$work/one" | cut -f1)"
row "opening, $open_users logs against one of the same events" \
  "$(printf '%s\n' "${open_ratios[@]}" | median)" "close to 1x"
rm -rf "$work/many" "$work/one"

echo
echo "== ratios (medians of $runs)"
printf '%s\n' "${summary[@]}"
