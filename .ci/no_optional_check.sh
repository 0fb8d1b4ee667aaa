#!/usr/bin/env bash
# The build of a machine without CLI11 and nlohmann/json: both are hidden
# from CMake (their include directory is ignored), and the configuration
# must still succeed, build the library, fixlog_agent and loggen, and say in
# one line which Debian packages would add logview. Asking for logview
# explicitly must then fail, naming the same packages. (The tests stay in
# the configuration: those of logview are left out with it.)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/fixlog-no-optional.XXXXXX")
trap 'rm -rf "$work"' EXIT
hide=(-DCMAKE_IGNORE_PATH=/usr/include)
packages="libcli11-dev nlohmann-json3-dev"

fail() {
  echo "no_optional_check: $*" >&2
  exit 1
}

cmake -S . -B "$work/build" "${hide[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configure failed without CLI11 and nlohmann/json"; }
line=$(grep -F "logview is not built" "$work/configure.log") ||
  { cat "$work/configure.log" >&2; fail "no line about logview"; }
[ "$(grep -c "logview is not built" "$work/configure.log")" -eq 1 ] || fail "more than one line about logview"
[[ $line == *"$packages"* ]] || fail "the line does not name $packages: $line"
echo "$line"

cmake --build "$work/build" -j "$(nproc)" --target fixlog_agent loggen >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log" >&2; fail "build failed"; }
for program in tool/fixlog_agent loggen/loggen; do
  [ -x "$work/build/$program" ] || fail "$program was not built"
done
[ ! -e "$work/build/logview/logview" ] || fail "logview was built without its packages"
"$work/build/loggen/loggen" --users 2 --events 40 "$work/agent" >/dev/null
(cd "$work/agent" && "$work/build/tool/fixlog_agent" 1)
"$work/build/loggen/loggen" --inspect --host 1 "$work/agent" >/dev/null || fail "the merge did not read back"

if cmake -S . -B "$work/asked" "${hide[@]}" -DFIXLOG_BUILD_LOGVIEW=ON >"$work/asked.log" 2>&1; then
  fail "-DFIXLOG_BUILD_LOGVIEW=ON configured without CLI11 and nlohmann/json"
fi
grep -q "$packages" "$work/asked.log" || { cat "$work/asked.log" >&2; fail "the error does not name $packages"; }
echo "no_optional_check: library, fixlog_agent and loggen built without CLI11 and nlohmann/json"
