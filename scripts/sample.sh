#!/usr/bin/env bash
# The main job on a sample. Installs the Debian packages the native build
# needs when they are missing (scripts/install_deps.sh sample), builds
# fixlog_agent, loggen and logview, lets loggen write a small agent working
# directory into sample/ (3 virtual users of 200 events each, with their data
# files and logfiles.txt, seed 1), merges it with `fixlog_agent 1`, and shows
# what was merged: the index c01, and per merged user the events read back
# from the agent log u01 at the user's start offset and the data offset in
# its user start record (`loggen --inspect`, which compares both with the
# user's own files; exit status 1 on a mismatch).
#
# Then the whole road of a distributed test, in sample/test/: loggen writes
# three agent working directories (agent01..agent03, 3 users of 200 events
# each), `fixlog_agent K` merges each agent K, `loggen --join` places the
# merged agent logs where the main log names them ("agentlogfiles\uKK") and
# writes the main log with one insert event per user, and `loggen --walk`
# walks the main log as one tree through LogOpen / LogGetNextEvent and shows
# per agent and user what was found, compared with the user's own files
# (exit status 1 on a mismatch).
#
# Last, logview on the sample: `verify` of the merged agent directory, a
# short `stats`, the tree of user u001 to depth 1, and the report of the
# whole test written to sample/report.html.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

quiet() {  # runs a build step, showing its output only when it fails
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "sample.sh: '$*' failed" >&2
    exit 1
  fi
  rm -f "$log"
}

bash scripts/install_deps.sh sample
echo "== configuring (preset default, build/)"
quiet cmake --preset default
echo "== building fixlog_agent, loggen and logview"
quiet cmake --build --preset default -j "$(nproc)" --target fixlog_agent loggen logview
loggen=$root/build/loggen/loggen
agent=$root/build/tool/fixlog_agent
logview=$root/build/logview/logview

echo "== loggen: a sample agent working directory"
rm -rf sample
"$loggen" --users 3 --events 200 --seed 1 sample
cd sample
ls -l u0?? d0?? logfiles.txt

echo
echo "== fixlog_agent 1 in $PWD (debug lines on)"
KV_FIXLOG_DEBUG= "$agent" 1

echo
echo "== index c01"
cat c01
echo "== agent data file d01: $(stat -c %s d01) bytes" \
  "(user data files: $(stat -c %s d001) + $(stat -c %s d002) + $(stat -c %s d003))"

echo
echo "== read back from the agent log u01"
"$loggen" --inspect --host 1 .

echo
echo "== the whole road: three agents joined under one main log (sample/test)"
cd "$root/sample"
"$loggen" --agents 3 --users 3 --events 200 --seed 1 test
for k in 1 2 3; do
  echo "-- fixlog_agent $k in test/agent0$k"
  (cd "test/agent0$k" && "$agent" "$k")
  cat "test/agent0$k/c0$k"
done
"$loggen" --join --agents 3 test
ls -l test
echo
echo "== the main log walked as one tree"
"$loggen" --walk --agents 3 test

echo
echo "== logview verify of the merged agent directory"
cd "$root"
"$logview" verify sample
echo
echo "== logview stats: the totals and the five commands with most events"
"$logview" stats --group total,command --top 5 sample
echo
echo "== logview tree of user u001, depth 1"
"$logview" tree --depth 1 --user u001 sample
echo
echo "== logview report of the whole test"
"$logview" report sample/test/main -o sample/report.html
echo "sample.sh: done in $((SECONDS - started)) s"
echo "report: $root/sample/report.html"
