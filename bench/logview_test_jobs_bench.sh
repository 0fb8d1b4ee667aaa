#!/usr/bin/env bash
# logview's walking commands on a multi-file test (a main log and the agent
# logs its insert events name) with --jobs 1 and --jobs N, side by side:
#
#   stats   logview stats TEST/main
#   report  logview report TEST/main -o /dev/null
#   json    logview json TEST/main > /dev/null
#   tree    logview tree TEST/main > /dev/null
#   verify  logview verify TEST/main
#
# Prints per command the median seconds of each job count, the speed-up of
# N jobs over one, and the peak RSS (/usr/bin/time) of the median run.
#
# Usage: bash bench/logview_test_jobs_bench.sh [USERS [RUNS]] or
#        bash bench/logview_test_jobs_bench.sh --dir TEST [RUNS]   (kept)
# USERS (default 480) per agent of 3 agents of 2,500 events each (about
# 430 MB of agent logs), generated under $TMPDIR and removed at the end;
# RUNS (default 3) repetitions; JOBS (default 8) the job count compared.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
dir=""
if [ "${1:-}" = "--dir" ]; then
  dir=$2
  runs=${3:-3}
else
  users=${1:-480}
  runs=${2:-3}
fi
jobs=${JOBS:-8}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
echo "== building (preset bench)"
cmake --preset bench >/dev/null
cmake --build --preset bench -j 8 --target loggen fixlog_agent logview >/dev/null
bin=$root/build-bench
work=$(mktemp -d "${TMPDIR:-/tmp}/logview-test-jobs-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -z "$dir" ]; then
  dir=$work/test
  echo "== loggen: 3 agents of $users users of 2500 events, merged and joined"
  "$bin/loggen/loggen" --no-progress --agents 3 -u "$users" -e 2500 -d 16 "$dir" >/dev/null
  for k in 1 2 3; do (cd "$dir/agent0$k" && "$bin/tool/fixlog_agent" "$k" >/dev/null); done
  "$bin/loggen/loggen" --join --agents 3 "$dir" >/dev/null
fi
bytes=$(cat "$dir"/agentlogfiles* | wc -c)
echo "== test: $((bytes / 1000000)) MB of agent logs; $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

# Median seconds and its run's peak RSS (KB) of `logview ARGS`, as "S KB".
median() {
  local i
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -o "$work/t" -f "%e %M" "$bin/logview/logview" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/t" >>"$work/times"
  done
  sort -n "$work/times" | sed -n "$(((runs + 1) / 2))p"
}

printf "%-8s %10s %10s %8s %12s %12s\n" command "jobs 1 s" "jobs $jobs s" speed-up \
  "RSS 1 MB" "RSS $jobs MB"
for command in stats report json tree verify; do
  args=("$command")
  [ "$command" = report ] && args+=(-o /dev/null)
  read -r one one_rss <<<"$(median "${args[@]}" --jobs 1 "$dir/main")"
  read -r many many_rss <<<"$(median "${args[@]}" --jobs "$jobs" "$dir/main")"
  printf "%-8s %10s %10s %7.1fx %12d %12d\n" "$command" "$one" "$many" \
    "$(echo "$one / $many" | bc -l)" $((one_rss / 1024)) $((many_rss / 1024))
done
