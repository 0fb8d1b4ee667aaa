#!/usr/bin/env bash
# Builds fixlog_agent, creates a small agent working directory in sample/
# and merges it, then shows what was merged.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target fixlog_agent >/dev/null

rm -rf sample && mkdir sample && cd sample
printf 'u001\nu002\nu003\nd001\nd002\nd003\n' > logfiles.txt
head -c 1000 /dev/urandom > d001
head -c 8193 /dev/urandom > d002
: > d003

echo "== fixlog_agent 1 in $PWD"
KV_FIXLOG_DEBUG= "$root/build/tool/fixlog_agent" 1 || echo "(exit status $?)"
echo "== index c01"
cat c01
echo "== agent data file d01: $(stat -c %s d01) bytes (user data files: 1000 + 8193 + 0)"
