#!/usr/bin/env bash
# Runs the performance comparisons of the project side by side and prints
# for each the instructions per event (callgrind, one iteration of the
# benchmark's own function) and the time ratio (library or tool time / raw
# time):
#
#   reading   every user log of a loggen directory walked through
#             LogFileGetNextEvent, and through CLogFile::GetNextLogEvent with
#             the event's getters for type, times and BLOB, against a raw
#             walk that maps each log and hops by EventSize; the hop walk's
#             mapping and page faults and its hops over faulted mappings are
#             timed apart as well (bench/walk_events_bench.cpp); goals 5x
#             and 3x
#   writing   events as loggen writes them, through LogFileWriteEvent, against
#             the same bytes written with one buffered fwrite per record
#             (bench/write_events_bench.cpp); goal 2x where the dates lie in
#             the current season
#   merging   fixlog_agent on a loggen directory against cat of the same user
#             logs into one file and of the same data files into another
#             (both sides read the same files from the page cache and write
#             new regular files in the same directory, made after their
#             predecessors were removed and a sync), with DATA_SIZE and with
#             16 data bytes per command, in CPU time (user + system) and wall
#             time, the two sides in random order; goal 1.1x in CPU time.
#             Instructions per event of the merge's walk of one user log
#             (bench/merge_walk_bench.cpp) come first
#   main log  LogOpen, LogGetNextEvent over the main log and LogClose, 3
#             agents x 3000 users against 3 x 1000, both sizes in one program
#             with their repetitions interleaved at random
#             (bench/multi_log_walk_bench.cpp, EVENTS_PER_USER events each, 20
#             by default): instructions per event, then the ratio of CPU
#             times (medians of 5 x RUNS repetitions) with the processor's
#             caches filled with other data before each iteration (goal
#             3.3x), and beside it the same cold walks paired in each
#             iteration (both sizes one after the other, the ratio of their
#             CPU times; median over 5 x RUNS repetitions of 10 pairs), the
#             ratio of repeated walks over caches warm from the walk before
#             and of LogOpen alone
#   opening   loggen writing USERS logs of 200 events against one log of
#             USERS x 200 events (the same bytes): the per-log cost of
#             opening a log for writing; goal: close to 1x
#
# Reading and writing run in each time zone setting: the zone named as the
# tools name it (TZ unset, then NameTheDefaultTimeZone), TZ=UTC, TZ unset,
# and for writing also TZ=America/New_York (a zone with daylight saving whose
# loggen dates, in September, lie in the other season in winter). Each
# program runs in a fresh environment with TZ as its first entry; the
# Google Benchmark programs interleave their benchmarks in random order.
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
TIMEFORMAT='%R %U %S'  # wall, user and system seconds of `time`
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
cmake --build --preset bench -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" \
  --target loggen fixlog_agent write_events_bench walk_events_bench multi_log_walk_bench \
  merge_walk_bench >/dev/null
bin=$root/build-bench

work=$(mktemp -d "${TMPDIR:-/tmp}/fixlog-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "?" }'; }
summary=()
# row NAME INSTRUCTIONS RATIO GOAL
row() { summary+=("$(printf '%-58s %-22s %8sx   goal %s' "$1" "$2" "$3" "$4")"); }

# The environment of a run in one time zone setting (named, UTC, unset, or a
# zone name), in env_args: a fresh environment with TZ as its first entry
# (none for named and unset; named lets the program name the default zone
# itself, which places TZ first too), then only what the programs need.
bench_env() {
  env_args=(-i)
  case "$1" in
    named | unset) ;;
    *) env_args+=("TZ=$1") ;;
  esac
  env_args+=("PATH=$PATH" "HOME=${HOME:-/}" "TMPDIR=$work" "LC_ALL=C")
  [ "$1" = named ] && env_args+=(FIXLOG_BENCH_NAME_ZONE=1)
  return 0
}

# Runs a Google Benchmark program in one time zone setting, its benchmarks
# interleaved in random order over the repetitions, and leaves its output in
# $work/gb.txt. $1: setting; $2: the program; the rest: its environment
# assignments.
gb_extra=()  # further arguments of the program
run_gb() {
  local setting=$1 program=$2
  shift 2
  bench_env "$setting"
  env "${env_args[@]}" "$@" "$program" "${gb_extra[@]}" \
    --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_format=console >"$work/gb.txt" 2>&1 || { cat "$work/gb.txt"; exit 1; }
}
# The median row, or with one repetition the only row.
gb_median() {
  awk -v n="$1" '$1 == n "_median" { m = $2 } $1 == n { one = $2 } END { print (m != "" ? m : one) }' "$work/gb.txt"
}

