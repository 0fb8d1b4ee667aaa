#!/usr/bin/env bash
# Runs the two performance comparisons of the project and prints their ratios.
#
#   writing  events as loggen writes them, through LogFileWriteEvent, against
#            the same bytes written with one buffered fwrite per record
#            (bench/write_events_bench.cpp); goal: within 3x
#   merging  fixlog_agent on a loggen agent directory, against cat of the
#            same user logs into one file and of the same data files into
#            another, side by side in each run; goal: within 2x
#
# Usage: bash bench/run_benchmarks.sh [SIZE_MB [RUNS [DATA_SIZE]]]
#   SIZE_MB    size of the generated agent directory (default 64; about 1000
#              for the merge figure)
#   RUNS       repetitions of each comparison; the median ratio is printed
#              (default 5)
#   DATA_SIZE  mean data bytes per command (default 256): the fewer bytes per
#              event, the more of the merge's time goes to decoding events
# Everything generated lives in a temporary directory under $TMPDIR (or
# /tmp), removed at the end. Needs the bench build (Google Benchmark).
set -euo pipefail
export LC_ALL=C
size_mb=${1:-64}
runs=${2:-5}
data_size=${3:-256}
usage="usage: $0 [SIZE_MB [RUNS [DATA_SIZE]]]"
case "$size_mb$runs$data_size" in
  *[!0-9]*) echo "$usage" >&2; exit 2 ;;
esac
[ "$size_mb" -ge 1 ] && [ "$runs" -ge 1 ] && [ "$data_size" -le 16000 ] || { echo "$usage" >&2; exit 2; }

cd "$(dirname "$0")/.."
root=$PWD
echo "== building (preset bench)"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target loggen fixlog_agent write_events_bench >/dev/null
bin=$root/build-bench

work=$(mktemp -d "${TMPDIR:-/tmp}/fixlog-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Users of 20000 events with data_size bytes per command on average; the
# number of users gives the size asked for.
events=20000
"$bin/loggen/loggen" --no-progress -u 1 -e "$events" -d "$data_size" "$work/probe" >/dev/null
per_user=$(( $(stat -c %s "$work/probe/u001") + $(stat -c %s "$work/probe/d001") ))
users=$(( (size_mb * 1000000 + per_user - 1) / per_user ))
[ "$users" -ge 2 ] || users=2
need_mb=$(( users * per_user * 3 / 1000000 + 1 ))
free_mb=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_mb" -lt "$need_mb" ]; then
  echo "not enough space in $work: $need_mb MB needed, $free_mb MB free" >&2
  exit 1
fi
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The writing comparison runs twice: with the environment's TZ, and as inside
# loggen, which names the default zone first in the environment when TZ is
# unset (TZ=:/etc/localtime). With TZ unset the C library stats
# /etc/localtime in every tzset/localtime/mktime, and the record writer
# converts two date-times per event: that system call then dominates the
# library's side.
write_bench() {  # $1: label; the environment is the caller's
  echo
  echo "== writing ($1): LogFileWriteEvent against one fwrite per record" \
    "($(stat -c %s "$work/probe/u001") bytes, $events events)"
  FIXLOG_BENCH_WRITE_LOG="$work/probe/u001" TMPDIR="$work" "$bin/bench/write_events_bench" \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_format=console >"$work/write.txt" 2>&1 || { cat "$work/write.txt"; exit 1; }
  grep -E '_median' "$work/write.txt" || true
  local lib raw
  lib=$(awk '/^BM_WriteThroughLibrary_median/ { print $2 }' "$work/write.txt")
  raw=$(awk '/^BM_WriteRecordsWithFwrite_median/ { print $2 }' "$work/write.txt")
  identical=$(grep -E '^BM_WriteThroughLibrary_median' "$work/write.txt" | grep -o 'identical=[0-9]*' || true)
  write_ratio=$(awk -v a="$lib" -v b="$raw" 'BEGIN { printf "%.2f", a / b }')
}
tz_label=${TZ-unset}
write_bench "TZ $tz_label"
write_ratio_env=$write_ratio
if [ -n "${TZ+set}" ]; then
  write_ratio_named=$write_ratio_env  # loggen keeps a TZ that is set
else
  FIXLOG_BENCH_NAME_ZONE=1 write_bench "as in loggen: TZ=:/etc/localtime, first"
  write_ratio_named=$write_ratio
fi

# The large directory is generated after the writing comparison, whose
# input is the probe's user log, so that its pages still being written do
# not slow that comparison down.
echo
echo "== generating $users users x $events events in $work/agent"
"$bin/loggen/loggen" -u "$users" -e "$events" -d "$data_size" "$work/agent"
sync

echo
echo "== merging: fixlog_agent against cat, $runs runs"
cd "$work/agent"
mapfile -t logs < <(grep '^u' logfiles.txt)
mapfile -t datas < <(grep '^d' logfiles.txt)
cat "${logs[@]}" "${datas[@]}" >/dev/null  # both sides start from a warm cache
"$bin/tool/fixlog_agent" 1 >/dev/null       # and a first merge, untimed, settles the outputs' pages
ratios=()
for run in $(seq 1 "$runs"); do
  # Each side removes its own outputs of the run before and starts after a
  # sync: the file system's freeing of those blocks and the other side's
  # dirty pages are then paid by neither side's timed part.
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
  ratio=$(awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" 'BEGIN { printf "%.3f", (b - a) / (d - c) }')
  printf '  run %d: fixlog_agent %.3f s, cat %.3f s, ratio %s\n' "$run" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
    "$(awk -v c="$t2" -v d="$t3" 'BEGIN { print d - c }')" "$ratio"
  ratios+=("$ratio")
done
merge_ratio=$(printf '%s\n' "${ratios[@]}" | median)
agent_bytes=$(( $(stat -c %s u01) + $(stat -c %s d01) ))
cat_bytes=$(( $(stat -c %s "$work/cat_u") + $(stat -c %s "$work/cat_d") ))
echo "  merged $(head -1 c01) users: $agent_bytes bytes (cat: $cat_bytes, one terminator byte more per user)"

echo
echo "== ratios (median of $runs)"
echo "writing  LogFileWriteEvent / fwrite per record: ${write_ratio_env}x with TZ $tz_label," \
  "${write_ratio_named}x as in loggen (goal 3x) ${identical}"
echo "merging  fixlog_agent / cat:                    ${merge_ratio}x (goal 2x), $(( agent_bytes / 1000000 )) MB," \
  "$users users x $events events, $data_size data bytes per command"
