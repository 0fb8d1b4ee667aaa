#!/usr/bin/env bash
# Compares `logview json` of two builds, byte for byte: standard output,
# standard error and exit status, for a set of option lines on each input
# given (a user log, agent log, agent directory or multi-file test; damaged
# ones too), with --jobs 1 and --jobs 7.
#
# Usage: scripts/compare_json.sh OLD_LOGVIEW NEW_LOGVIEW INPUT...
# Prints one line per difference and a count; exit status 1 when any.
set -uo pipefail
export LC_ALL=C
old=$1 new=$2
shift 2
options=(
  ""
  "--utc"
  "--fields all"
  "--fields all --utc"
  "--fields blob,command,command_id,data_length,protocol"
  "--fields properties,description,type_name"
  "--failed"
  "--since +20s --until +50s"
  "--command send --command sendd"
  "--user u002 --user u009"
  "--agent 2"
)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/compare-json.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
compared=0 differ=0
for input in "$@"; do
  for opts in "${options[@]}"; do
    for jobs in 1 7; do
      # shellcheck disable=SC2086
      "$old" json --jobs $jobs $opts "$input" >"$tmp/old.out" 2>"$tmp/old.err"
      echo $? >"$tmp/old.rc"
      # shellcheck disable=SC2086
      "$new" json --jobs $jobs $opts "$input" >"$tmp/new.out" 2>"$tmp/new.err"
      echo $? >"$tmp/new.rc"
      compared=$((compared + 1))
      for part in out err rc; do
        if ! cmp -s "$tmp/old.$part" "$tmp/new.$part"; then
          echo "differ ($part): json --jobs $jobs $opts $input"
          differ=$((differ + 1))
        fi
      done
    done
  done
done
"$old" json --schema >"$tmp/old.out"
"$new" json --schema >"$tmp/new.out"
cmp -s "$tmp/old.out" "$tmp/new.out" || { echo "differ: json --schema"; differ=$((differ + 1)); }
echo "$compared runs compared on $# inputs (and --schema): $differ differences"
[ "$differ" -eq 0 ]
