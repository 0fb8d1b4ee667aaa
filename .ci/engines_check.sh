#!/usr/bin/env bash
# Real query engines read `logview json`: a realistic three-agent test is
# generated (loggen --profile realistic, a planted slow and failing command),
# each agent merged, the agents joined under one main log; then
# - DuckDB (npm package @duckdb/node-api, installed under build/engines/,
#   never committed) reads the per-agent files agent01.jsonl .. agent03.jsonl
#   through a glob, as a test too large for one machine is read;
# - sqlite3 (its JSON functions) reads the JSON of the whole test's main log;
# and per command name both counts and nearest-rank p90 of the durations
# must equal those of `logview stats` of the main log.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
engines=$build/engines
duckdb_package=@duckdb/node-api@2.0.0-r.1

fail() {
  echo "engines_check: $*" >&2
  exit 1
}

need=()
command -v sqlite3 >/dev/null || need+=(sqlite3)
# Node and npm from Debian unless the machine has its own (node's package).
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi
mkdir -p "$engines"
if [ ! -d "$engines/node_modules/@duckdb/node-api" ]; then
  echo "== npm install $duckdb_package (into $engines)"
  npm install --prefix "$engines" --no-audit --no-fund --no-save "$duckdb_package" >/dev/null
fi

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target loggen fixlog_agent logview >/dev/null
loggen=$build/loggen/loggen
agent=$build/tool/fixlog_agent
logview=$build/logview/logview

work=$(mktemp -d "$engines/check.XXXXXX")
trap 'rm -rf "$work"' EXIT
test=$work/test
"$loggen" --agents 3 --users 4 --profile realistic --slow-command sqlexec \
  --failing-command http_send --ramp-up 60 --duration 600 --seed 7 "$test" >/dev/null
for k in 1 2 3; do
  (cd "$test/agent0$k" && "$agent" "$k" >/dev/null)
  "$logview" json "$test/agent0$k" >"$work/agent0$k.jsonl"
done
"$loggen" --join --agents 3 "$test" >/dev/null
"$logview" json "$test/main" >"$work/test.jsonl"
echo "== $(wc -l <"$work/test.jsonl") events, $(stat -c %s "$work/test.jsonl") bytes of JSON Lines"

# The figures of logview stats: "NAME COUNT P90" per command name, sorted.
stats_format=json
if [ "$stats_format" = json ]; then
  "$logview" stats --format json "$test/main" | python3 -c '
import json, sys
for c in json.load(sys.stdin)["tables"]["command"]:
    print(c["name"], c["commands"], c["p90"])' | sort >"$work/stats.txt"
else
  # The command table: name events failed vp-pass vp-fail commands cmd-fail
  # n min mean p50 p90 ...
  "$logview" stats --no-color "$test/main" |
    awk '/^command / { on = 1; next } on && NF == 0 { on = 0 } on { print $1, $6, $12 }' |
    sort >"$work/stats.txt"
fi
[ -s "$work/stats.txt" ] || fail "no command table in logview stats"

# DuckDB: the README's query (quantile_disc is the nearest rank).
cat >"$engines/duckdb_check.mjs" <<'JS'
import { DuckDBInstance } from '@duckdb/node-api';
const db = await DuckDBInstance.create(':memory:');
const connection = await db.connect();
const reader = await connection.runAndReadAll(`
SELECT command, count(*) AS n, quantile_disc(duration, 0.9) AS p90
FROM read_json_auto('${process.argv[2]}') WHERE command IS NOT NULL
GROUP BY command ORDER BY command`);
for (const row of reader.getRows()) console.log(row.map(String).join(' '));
JS
(cd "$engines" && node duckdb_check.mjs "$work/agent0*.jsonl") | sort >"$work/duckdb.txt"

sqlite3 "$work/test.db" <<SQL | tr '|' ' ' | sort >"$work/sqlite.txt"
CREATE TABLE raw(line TEXT);
.mode ascii
.separator "\037" "\n"
.import $work/test.jsonl raw
.mode list
WITH e AS (
  SELECT json_extract(line, '\$.command') AS command, json_extract(line, '\$.duration') AS duration
  FROM raw),
c AS (
  SELECT command, duration,
         row_number() OVER (PARTITION BY command ORDER BY duration) AS rn,
         count(*) OVER (PARTITION BY command) AS n
  FROM e WHERE command IS NOT NULL)
-- The nearest-rank p90: the duration at rank ceil(0.9 n) of the sorted ones.
SELECT command, max(n) AS n, min(duration) FILTER (WHERE rn * 100 >= 90 * n) AS p90
FROM c GROUP BY command ORDER BY command;
SQL

for engine in duckdb sqlite; do
  if ! diff -u "$work/stats.txt" "$work/$engine.txt"; then
    fail "$engine's per-command count and p90 differ from logview stats (above)"
  fi
done
echo "engines_check: DuckDB and sqlite3 agree with logview stats on $(wc -l <"$work/stats.txt") command names:"
cat "$work/stats.txt"
