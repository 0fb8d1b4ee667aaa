#!/usr/bin/env bash
# logview's walking commands on one core and on every core, against the raw
# hop walk of the same agent log on one core (bench/agent_walk.cpp, hop: the
# records hopped over by their sizes, no library), side by side in one run:
#
#   stats   logview stats DIR
#   report  logview report DIR -o /dev/null
#   json    logview json DIR > /dev/null
#   verify  logview verify DIR
#
# each with --jobs 1 and --jobs N (N: the cores the process may use, or
# JOBS). Prints per command the median seconds, the ratio to the hop walk
# (--jobs 1; goals: stats within 8x, json within 15x), the speed-up of N jobs
# over one (goal: at least 5x with 8 jobs), and the peak RSS of each run
# (/usr/bin/time; goal: stats under 1 GB on a 4 GB test) with its CPU use,
# (user + sys) / wall over its runs: below the jobs asked, either serial
# parts or a busy machine (the load is printed). With valgrind
# present, the instructions per event of hop, stats and json (--jobs 1) on a
# small directory (callgrind; steadier than times on a shared host).
#
# Usage: bash bench/logview_parallel_bench.sh [SIZE_MB [RUNS]] or
#        bash bench/logview_parallel_bench.sh --dir DIR [RUNS]   (an agent
#        directory already merged by `fixlog_agent 1`; kept)
# SIZE_MB (default 1000) sizes the agent log generated under $TMPDIR
# (removed at the end); RUNS (default 3) repetitions.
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
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
echo "== building (preset bench)"
cmake --preset bench >/dev/null
cmake --build --preset bench -j 8 --target loggen fixlog_agent logview agent_walk >/dev/null
bin=$root/build-bench
cores=${JOBS:-$(nproc)}
note="$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

if [ -z "$dir" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/logview-parallel-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # About 145 bytes of agent log per event; users of 10000 events, so that
  # there are many logical logs to share out.
  users=$(( size_mb * 1000000 / (145 * 10000) + 1 ))
  echo "== loggen: $users users of 10000 events, then fixlog_agent 1"
  "$bin/loggen/loggen" --no-progress -u "$users" -e 10000 -d 16 "$work/agent" >/dev/null
  (cd "$work/agent" && "$bin/tool/fixlog_agent" 1 >/dev/null)
  rm -f "$work"/agent/u0?? "$work"/agent/d0??  # the user files: not read
  dir=$work/agent
fi
events=$("$bin/bench/agent_walk" "$dir" 1 bare | sed -n 's/^\([0-9]*\) events.*/\1/p')
[ -n "$events" ] || events=$("$bin/logview/logview" stats "$dir" --format json |
  sed -n 's/.*"events": *\([0-9]*\).*/\1/p' | head -1)
echo "== agent log: $(( $(stat -c %s "$dir/u01") / 1000000 )) MB, $events events ($note)"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rss_file=$(mktemp)
# Runs a command, its output discarded; prints its wall-clock seconds and
# leaves its peak RSS (kB), user and system seconds in $rss_file.
timed() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M %U %S' -o "$rss_file" "$@" >/dev/null 2>/dev/null || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
cat "$dir/u01" >/dev/null  # in the page cache for every side

run_of() {  # the command line of a side: NAME JOBS
  case $1 in
    hop) echo "$bin/bench/agent_walk $dir 1 hop" ;;
    stats) echo "$bin/logview/logview stats --jobs $2 $dir" ;;
    report) echo "$bin/logview/logview report --jobs $2 $dir -o /dev/null" ;;
    json) echo "$bin/logview/logview json --jobs $2 $dir" ;;
    verify) echo "$bin/logview/logview verify --jobs $2 $dir" ;;
  esac
}
declare -A med rss
sides="hop:1"
for c in stats report json verify; do sides="$sides $c:1 $c:$cores"; done
for side in $sides; do
  name=${side%%:*} jobs=${side##*:}
  times=()
  peak=0
  cpu=0
  wall=0
  for i in $(seq "$runs"); do
    # shellcheck disable=SC2046
    t=$(timed $(run_of "$name" "$jobs"))
    times+=("$t")
    read -r kb user sys < <(tail -1 "$rss_file")
    [ "$kb" -gt "$peak" ] && peak=$kb
    cpu=$(echo "$cpu + $user + $sys" | bc -l)
    wall=$(echo "$wall + $t" | bc -l)
  done
  med[$side]=$(printf '%s\n' "${times[@]}" | median)
  rss[$side]=$peak
  printf '%-8s --jobs %-3s median %7.2f s  peak RSS %6d MB  CPU %5.0f%%  (%s; load %s)\n' "$name" \
    "$jobs" "${med[$side]}" $(( peak / 1024 )) "$(echo "100 * $cpu / $wall" | bc -l)" "${times[*]}" \
    "$(cut -d' ' -f1 /proc/loadavg)"
done
rm -f "$rss_file"

hop=${med[hop:1]}
printf '\nhop walk: %.2f s, %.1f ns per event\n' "$hop" "$(echo "$hop * 1000000000 / $events" | bc -l)"
for c in stats report json verify; do
  one=${med[$c:1]} all=${med[$c:$cores]}
  printf '%-7s --jobs 1: %6.1fx hop, %6.0f ns/event;  --jobs %d: %6.1fx hop, %.1fx faster than --jobs 1\n' \
    "$c" "$(echo "$one / $hop" | bc -l)" "$(echo "$one * 1000000000 / $events" | bc -l)" "$cores" \
    "$(echo "$all / $hop" | bc -l)" "$(echo "$one / $all" | bc -l)"
done
echo "goals: stats --jobs 1 within 8x hop, json --jobs 1 within 15x hop, --jobs 8 at least 5x faster"

if command -v valgrind >/dev/null; then
  small=$(mktemp -d "${TMPDIR:-/tmp}/logview-parallel-small.XXXXXX")
  "$bin/loggen/loggen" --no-progress -u 4 -e 10000 -d 16 "$small" >/dev/null
  (cd "$small" && "$bin/tool/fixlog_agent" 1 >/dev/null)
  instructions() {  # instructions of a whole run under callgrind
    local out
    out=$(mktemp "$small/callgrind.XXXXXX")
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  hi=$(instructions "$bin/bench/agent_walk" "$small" 1 hop)
  si=$(instructions "$bin/logview/logview" stats --jobs 1 "$small")
  ri=$(instructions "$bin/logview/logview" report --jobs 1 "$small" -o /dev/null)
  fi=$(LOGVIEW_FULL_DECODE=1 instructions "$bin/logview/logview" stats --jobs 1 "$small")
  ji=$(instructions "$bin/logview/logview" json --jobs 1 "$small")
  printf 'instructions per event (callgrind, 40000 events): hop %.0f, stats %.0f (full decode %.0f), report %.0f, json %.0f\n' \
    "$(echo "$hi / 40000" | bc -l)" "$(echo "$si / 40000" | bc -l)" "$(echo "$fi / 40000" | bc -l)" \
    "$(echo "$ri / 40000" | bc -l)" "$(echo "$ji / 40000" | bc -l)"
  rm -rf "$small"
fi
