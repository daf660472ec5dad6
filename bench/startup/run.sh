#!/usr/bin/env bash
# startup: from process start to the first presented frame, under Xvfb: the
# launcher on a first start (the setup screen; with VORLIX_QUIT_AFTER_FRAMES=1
# it prints "presented 1 frames" once the frame is presented, then quits)
# against a minimal SDL program that opens the same window with the same
# renderer choice and presents once (it prints the same line). Both are timed
# to that line, so neither one's exit counts. Then the same for the Windows
# build under Wine against the minimal program cross-built the same way
# (startup-win; the Wine lock is held). Target: ratio at most 1.4.
#   run.sh BUILD [--native-only]
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache="${XDG_CACHE_HOME:-$HOME/.cache}"  # before HOME moves to the runs' own
real_home=$HOME
tmp=$(mktemp -d)
xvfb=""
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
read -r number <"$tmp/display"
mkdir -p "$tmp/run" "$tmp/home" "$tmp/win"
cp "$build/src/core/Vorlix Launcher" "$tmp/run/Vorlix Launcher"
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy HOME="$tmp/home"
/usr/bin/python3 "$here/../compare.py" --until-line presented startup ms 15 \
  -- ours env VORLIX_QUIT_AFTER_FRAMES=1 "$tmp/run/Vorlix Launcher" \
  -- minimal-sdl "$build/bench/startup/bench_minimal_window"
[ "${2:-}" = "--native-only" ] && exit 0

source "$root/scripts/bench_windows.sh"
# Built with the real HOME: the dependency cache lies under it.
win=$(export HOME="$real_home"; bench_windows_tree "$root") || { echo "startup-win: the Windows build failed"; exit 1; }
cp "$win/src/core/Vorlix Launcher.exe" "$tmp/win/Vorlix Launcher.exe"
cp "$win/bench/startup/bench_minimal_window.exe" "$tmp/win/minimal.exe"
# The real HOME again: Wine points the prefix's user folders at HOME's.
export HOME="$real_home" WINEPREFIX="$cache/vorlix-deps/wine-x11" WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
# The Windows launcher's default install folder lies in the prefix: start from none.
# The lock is the one scripts/test holds over its Wine runs.
flock "$cache/vorlix-deps/wine.lock" bash -c '
  wineserver -p 30 >/dev/null 2>&1   # one server kept up for the runs: none of them pays its start
  rm -rf "$WINEPREFIX/drive_c/Games/Tarvelo Vorlix"
  /usr/bin/python3 "$1/../compare.py" --until-line presented startup-win ms 15 \
    -- ours env VORLIX_QUIT_AFTER_FRAMES=1 wine "$2/Vorlix Launcher.exe" \
    -- minimal-sdl wine "$2/minimal.exe"
  wineserver -k >/dev/null 2>&1 || true
' _ "$here" "$tmp/win"
