#!/usr/bin/env bash
# Damaged-input and odd-file sweep over fixlog_agent, logview and
# loggen --inspect.
#
#   scripts/odd_file_sweep.sh [-m MINUTES] [-j WORKERS] [-b BUILD_DIR] [-o OUT_DIR]
#                             [-v KIB]
#
# -v: the address-space limit per program run in KiB (default 4000000; 0:
# none, for a sanitizer build, whose shadow memory needs more; the largest
# resident size is reported either way). Sanitizer reports abort the program
# (ASAN_OPTIONS and UBSAN_OPTIONS get abort_on_error=1), which counts as a
# failed run.
#
# Each worker repeats, until the time is up: a fresh agent directory from
# loggen (random users, events and seed), merged once by fixlog_agent; one
# damage or odd file planted in it (a truncation, bit flips, a symbolic or
# hard link between inputs and outputs, a FIFO, a device); then every program
# run on it, as root and as the user nobody (when the sweep runs as root and
# setpriv is there), each under a time limit and an address-space limit.
#
# A run fails when a program
#   - ends by a signal, or with a status outside its own (fixlog_agent 0-1,
#     logview 0-2, loggen 0-2),
#   - runs longer than the time limit (a hang: a FIFO waited on, input read
#     without end),
#   - changes an input (every regular file but the outputs it may write,
#     checksummed before and after), or turns a device into something else.
# Failing cases are kept under OUT_DIR/failures with the command and its
# messages. The closing lines give the figures: runs, failures, CPU seconds,
# the longest run and the largest resident size. Exit status 1 when any run
# failed.
set -uo pipefail

minutes=1
workers=2
build=""
out=""
memory_limit=4000000  # KiB of address space per program run
while getopts "m:j:b:o:v:" opt; do
  case "$opt" in
    m) minutes="$OPTARG" ;;
    j) workers="$OPTARG" ;;
    b) build="$OPTARG" ;;
    o) out="$OPTARG" ;;
    v) memory_limit="$OPTARG" ;;
    *) echo "usage: $0 [-m MINUTES] [-j WORKERS] [-b BUILD_DIR] [-o OUT_DIR] [-v KIB]" >&2; exit 2 ;;
  esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
[ -n "$build" ] || build="$root/build"
[ -n "$out" ] || out="$(mktemp -d "${TMPDIR:-/tmp}/odd_file_sweep.XXXXXX")"
mkdir -p "$out/failures"
chmod 755 "$out"

time_limit=20  # seconds per program run
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}abort_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:abort_on_error=1"

# The programs, copied where the user nobody can reach them (the build tree
# may lie below a directory only its owner may enter).
bin="$(mktemp -d "${TMPDIR:-/tmp}/odd_file_sweep_bin.XXXXXX")"
chmod 755 "$bin"
for program in tool/fixlog_agent logview/logview loggen/loggen; do
  if [ ! -x "$build/$program" ]; then
    echo "odd_file_sweep: $build/$program not built" >&2
    exit 2
  fi
  cp "$build/$program" "$bin/"
done
chmod -R a+rX "$bin"

as_nobody=0
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then as_nobody=1; fi

deadline=$(($(date +%s) + minutes * 60))

# One program run: limits, timing, status. Appends "name status seconds
# cpu_seconds max_rss_kib" to the worker's figures; returns 1 on a failed run.
run_one() {
  local worker_dir="$1" case_dir="$2" user="$3" max_status="$4" name="$5"
  shift 5
  local prefix=()
  [ "$user" = nobody ] && prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  local stats="$worker_dir/time.txt"
  (
    cd "$case_dir" || exit 125
    [ "$memory_limit" = 0 ] || ulimit -v "$memory_limit"
    ulimit -c 0
    exec /usr/bin/time -o "$stats" -f "%e %U %S %M" \
      timeout -s KILL "$time_limit" "${prefix[@]}" "$@" >"$worker_dir/out.txt" 2>"$worker_dir/err.txt" </dev/null
  )
  local status=$?
  local figures="0 0 0 0"
  [ -s "$stats" ] && figures="$(tail -n 1 "$stats")"
  echo "$name $status $figures" >>"$worker_dir/figures.txt"
  # /usr/bin/time reports a program killed by a signal as status 128 + n;
  # timeout's KILL shows as 137.
  if [ "$status" -gt "$max_status" ]; then
    echo "$name status $status as $user: $*" >"$worker_dir/why.txt"
    return 1
  fi
  return 0
}