# Instructions per event of one benchmark, counted by callgrind in the
# benchmark's own function: the count of two iterations less that of one, so
# that loading the input on the first call counts for nothing. $1: setting;
# $2: the program; $3: the benchmark; the rest: environment assignments.
instructions() {
  local setting=$1 program=$2 name=$3
  shift 3
  bench_env "$setting"
  local n ir1=0 ir2=0 events=0
  # cg_filter, when set, picks one of the benchmark's argument sets.
  local filter=${cg_filter:-"^$name(/.*)?\$"}
  for n in 1 2; do
    env "${env_args[@]}" FIXLOG_BENCH_ITERATIONS=$n "$@" \
      valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
      --toggle-collect="*$name(benchmark::State&)" \
      "$program" --benchmark_filter="$filter" --benchmark_format=json \
      >"$work/cg.json" 2>"$work/cg.err" || { cat "$work/cg.err" >&2; exit 1; }
    local ir
    ir=$(awk '$1 == "summary:" || $1 == "totals:" { print $2; exit }' "$work/cg.out")
    if [ "$n" = 1 ]; then ir1=$ir; else ir2=$ir; fi
    events=$(grep -o '"events": *[0-9.e+]*' "$work/cg.json" | head -1 | sed 's/.*: *//')
  done
  awk -v a="$ir1" -v b="$ir2" -v e="$events" 'BEGIN { if (e > 0) printf "%.0f", (b - a) / e; else print "?" }'
}

events=20000
"$bin/loggen/loggen" --no-progress -u 1 -e "$events" -d "$data_size" "$work/probe" >/dev/null

# --- writing ---------------------------------------------------------------
echo
echo "== writing: LogFileWriteEvent against one fwrite per record" \
  "($(stat -c %s "$work/probe/u001") bytes, $events events; instructions per event by callgrind)"
for setting in named UTC America/New_York unset; do
  write_env=(FIXLOG_BENCH_WRITE_LOG="$work/probe/u001")
  il=$(instructions "$setting" "$bin/bench/write_events_bench" BM_WriteThroughLibrary "${write_env[@]}")
  iw=$(instructions "$setting" "$bin/bench/write_events_bench" BM_WriteRecordsWithFwrite "${write_env[@]}")
  run_gb "$setting" "$bin/bench/write_events_bench" "${write_env[@]}"
  lib=$(gb_median BM_WriteThroughLibrary)
  raw=$(gb_median BM_WriteRecordsWithFwrite)
  identical=$(grep -E '^BM_WriteThroughLibrary' "$work/gb.txt" | grep -o 'identical=[0-9]*' | head -1 || true)
  r=$(ratio "$lib" "$raw")
  ri=$(ratio "$il" "$iw")
  printf '  %-18s instructions/event library %6s, fwrite %5s (%sx); time library %8s ms, fwrite %8s ms: %sx %s\n' \
    "$setting" "$il" "$iw" "$ri" "$lib" "$raw" "$r" "$identical"
  goal=2x
  [ "$setting" = America/New_York ] && goal="2x where the dates are in the current season"
  row "writing, TZ $setting" "$il/$iw instr, $ri" "$r" "$goal"
done

# --- reading ---------------------------------------------------------------
walk_users=4
"$bin/loggen/loggen" --no-progress -u "$walk_users" -e "$events" -d "$data_size" "$work/walk" >/dev/null
echo
echo "== reading: $walk_users user logs of $events events, against the hop walk over the mapping" \
  "(its mapping and faults, and its hops over faulted mappings, timed apart)"
