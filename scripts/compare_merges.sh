#!/usr/bin/env bash
# Merges the same loggen directories with two builds of fixlog_agent and
# compares everything each run leaves: the agent log, data file and index,
# standard output (debug lines on), standard error and the exit status.
# For changes that must keep the merge's output exactly as it was.
#
# Usage: bash scripts/compare_merges.sh NEW_AGENT REFERENCE_AGENT [EMULATOR...]
#   NEW_AGENT, REFERENCE_AGENT  two fixlog_agent executables
#   EMULATOR                    a command prefix for both, such as
#                               qemu-s390x -L /usr/s390x-linux-gnu
# LOGGEN names the loggen to generate with (default build/loggen/loggen,
# run through the emulator too). Each directory is generated with TZ=UTC;
# its second user log is cut in the middle of a record.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 NEW_AGENT REFERENCE_AGENT [EMULATOR...]" >&2; exit 2; }
new=$(realpath "$1")
ref=$(realpath "$2")
shift 2
emulator=("$@")
cd "$(dirname "$0")/.."
loggen=${LOGGEN:-$PWD/build/loggen/loggen}
work=$(mktemp -d "${TMPDIR:-/tmp}/fixlog-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# users events data-size seed
for plan in "3 500 256 1" "5 2000 16 2" "2 20000 0 3" "4 300 4000 4"; do
  read -r users events data seed <<<"$plan"
  TZ=UTC "${emulator[@]}" "$loggen" --no-progress -u "$users" -e "$events" -d "$data" -s "$seed" \
    "$work/a" >/dev/null
  head -c 5000 "$work/a/u002" >"$work/cut" && mv "$work/cut" "$work/a/u002"
  cp -r "$work/a" "$work/b"
  for side in a:"$new" b:"$ref"; do
    dir=$work/${side%%:*}
    (cd "$dir" && set +e && KV_FIXLOG_DEBUG=1 "${emulator[@]}" "${side#*:}" 3 >out 2>err; echo $? >status)
  done
  for file in u03 d03 c03 out err status; do
    cmp "$work/a/$file" "$work/b/$file" || { echo "differ: $plan: $file" >&2; exit 1; }
  done
  echo "same: $users users x $events events, $data data bytes, seed $seed"
  rm -rf "$work/a" "$work/b"
done
