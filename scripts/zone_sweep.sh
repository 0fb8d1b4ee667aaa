#!/bin/sh
# Holds the library's date conversion cache against the C library for every
# zone of /usr/share/zoneinfo, its right/ versions and a set of POSIX rules:
# every second within RADIUS (60) of each change from 1901 to 2100, in
# JOBS (2) processes. Prints the summed figures and the time taken; exits
# non-zero on any mismatch.
#
#   scripts/zone_sweep.sh [BUILD_DIR]     (default: build)
set -eu
build=${1:-build}
sweep="$build/tests/datetime/zone_sweep_all"
jobs=${JOBS:-2}
radius=${RADIUS:-60}
[ -x "$sweep" ] || { echo "zone_sweep.sh: $sweep not built" >&2; exit 2; }
out=$(mktemp -d "${TMPDIR:-/tmp}/zone_sweep.XXXXXX")
trap 'rm -rf "$out"' EXIT
start=$(date +%s)
i=0
while [ "$i" -lt "$jobs" ]; do
  "$sweep" --shard "$i" "$jobs" --radius "$radius" >"$out/$i" 2>&1 &
  i=$((i + 1))
done
status=0
wait || status=1
end=$(date +%s)
grep -h '^mismatch' "$out"/* || true
grep -h '^zones' "$out"/* | awk -v secs=$((end - start)) '
  { for (i = 1; i < NF; i += 2) sum[$i] += $(i + 1); order = $0 }
  END {
    printf "zones %d (cache used in %d), changes %d, conversions %d (cache %d), ",
      sum["zones"], sum["sparse"], sum["changes"], sum["conversions"], sum["answered"]
    printf "mktime comparisons %d (other hint %d), mismatches %d, %d s\n",
      sum["inverse"], sum["other_flag"], sum["mismatches"], secs
    if (sum["mismatches"] > 0) exit 1
  }' || status=1
exit $status
