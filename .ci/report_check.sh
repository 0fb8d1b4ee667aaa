#!/usr/bin/env bash
# CI: the HTML report of `logview report` in a real browser.
#
# Builds logview, loggen and fixlog_agent (preset default, build/), makes the
# sample multi-agent test as scripts/sample.sh does (3 agents of 3 users of
# 200 events, merged and joined under a main log), writes its report, and
# loads the page from its file in headless Chromium with the network cut off
# (every host name resolves to nothing, every request goes to a proxy that
# is not there), taking a screenshot. The run fails when
#   - the page could fetch anything: no content security policy forbidding
#     every fetch, or an element, attribute or URL that loads something;
#   - the page logs anything to the console (an error, a refused load);
#   - the page makes any request (Chromium's network log);
#   - the screenshot shows no drawn chart (too few pixels of the charts'
#     colours).
# Artefacts in build/report/: sample-report.html, sample-report.png (the
# screenshot), chromium.log and netlog.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/report
chromium=${CHROMIUM:-/usr/bin/chromium}

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target logview loggen fixlog_agent >/dev/null

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== the sample multi-agent test and its report"
mkdir -p "$work/sample"
cd "$work/sample"
"$root/build/loggen/loggen" --agents 3 --users 3 --events 200 --seed 1 test >/dev/null
for k in 1 2 3; do
  (cd "test/agent0$k" && "$root/build/tool/fixlog_agent" "$k")
done
"$root/build/loggen/loggen" --join --agents 3 test >/dev/null
# Named as scripts/sample.sh names it, from the repository's root.
cd "$work"
"$root/build/logview/logview" report sample/test/main -o "$out/sample-report.html"
cd "$root"
echo "sample-report.html: $(stat -c %s "$out/sample-report.html") bytes"

echo "== the page is self-contained"
python3 .ci/report_check.py page "$out/sample-report.html"

echo "== headless Chromium, network off"
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium refuses its sandbox as root
timeout 90 "$chromium" --headless --disable-gpu "${sandbox[@]}" \
  --no-first-run --no-default-browser-check --disable-extensions \
  --disable-background-networking --disable-component-update --disable-sync \
  --disable-default-apps --mute-audio \
  --user-data-dir="$work/profile" \
  --host-resolver-rules="MAP * ~NOTFOUND" \
  --proxy-server="127.0.0.1:9" --proxy-bypass-list="<-loopback>" \
  --enable-logging=stderr --v=0 --log-net-log="$out/netlog.json" \
  --hide-scrollbars --window-size=1200,1800 \
  --screenshot="$out/sample-report.png" \
  "file://$out/sample-report.html" >"$out/chromium.log" 2>&1 ||
  { cat "$out/chromium.log" >&2; echo "report_check: chromium failed" >&2; exit 1; }
python3 .ci/report_check.py browser "$out/chromium.log" "$out/netlog.json" "$out/sample-report.png"
echo "== report check passed; screenshot: build/report/sample-report.png"
