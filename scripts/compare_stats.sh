#!/usr/bin/env bash
# Compares `logview stats`, `report` and `diff` of two builds, byte for byte:
# standard output (the report file for report), standard error and exit
# status, for a set of option lines on each input given (a user log, agent
# log, agent directory or multi-file test; damaged ones too), with --jobs 1
# and --jobs 7. diff compares each input with the first one given.
#
# Usage: scripts/compare_stats.sh OLD_LOGVIEW NEW_LOGVIEW INPUT...
# Prints one line per difference and a count; exit status 1 when any.
set -uo pipefail
export LC_ALL=C
old=$1 new=$2
shift 2
stats_options=(
  ""
  "--format csv"
  "--format json"
  "--by-time auto"
  "--by-time auto --format csv"
  "--by-time auto --format json"
  "--by-time 10s --group total,agent,user,command,reason,vp"
  "--by-time 1m --format json --group total,agent,user,command,reason,vp"
  "--by-time 1h --format csv --sort p99 --top 3"
  "--sort p90 --top 5 --by-time 30s"
  "--failed --by-time auto"
  "--since +20s --until +50s --by-time 5s"
  "--command sqlexec --by-time auto --format json"
  "--agent 2 --by-time auto"
)
report_options=(
  ""
  "--failed"
  "--command send --command sqlexec"
  "--since +60s"
)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/compare-stats.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
compared=0 differ=0

# run SIDE ARGS...: the output, error and status of one build in $tmp/SIDE.*
run() {
  local side=$1 bin
  shift
  bin=$old
  [[ $side == new ]] && bin=$new
  rm -f "$tmp/$side.html"
  "$bin" "$@" >"$tmp/$side.out" 2>"$tmp/$side.err"
  echo $? >"$tmp/$side.rc"
  # A report names its file on the command line: compare what it holds.
  [[ -f $tmp/$side.html ]] && cat "$tmp/$side.html" >>"$tmp/$side.out"
}

# compare ARGS...: the two builds on the same command line (@SIDE is the
# side's own report file).
compare() {
  local side args
  for side in old new; do
    args=("${@//@SIDE/$tmp/$side.html}")
    run "$side" "${args[@]}"
  done
  compared=$((compared + 1))
  for part in out err rc; do
    if ! cmp -s "$tmp/old.$part" "$tmp/new.$part"; then
      echo "differ ($part): $*"
      differ=$((differ + 1))
      break
    fi
  done
}

first=$1
for input in "$@"; do
  for jobs in 1 7; do
    for opts in "${stats_options[@]}"; do
      # shellcheck disable=SC2086
      compare stats --jobs $jobs $opts "$input"
    done
    for opts in "${report_options[@]}"; do
      # shellcheck disable=SC2086
      compare report --jobs $jobs $opts "$input" -o @SIDE
    done
    compare diff --jobs $jobs "$first" "$input"
    compare diff --jobs $jobs --format json "$input" "$first"
  done
done
echo "compared $compared runs, $differ differ"
[[ $differ -eq 0 ]]