for setting in named UTC unset; do
  walk_env=(FIXLOG_BENCH_WALK_DIR="$work/walk")
  ih=$(instructions "$setting" "$bin/bench/walk_events_bench" BM_HopWalk "${walk_env[@]}")
  ia=$(instructions "$setting" "$bin/bench/walk_events_bench" BM_WalkGetNextEvent "${walk_env[@]}")
  ic=$(instructions "$setting" "$bin/bench/walk_events_bench" BM_WalkCLogFileGetters "${walk_env[@]}")
  run_gb "$setting" "$bin/bench/walk_events_bench" "${walk_env[@]}"
  hop=$(gb_median BM_HopWalk)
  map=$(gb_median BM_MapAndFault)
  hops=$(gb_median BM_HopOverMapped)
  api=$(gb_median BM_WalkGetNextEvent)
  cls=$(gb_median BM_WalkCLogFileGetters)
  ra=$(ratio "$api" "$hop")
  rc=$(ratio "$cls" "$hop")
  printf '  %-6s instructions/event hop %s, LogFileGetNextEvent %s, CLogFile + getters %s\n' \
    "$setting" "$ih" "$ia" "$ic"
  printf '  %-6s hop %8s ms (mapping and faults %s ms, hops alone %s ms), LogFileGetNextEvent %8s ms (%sx), CLogFile + getters %8s ms (%sx)\n' \
    "$setting" "$hop" "$map" "$hops" "$api" "$ra" "$cls" "$rc"
  row "reading, LogFileGetNextEvent, TZ $setting" "$ia instr" "$ra" "5x"
  row "reading, CLogFile::GetNextLogEvent + getters, TZ $setting" "$ic instr" "$rc" "3x"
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
    cpu_ratios=()
    for run in $(seq 1 "$runs"); do
      # Each side removes its own outputs of the run before and starts after
      # a sync: the file system's freeing of those blocks and the other
      # side's dirty pages are then paid by neither side's timed part. The
      # two sides run in a random order; CPU time (user + system) is taken
      # beside wall time, as wall time follows other processes' write-back.
      merge_side() {
        rm -f u01 d01 c01
        sync
        { time "$bin/tool/fixlog_agent" 1 >/dev/null; } 2>"$work/t_agent"
      }
      cat_side() {
        rm -f "$work/cat_u" "$work/cat_d"
        sync
        { time { cat "${logs[@]}" >"$work/cat_u"; cat "${datas[@]}" >"$work/cat_d"; }; } 2>"$work/t_cat"
      }
      if [ $((RANDOM % 2)) -eq 0 ]; then merge_side; cat_side; else cat_side; merge_side; fi
      read -r aw au as <"$work/t_agent"
      read -r cw cu cs <"$work/t_cat"
      r=$(awk -v a="$aw" -v c="$cw" 'BEGIN { printf "%.3f", a / c }')
      rcpu=$(awk -v a="$au" -v b="$as" -v c="$cu" -v d="$cs" 'BEGIN { printf "%.3f", (a + b) / (c + d) }')
      printf '  run %d: fixlog_agent %.3f s (CPU %.3f s), cat %.3f s (CPU %.3f s), ratio %s wall, %s CPU\n' \
        "$run" "$aw" "$(awk -v a="$au" -v b="$as" 'BEGIN { print a + b }')" \
        "$cw" "$(awk -v a="$cu" -v b="$cs" 'BEGIN { print a + b }')" "$r" "$rcpu"
      ratios+=("$r")
      cpu_ratios+=("$rcpu")
    done
    agent_bytes=$(( $(stat -c %s u01) + $(stat -c %s d01) ))
    echo "  merged $(head -1 c01) users: $agent_bytes bytes"
    printf '%s\n' "${ratios[@]}" | median >"$work/merge_ratio"
    printf '%s\n' "${cpu_ratios[@]}" | median >"$work/merge_cpu_ratio"
  )
  row "merging CPU, $(( users * bytes / 1000000 )) MB, $1-byte command data" \
    "$merge_walk_ir instr (walk)" "$(cat "$work/merge_cpu_ratio")" "$2"
  row "merging wall, $(( users * bytes / 1000000 )) MB, $1-byte command data" "" "$(cat "$work/merge_ratio")" "none (CPU is the goal)"
  rm -rf "$work/agent" "$work/cat_u" "$work/cat_d"
}
# The walk of one user log of 10,000 commands, not converted (a little-endian
# host's merge) and converted (a big-endian host's).
cg_filter='^BM_MergeWalk/events:10000/swap:0(/.*)?$'
merge_walk_ir=$(instructions named "$bin/bench/merge_walk_bench" BM_MergeWalk)
cg_filter='^BM_MergeWalk/events:10000/swap:1(/.*)?$'
merge_swap_ir=$(instructions named "$bin/bench/merge_walk_bench" BM_MergeWalk)
unset cg_filter
echo
echo "== merging: the walk of one user log, instructions per event by callgrind:" \
  "$merge_walk_ir not converted, $merge_swap_ir converted"
merge_bench "$data_size" 1.1x
merge_bench 16 1.1x