# The regular files of a case directory (not following links), but for the
# names given: the inputs.
inputs() {
  local dir="$1"
  shift
  local skip=()
  for name in "$@"; do skip+=(! -name "$name"); done
  (cd "$dir" && find . -maxdepth 1 -type f "${skip[@]}" | sort)
}

# Checksums of the named files of a case directory; a file that is gone or
# no longer a regular file shows as such. (A file made new is no input.)
sums() {
  local dir="$1" name
  shift
  for name in "$@"; do
    if [ -f "$dir/$name" ] && [ ! -L "$dir/$name" ]; then
      sha1sum <"$dir/$name" | sed "s|-\$|$name|"
    else
      echo "gone $name"
    fi
  done
}

devices_ok() {
  [ -c /dev/null ] && [ -c /dev/zero ] && [ -c /dev/full ]
}

# Plants one damage or odd file in the case directory; echoes what it did.
plant() {
  local dir="$1"
  local files=(logfiles.txt u001 u002 u003 d001 d002 u01 c01 d01)
  local file="${files[RANDOM % ${#files[@]}]}"
  local other="${files[RANDOM % ${#files[@]}]}"
  [ -e "$dir/$file" ] || file=u001
  local size
  size=$(stat -c %s "$dir/$file" 2>/dev/null || echo 0)
  case $((RANDOM % 8)) in
    0) # truncation
      local at=$((size > 0 ? (RANDOM * 32768 + RANDOM) % size : 0))
      truncate -s "$at" "$dir/$file" && echo "truncate $file at $at" ;;
    1 | 2) # bit flips
      local flips=$((1 + RANDOM % 8)) i
      for ((i = 0; i < flips && size > 0; i++)); do
        local at=$(((RANDOM * 32768 + RANDOM) % size))
        local byte
        byte=$(od -An -tu1 -j "$at" -N1 "$dir/$file" | tr -d ' ')
        printf "$(printf '\\%03o' $((byte ^ (1 << (RANDOM % 8)))))" |
          dd of="$dir/$file" bs=1 seek="$at" conv=notrunc status=none
      done
      echo "flip $flips bits of $file" ;;
    3) # symbolic link
      [ "$file" = "$other" ] && other=u01
      rm -f "$dir/$file" && ln -s "$other" "$dir/$file" && echo "link $file -> $other" ;;
    4) # hard link
      [ "$file" = "$other" ] || [ ! -f "$dir/$other" ] && other=u001
      [ "$file" = "$other" ] && other=logfiles.txt
      rm -f "$dir/$file" && ln "$dir/$other" "$dir/$file" && echo "hard link $file = $other" ;;
    5) # FIFO
      rm -f "$dir/$file" && mkfifo "$dir/$file" && echo "fifo $file" ;;
    6 | 7) # device
      local devices=(/dev/zero /dev/null /dev/full)
      local device="${devices[RANDOM % 3]}"
      rm -f "$dir/$file" && ln -s "$device" "$dir/$file" && echo "link $file -> $device" ;;
  esac
}

