#!/usr/bin/env bash
# Starts the built launcher where no display can be reached (no DISPLAY, no
# WAYLAND_DISPLAY, no SDL_VIDEODRIVER): it must say so on standard error and
# exit 1 at once, not run without a window.
set -u
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/Vorlix Launcher"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME="$work" SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$work" \
  timeout 20 "$work/Vorlix Launcher" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 1 ] || { echo "exit code $rc (124: still running after 20 s)"; cat "$work/err"; exit 1; }
grep -q "^Vorlix Launcher: .*no display" "$work/err" || { echo "no message on standard error:"; cat "$work/err"; exit 1; }
echo "without a display: $(grep '^Vorlix Launcher' "$work/err"), exit code 1"