# --- the main log walk -------------------------------------------------------
# LogOpen, LogGetNextEvent over the main log and LogClose, 3 agents at 1000
# and at 3000 users an agent (EVENTS_PER_USER events each): linear in users
# means 3x the time. Both sizes run in one program, their repetitions
# interleaved at random, so that they share the machine's state.
multi_events=${EVENTS_PER_USER:-20}
multi_env=(FIXLOG_BENCH_USERS=1000,3000 FIXLOG_BENCH_EVENTS="$multi_events")
echo
echo "== main log walk: 3 agents x 1000 users against 3 x 3000 users, $multi_events events each"
declare -A multi_ir multi_ratio
for users in 1000 3000; do
  cg_filter="^BM_MultiFileWalk/users:$users(/.*)?\$"
  multi_ir[$users]=$(instructions named "$bin/bench/multi_log_walk_bench" BM_MultiFileWalk \
    FIXLOG_BENCH_USERS="$users" FIXLOG_BENCH_EVENTS="$multi_events")
  unset cg_filter
done
# Medians of 5 x RUNS repetitions, in the process's CPU time (the machine is
# shared: waiting for a processor is no part of the walk), wall time beside.
gb_median_cpu() {
  awk -v n="$1" '$1 == n "_median" { m = $4 } $1 == n { one = $4 } END { print (m != "" ? m : one) }' "$work/gb.txt"
}
gb_extra=(--benchmark_filter='^BM_MultiFile(Walk|WalkCold|Open)/')
saved_runs=$runs
runs=$(( runs * 5 ))
run_gb named "$bin/bench/multi_log_walk_bench" "${multi_env[@]}"
gb_extra=(--benchmark_filter='^BM_MultiFileWalkColdPaired')
cp "$work/gb.txt" "$work/gb-multi.txt"
run_gb named "$bin/bench/multi_log_walk_bench" "${multi_env[@]}"
multi_paired=$(awk '$1 ~ /^BM_MultiFileWalkColdPaired.*_median$/ {
  for (i = 1; i <= NF; i++) if ($i ~ /^ratio=/) { sub("ratio=", "", $i); printf "%.2f", $i } }' \
  "$work/gb.txt")
mv "$work/gb-multi.txt" "$work/gb.txt"
runs=$saved_runs
gb_extra=()
for bench in MultiFileWalkCold MultiFileWalk MultiFileOpen; do
  c1=$(gb_median_cpu "BM_$bench/users:1000")
  c3=$(gb_median_cpu "BM_$bench/users:3000")
  t1=$(gb_median "BM_$bench/users:1000")
  t3=$(gb_median "BM_$bench/users:3000")
  multi_ratio[$bench]=$(ratio "$c3" "$c1")
  printf '  %-18s CPU 3 x 1000: %8s ms, 3 x 3000: %8s ms: %sx (wall %s / %s ms: %sx)\n' \
    "$bench" "$c1" "$c3" "${multi_ratio[$bench]}" "$t1" "$t3" "$(ratio "$t3" "$t1")"
done
printf '  %-18s CPU 3 x 3000 against 3 x 1000 in each iteration, median: %sx\n' \
  MultiFileWalkColdPaired "${multi_paired:-?}"
printf '  instructions per event: 3 x 1000 %s, 3 x 3000 %s; in all %sx\n' \
  "${multi_ir[1000]}" "${multi_ir[3000]}" \
  "$(awk -v a="${multi_ir[3000]}" -v b="${multi_ir[1000]}" 'BEGIN { if (b > 0) printf "%.2f", 3 * a / b; else print "?" }')"
row "main log walk, 3 x 3000 users against 3 x 1000, cold caches" \
  "${multi_ir[1000]}/${multi_ir[3000]} instr" "${multi_ratio[MultiFileWalkCold]}" "3.3x"
row "main log walk, cold, both sizes in each iteration" "" "${multi_paired:-?}" "stated"
row "main log walk, the same over warm caches" "" "${multi_ratio[MultiFileWalk]}" "stated"
row "main log walk, LogOpen and LogClose alone" "" "${multi_ratio[MultiFileOpen]}" "stated"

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
row "opening, $open_users logs against one of the same events" "" \
  "$(printf '%s\n' "${open_ratios[@]}" | median)" "close to 1x"
rm -rf "$work/many" "$work/one"

echo
echo "== ratios (medians of $runs)"
printf '%s\n' "${summary[@]}"
