#!/usr/bin/env bash
# The health check's report in a real browser: the tool writes it from a
# recording kept with the tests, headless Chromium loads it with the network
# unused, and the page's own count of drawn marks says no plot is empty.
# The kept recording (data/check-session.rec) is the synthetic session of
# analysis/AnalysisSynth at 125 Hz with 1024 pressure levels and 120 while
# hovering, so the page shows "look" rows too.
# Usage: report_browser.sh EMULATOR TOOL.exe RECORDING OUTDIR
set -uo pipefail
emulator=$1 tool=$2 recording=$3 out=$4
mkdir -p "$out"
html="$out/report.html"
rm -f "$html" "$out/report.png" "$out/report-top.png"
# Wine shows the Unix root as drive Z:.
windows() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }
"$emulator" "$tool" --report "$(windows "$recording")" "$(windows "$html")" >"$out/report.log" 2>&1
status=$?
[ "$status" -eq 0 ] || { cat "$out/report.log"; echo "FAIL: --report exited $status"; exit 1; }
size=$(stat -c %s "$html")
echo "report: $size bytes"
[ "$size" -lt $((2 << 20)) ] || { echo "FAIL: the report is 2 MB or more"; exit 1; }

browser=$(command -v chromium || command -v chromium-headless-shell) ||
  { echo "FAIL: no chromium (Debian package chromium)"; exit 1; }
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
flags=(--headless --no-sandbox --disable-gpu --disable-background-networking
  --disable-component-update --no-first-run --user-data-dir="$profile" --window-size=1100,3800)
dom=$(timeout 90 "$browser" "${flags[@]}" --dump-dom "file://$html" 2>/dev/null)
body=$(grep -o '<body[^>]*>' <<<"$dom")
echo "page: $body"
grep -q 'data-plots="6"' <<<"$body" || { echo "FAIL: the page did not load its six plots"; exit 1; }
grep -q 'data-empty="none"' <<<"$body" || { echo "FAIL: empty plots: $body"; exit 1; }
# The first screen (1100 x 800) says what to look at and what to do: the kept
# recording has two looks, and the first of them ends inside that screen.
grep -q '<h2>2 things to look at</h2>' <<<"$dom" || { echo "FAIL: no summary of the looks"; exit 1; }
todo=$(sed -n 's/.*data-todo-bottom="\([-0-9]*\)".*/\1/p' <<<"$body")
[ -n "$todo" ] && [ "$todo" -gt 0 ] && [ "$todo" -le 800 ] ||
  { echo "FAIL: the first thing to do ends at ${todo:-?} px, not on the first screen"; exit 1; }
timeout 90 "$browser" "${flags[@]/--window-size=1100,3800/--window-size=1100,800}" \
  --screenshot="$out/report-top.png" "file://$html" >/dev/null 2>&1
echo "first screen: $out/report-top.png, the first thing to do ends at $todo px"
timeout 90 "$browser" "${flags[@]}" --screenshot="$out/report.png" "file://$html" >/dev/null 2>&1
[ -s "$out/report.png" ] || { echo "FAIL: no screenshot"; exit 1; }
# A page that drew nothing has a handful of colours; the report's plots have many.
colours=$(convert "$out/report.png" -format %k info: 2>/dev/null || echo 0)
echo "screenshot: $out/report.png, $colours colours"
[ "$colours" -gt 200 ] || { echo "FAIL: the screenshot is nearly blank"; exit 1; }
echo "ok"
