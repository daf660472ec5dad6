#!/usr/bin/env bash
# Starts the built launcher in a real X server (Xvfb), checks that it keeps
# running, then closes it the way a desktop does and expects exit code 0.
set -u
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/Vorlix Launcher"
export SDL_AUDIODRIVER=dummy HOME="$work"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/Vorlix Launcher" &
runner=$!
sleep 4
pid=$(pgrep -f "^$work/Vorlix Launcher" | head -1)
if [ -z "$pid" ]; then
  echo "the launcher did not keep running"; wait $runner; exit 1
fi
kill -TERM "$pid"   # SDL turns the signal into its quit event
wait $runner
rc=$?
[ $rc -eq 0 ] || { echo "exit code $rc"; exit 1; }
echo "launcher ran under Xvfb and quit cleanly"
