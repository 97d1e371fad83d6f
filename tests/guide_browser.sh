#!/usr/bin/env bash
# "Read me.html" in a real browser: headless Chromium loads a copy of it that
# carries one more script at its end, an observer that counts the pictures
# that did not decode and lists everything the page fetched. The page must
# show every picture and fetch nothing; Chromium's own network log must hold
# no address but the page's file. A screenshot is left in OUTDIR.
# Usage: guide_browser.sh "PATH/Read me.html" OUTDIR
set -uo pipefail
page=$1 out=$2
mkdir -p "$out"
[ -s "$page" ] || { echo "FAIL: no page at $page"; exit 1; }
browser=$(command -v chromium || command -v chromium-headless-shell) ||
  { echo "FAIL: no chromium (Debian package chromium)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
observed="$work/observed.html"
observer='<script>addEventListener("load", () => {
  const broken = [...document.images].filter(i => !i.complete || !i.naturalWidth).length;
  const fetched = performance.getEntriesByType("resource").map(e => e.name);
  document.body.dataset.images = document.images.length;
  document.body.dataset.broken = broken;
  document.body.dataset.fetched = fetched.length ? fetched.join(" ") : "none";
});</script>'
# The observer goes just before </body>; nothing else changes.
python3 - "$page" "$observed" "$observer" <<'PY'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
at = page.rfind("</body>")
if at < 0:
    sys.exit("the page has no </body>")
open(sys.argv[2], "w", encoding="utf-8").write(page[:at] + sys.argv[3] + page[at:])
PY
flags=(--headless --no-sandbox --disable-gpu --disable-background-networking
  --disable-component-update --no-first-run --user-data-dir="$work/profile")
dom=$(timeout 90 "$browser" "${flags[@]}" --log-net-log="$work/net.json" --dump-dom \
  "file://$observed" 2>/dev/null)
body=$(grep -o '<body[^>]*>' <<<"$dom")
echo "page: $body"
grep -q 'data-broken="0"' <<<"$body" || { echo "FAIL: a picture did not show: $body"; exit 1; }
grep -q 'data-fetched="none"' <<<"$body" || { echo "FAIL: the page fetched: $body"; exit 1; }
images=$(sed -n 's/.*data-images="\([0-9]*\)".*/\1/p' <<<"$body")
[ "${images:-0}" -ge 1 ] || { echo "FAIL: the page shows no picture"; exit 1; }
# Every address the page asked Chromium's network stack for, but its own.
others=$(python3 - "$work/net.json" "file://$observed" <<'PY'
import json, sys, urllib.parse
try:
    log = json.load(open(sys.argv[1]))
except ValueError:
    # A log cut short at exit lacks its closing brackets.
    text = open(sys.argv[1]).read().rstrip().rstrip(",")
    log = json.loads(text + "]}")
own = urllib.parse.unquote(sys.argv[2])
start_job = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
seen = set()
# The page's own requests carry its file:// origin; the browser's own
# (updates, time, spelling dictionaries) carry none and are not the page's.
for event in log.get("events", []):
    params = event.get("params") or {}
    url = params.get("url")
    if (event.get("type") == start_job and url and
            str(params.get("network_isolation_key", "")).startswith("file://") and
            urllib.parse.unquote(url) != own and not url.startswith("data:")):
        seen.add(url)
print("\n".join(sorted(seen)))
PY
)
[ -z "$others" ] || { echo "FAIL: requests outside the page: $others"; exit 1; }
timeout 90 "$browser" "${flags[@]}" --hide-scrollbars --window-size=1000,5600 \
  --screenshot="$out/readme.png" "file://$(realpath "$page")" >/dev/null 2>&1
[ -s "$out/readme.png" ] || { echo "FAIL: no screenshot"; exit 1; }
echo "screenshot: $out/readme.png ($images pictures, none broken, nothing fetched)"
echo "ok"