worker() {
  local id="$1"
  local worker_dir="$out/worker$id"
  mkdir -p "$worker_dir"
  : >"$worker_dir/figures.txt"
  local n=0
  while [ "$(date +%s)" -lt "$deadline" ]; do
    n=$((n + 1))
    local case_dir="$worker_dir/case"
    rm -rf "$case_dir"
    mkdir -p "$case_dir"
    "$bin/loggen" --users $((1 + RANDOM % 3)) --events $((5 + RANDOM % 400)) --seed "$RANDOM" \
      --data-size $((RANDOM % 200)) "$case_dir" >/dev/null 2>&1 || continue
    (cd "$case_dir" && "$bin/fixlog_agent" 1 >/dev/null 2>&1) || continue
    chmod 755 "$worker_dir"
    chmod 777 "$case_dir"
    chmod a+r "$case_dir"/* 2>/dev/null
    # Half the cases as a first run: the outputs do not exist yet, so links
    # to them dangle until the merge creates them.
    local what=""
    if [ $((RANDOM % 2)) = 0 ]; then
      rm -f "$case_dir/u01" "$case_dir/c01" "$case_dir/d01"
      what="first run: "
    fi
    what="$what$(plant "$case_dir")"
    local users=(root)
    [ "$as_nobody" = 1 ] && users+=(nobody)
    local user="${users[RANDOM % ${#users[@]}]}"
    local failed=0

    # The merge: every file but its outputs (and the lock-free directory) is
    # an input.
    local before after names
    mapfile -t names < <(inputs "$case_dir" u01 c01 d01)
    before="$(sums "$case_dir" "${names[@]}")"
    run_one "$worker_dir" "$case_dir" "$user" 1 fixlog_agent "$bin/fixlog_agent" 1 || failed=1
    after="$(sums "$case_dir" "${names[@]}")"
    if [ "$failed" = 0 ] && [ "$before" != "$after" ]; then
      echo "fixlog_agent changed an input as $user" >"$worker_dir/why.txt"
      failed=1
    fi

    # The readers: every file but the report is an input.
    mapfile -t names < <(inputs "$case_dir" r.html)
    before="$(sums "$case_dir" "${names[@]}")"
    local target="."
    [ $((RANDOM % 2)) = 0 ] && target="$(cd "$case_dir" && ls | shuf -n 1)"
    for command in stats verify json tree; do
      [ "$failed" = 0 ] || break
      run_one "$worker_dir" "$case_dir" "$user" 2 "logview_$command" \
        "$bin/logview" "$command" "$target" || failed=1
    done
    [ "$failed" = 0 ] && { run_one "$worker_dir" "$case_dir" "$user" 2 logview_report \
      "$bin/logview" report "$target" -o r.html || failed=1; }
    [ "$failed" = 0 ] && { run_one "$worker_dir" "$case_dir" "$user" 2 loggen_inspect \
      "$bin/loggen" --inspect --host 1 . || failed=1; }
    after="$(sums "$case_dir" "${names[@]}")"
    if [ "$failed" = 0 ] && [ "$before" != "$after" ]; then
      echo "a reader changed an input as $user" >"$worker_dir/why.txt"
      failed=1
    fi
    if ! devices_ok; then
      echo "a device node was replaced" >"$worker_dir/why.txt"
      failed=1
    fi

    if [ "$failed" = 1 ]; then
      local keep="$out/failures/w$id-$n"
      mkdir -p "$keep"
      { echo "$what"; cat "$worker_dir/why.txt"; } >"$keep/what.txt"
      cp "$worker_dir/err.txt" "$keep/" 2>/dev/null
      cp -a "$case_dir" "$keep/case" 2>/dev/null
      echo "odd_file_sweep: FAILED ($what): $(cat "$worker_dir/why.txt")" >&2
    fi
    echo "$n $failed" >"$worker_dir/count.txt"
  done
  rm -rf "$worker_dir/case"
}

for ((w = 1; w <= workers; w++)); do worker "$w" & done
wait

cases=0
failures=0
for count in "$out"/worker*/count.txt; do
  [ -f "$count" ] || continue
  cases=$((cases + $(cut -d' ' -f1 "$count")))
done
failures=$(find "$out/failures" -mindepth 1 -maxdepth 1 -type d | wc -l)
cat "$out"/worker*/figures.txt | awk -v cases="$cases" -v failures="$failures" -v workers="$workers" \
  -v minutes="$minutes" '
  { runs++; cpu += $4 + $5; if ($3 > wall) { wall = $3; slow = $1 } if ($6 > rss) { rss = $6; big = $1 } per[$1]++ }
  END {
    printf "odd_file_sweep: %d workers x %d min: %d cases, %d program runs, %d failed cases\n",
      workers, minutes, cases, runs, failures
    printf "odd_file_sweep: program CPU %.0f s (user + system); longest run %.2f s (%s); largest RSS %d KiB (%s)\n",
      cpu, wall, slow, rss, big
    for (p in per) printf "odd_file_sweep:   %-16s %d runs\n", p, per[p]
  }'
# The sweep's own CPU time, all workers and programs included.
times >"$out/times.txt"
read -r child_user child_system < <(tail -n 1 "$out/times.txt")
to_seconds() { echo "$1" | awk -F'[ms]' '{ printf "%.0f", $1 * 60 + $2 }'; }
echo "odd_file_sweep: sweep CPU $(($(to_seconds "$child_user") + $(to_seconds "$child_system"))) s (user + system, everything it ran)"
rm -rf "$bin"
echo "odd_file_sweep: details in $out"
[ "$failures" = 0 ]
