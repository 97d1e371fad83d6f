#!/usr/bin/env bash
# Runs a Windows test program in a copy of the booted Wine prefix named by
# $WINEPREFIX, with the screen density set to DPI, on a virtual display of
# its own large enough for the window at that density. With FONTS=no the
# copy loses Wine's fonts, as a user's own prefix usually has.
#   run_at_density.sh WINE64 PROGRAM DPI yes|no [program arguments]
# A density is read when a Wine session starts: the program starts the
# copy's first session.
set -euo pipefail
wine64=$1 program=$(readlink -f "$2") dpi=$3 fonts=$4
shift 4
wineserver=$(dirname "$wine64")/wineserver64
[ -x "$wineserver" ] || wineserver=$(dirname "$wine64")/wineserver
source_prefix=${WINEPREFIX:?a booted Wine prefix is needed in WINEPREFIX}

work=$(mktemp -d /tmp/pelk-density.XXXXXX)
xvfb_pid=""
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

cp -a "$source_prefix" "$work/prefix"
# The copy is a prefix of its own; the original's server knows nothing of it.
if [ "$fonts" = no ]; then
  rm -f "$work/prefix/drive_c/windows/Fonts/"*.fon "$work/prefix/drive_c/windows/Fonts/"*.ttf
fi

# A display of its own, big enough for the window at 200 %; Xvfb picks a
# free number itself, so runs in parallel never share one.
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
n=$(head -n 1 "$work/display")
[ -n "$n" ] || { echo "no virtual display" >&2; exit 1; }
export DISPLAY=":$n" WINEPREFIX="$work/prefix" WINEDEBUG=-all

# The density, written into the copy's registry files while no server has
# them open: much faster than starting a session for "wine reg add".
set_dword() {  # file, key as the file spells it, value name, value
  python3 - "$@" <<'PY'
import sys
path, key, name, value = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
lines = open(path, encoding="utf-8", errors="surrogateescape").read().split("\n")
entry = '"%s"=dword:%08x' % (name, value)
header = "[%s]" % key
at = next((i for i, l in enumerate(lines) if l.split(" ")[0] == header), None)
if at is None:
    lines += ["", header + " 0", entry]
else:
    end = next((i for i in range(at + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    found = [i for i in range(at + 1, end) if lines[i].startswith('"%s"=' % name)]
    if found:
        lines[found[0]] = entry
    else:
        lines.insert(at + 1, entry)
open(path, "w", encoding="utf-8", errors="surrogateescape").write("\n".join(lines))
PY
}
set_dword "$WINEPREFIX/user.reg" 'Control Panel\\Desktop' LogPixels "$dpi"
set_dword "$WINEPREFIX/system.reg" \
  'System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts' LogPixels "$dpi"
# Unmanaged windows: without a window manager Wine otherwise waits for each
# destroyed top-level window to be withdrawn.
grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" ||
  printf '\n[Software\\\\Wine\\\\X11 Driver] 0\n"Managed"="N"\n' >>"$WINEPREFIX/user.reg"

# The session's background programs inherit the test's streams; the
# cleanup ends them with the server.
cd "$(dirname "$program")"
PL_EXPECT_DPI=$dpi PL_EXPECT_FONTS=$fonts "$wine64" "$program" "$@"
