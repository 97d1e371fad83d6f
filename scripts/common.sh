# Shared by scripts/test, scripts/demo and scripts/bench: installs what is
# missing, builds, and runs a private virtual display and Wine prefix.
# Source it; it defines functions only.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver64

pl_log() { printf '== %s\n' "$*" >&2; }

# Debian packages this project needs, with a file that proves each is there.
pl_packages() {
  cat <<'LIST'
g++-mingw-w64-x86-64-posix /usr/bin/x86_64-w64-mingw32-g++-posix
g++-mingw-w64-i686-posix /usr/bin/i686-w64-mingw32-g++-posix
wine64 /usr/lib/wine/wine64
wine /usr/bin/wine
fonts-wine /usr/share/wine/fonts
xvfb /usr/bin/Xvfb
xdotool /usr/bin/xdotool
imagemagick /usr/bin/compare
cmake /usr/bin/cmake
googletest /usr/src/googletest/CMakeLists.txt
clang /usr/bin/clang
libclang-rt-14-dev /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
python3 /usr/bin/python3
chromium /usr/bin/chromium
wine32:i386 /usr/lib/wine/wine
libxi6:i386 /usr/lib/i386-linux-gnu/libXi.so.6
LIST
}

pl_install() {
  local missing=()
  while read -r pkg probe; do
    [ -e "$probe" ] || missing+=("$pkg")
  done < <(pl_packages)
  if [ ${#missing[@]} -gt 0 ]; then
    pl_log "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    # The 32-bit Wine (and the 32-bit XInput library that its wintab32 needs
    # to see a real tablet) come from the i386 architecture.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Whether this machine runs 32-bit Windows programs: some kernels cannot run
# 32-bit code at all, and the 32-bit loader then fails at once. A tiny
# 32-bit program must start and return its own exit code. Runs in
# WINEPREFIX (the user's own prefix when none is set).
pl_can_run_32() {
  if [ -z "${PL_CAN_RUN_32:-}" ]; then
    PL_CAN_RUN_32=no
    local dir probe
    dir=$(mktemp -d)
    probe="$dir/probe32.exe"
    # A kernel that cannot run 32-bit code refuses the loader itself at once.
    if [ -x "$WINE32" ] && "$WINE32" --version >/dev/null 2>&1 &&
       printf 'int main(void) { return 42; }\n' >"$dir/probe32.c" &&
       i686-w64-mingw32-gcc-posix -O1 -s -o "$probe" "$dir/probe32.c" 2>/dev/null; then
      local rc=0
      WINEPREFIX="${WINEPREFIX:-$HOME/.wine}" WINEDEBUG=-all timeout 120 "$WINE32" "$probe" \
        </dev/null >/dev/null 2>&1 || rc=$?
      [ "$rc" = 42 ] && PL_CAN_RUN_32=yes
    fi
    rm -rf "$dir"
  fi
  [ "$PL_CAN_RUN_32" = yes ]
}

# Configure and build one preset.
pl_build() {
  pl_log "building $1"
  (cd "$ROOT" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$(nproc)")
}

PL_XVFB_PID=""
PL_PREFIX_DIR=""

# A virtual display and a Wine prefix of our own, with the desktop held open
# by the win64 build's desktop_hold.exe (not with --no-hold, for a single
# program on a desktop of its own); pl_stop_env ends them all.
pl_start_env() {
  local n="" display_file
  display_file=$(mktemp)
  # Xvfb picks a free display number itself, so runs side by side never
  # share one.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  PL_XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  n=$(head -n 1 "$display_file")
  rm -f "$display_file"
  if [ -z "$n" ]; then
    pl_log "the virtual display did not start"
    return 1
  fi
  export DISPLAY=":$n"
  PL_PREFIX_DIR=$(mktemp -d /tmp/pelk-wine.XXXXXX)
  # PL_WINEDEBUG picks Wine's own messages; none by default.
  export WINEPREFIX="$PL_PREFIX_DIR/prefix" WINEDEBUG="${PL_WINEDEBUG:--all}" WINEARCH=win64
  mkdir -p "$WINEPREFIX"
  # A persistent server and a booted prefix, with every stream closed, so
  # Wine's services do not start inside the first test and hold its pipes.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE64" wineboot </dev/null >/dev/null 2>&1
  # Debian's Wine does not find its own fonts (MS Sans Serif among them)
  # until they sit in the prefix's Fonts folder.
  cp -n /usr/share/wine/fonts/*.fon /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  # Unmanaged windows: without a window manager, Wine otherwise waits two
  # seconds for each top-level window to be withdrawn when it is destroyed.
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  # The server keeps the registry in memory and writes it out only now and
  # then or when it ends: end this first session so that the prefix on disk
  # is complete (tests copy it), then start the server and the services again.
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  if [ ! -s "$WINEPREFIX/user.reg" ] || [ ! -s "$WINEPREFIX/system.reg" ]; then
    pl_log "the Wine prefix was not written out"
    return 1
  fi
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE64" wineboot </dev/null >/dev/null 2>&1
  pl_log "display $DISPLAY, prefix $WINEPREFIX"
  [ "${1:-}" != --no-hold ] || return 0
  # A standing user of the desktop, as a real session's shell is. Without
  # one, Wine ends the desktop and its explorer.exe a second after the last
  # program that used it, and the next program meets it on its way out.
  local hold="$ROOT/build/win64/bin/desktop_hold.exe" said="$PL_PREFIX_DIR/desktop_hold.out"
  if [ ! -f "$hold" ]; then
    pl_log "no $hold: build the win64 preset first"
    return 1
  fi
  "$WINE64" "$hold" </dev/null >"$said" 2>&1 &
  local holder=$!
  for _ in $(seq 600); do
    grep -q '^ready' "$said" && break
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^ready' "$said"; then
    pl_log "the desktop did not become ready: $(cat "$said")"
    return 1
  fi
}

pl_stop_env() {
  if [ -n "$PL_PREFIX_DIR" ]; then
    WINEPREFIX="$PL_PREFIX_DIR/prefix" "$WINESERVER" -k >/dev/null 2>&1 || true
    rm -rf "$PL_PREFIX_DIR"
    PL_PREFIX_DIR=""
  fi
  if [ -n "$PL_XVFB_PID" ]; then
    kill "$PL_XVFB_PID" 2>/dev/null || true
    wait "$PL_XVFB_PID" 2>/dev/null || true
    PL_XVFB_PID=""
  fi
}

# The Wine loader for a preset's programs.
pl_loader() {
  case "$1" in
    win32) echo "$WINE32" ;;
    *) echo "$WINE64" ;;
  esac
}

# The targets whose programs this machine runs: win32 where the kernel runs
# 32-bit code (said once when it does not), and win64. Call after
# pl_start_env.
pl_test_targets() {
  if pl_can_run_32; then
    echo "win32 win64"
  else
    pl_log "32-bit tests skipped: this machine cannot run 32-bit programs"
    echo "win64"
  fi
}

# Now and then Wine fails to start a test program at all (the host process
# cannot map itself; see tests/ToolRunner.h): ctest then records no output,
# not even GoogleTest's first line. Such a test, and only such, is run once
# more, and the log names it. Prints the numbers still failing.
pl_rerun_unstarted() {
  local target=$1 number still=""
  shift
  # A copy: each run again writes a log of its own over ctest's.
  local last
  last=$(mktemp)
  cp "$ROOT/build/$target/Testing/Temporary/LastTest.log" "$last" 2>/dev/null
  for number in "$@"; do
    if python3 "$ROOT/scripts/test_output_empty.py" "$last" "$number"; then
      pl_log "$target: test $number printed nothing (the program did not start under Wine); running it again" >&2
      if (cd "$ROOT" && ctest --preset "$target" -I "$number,$number" --output-on-failure) >&2; then
        pl_log "$target: test $number passed when run again" >&2
        continue
      fi
    fi
    still="$still $number"
  done
  rm -f "$last"
  echo "$still"
}

# One target's whole suite in the running prefix: the real program started
# and closed 50 times, then every GoogleTest case through ctest. Returns
# non-zero on any failure or when no test ran; the failed tests' names are
# left in PL_FAILED.
pl_run_suite() {
  local target=$1 status=0 log
  local bin="$ROOT/build/$target/bin"
  pl_log "testing $target"
  PL_FAILED=""
  if ! "$(pl_loader "$target")" "$bin/startup_check.exe" "$bin/PelkWinTabDemo.exe" 50 </dev/null 2>&1; then
    PL_FAILED="startup_check"
    status=1
  fi
  log=$(mktemp)
  (cd "$ROOT" && ctest --preset "$target" -j 2) 2>&1 | tee "$log"
  local ctest_status=${PIPESTATUS[0]}
  if ! grep -Eq 'tests passed, [0-9]+ tests failed out of [1-9]' "$log"; then
    pl_log "$target: no test ran"
    status=1
  fi
  # Only the failed list: ctest lists the skipped tests the same way.
  local failed number
  failed=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*\([0-9]*\) - .* (.*)$/\1/p' "$log")
  if [ "$ctest_status" != 0 ] && [ -n "$failed" ]; then
    failed=$(pl_rerun_unstarted "$target" $failed)
    [ -z "$failed" ] || status=1
  elif [ "$ctest_status" != 0 ]; then
    status=1
  fi
  for number in $failed; do
    PL_FAILED="$PL_FAILED $(sed -n "s/^[[:space:]]*$number - \(.*\) (.*)$/\1/p" "$log" | head -1)"
  done
  rm -f "$log"
  return "$status"
}
