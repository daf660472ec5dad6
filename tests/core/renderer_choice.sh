#!/usr/bin/env bash
# The renderer choice in a real X server (Xvfb, where OpenGL is Mesa's):
# with llvmpipe forced the launcher draws with SDL's software renderer; with
# SDL_RENDER_DRIVER it keeps what was asked; once installed it remembers the
# answer in launcher.cfg and the next start asks OpenGL nothing.
set -u
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/Vorlix Launcher"
export SDL_AUDIODRIVER=dummy HOME="$work" VORLIX_QUIT_AFTER_FRAMES=1
fail=0
# expect NAME PATTERN ENV... : one start (one frame, then quit); its log must match.
expect() {
  local name=$1 pattern=$2; shift 2
  local log
  log=$(env "$@" xvfb-run -a -s "-screen 0 1280x800x24" "$work/Vorlix Launcher" 2>&1)
  if grep -qE "$pattern" <<<"$log"; then
    echo "ok: $name"
  else
    echo "FAILED: $name: wanted /$pattern/ in:"; echo "$log"; fail=1
  fi
}
expect "llvmpipe forced: software" "renderer software: opengl draws on llvmpipe" LIBGL_ALWAYS_SOFTWARE=1
expect "SDL_RENDER_DRIVER=opengl is kept" "renderer opengl, as SDL_RENDER_DRIVER asks" LIBGL_ALWAYS_SOFTWARE=1 \
  SDL_RENDER_DRIVER=opengl
expect "SDL_RENDER_DRIVER=software is kept" "renderer software, as SDL_RENDER_DRIVER asks" LIBGL_ALWAYS_SOFTWARE=1 \
  SDL_RENDER_DRIVER=software
mkdir -p "$work/launcher"
printf 'installed=1\nversion=1.0.0\ncheck_updates=0\n' >"$work/launcher/launcher.cfg"
expect "installed, first start: probed" "opengl draws on llvmpipe" LIBGL_ALWAYS_SOFTWARE=1
grep -q '^renderer=software$' "$work/launcher/launcher.cfg" || { echo "FAILED: launcher.cfg keeps no answer"; fail=1; }
expect "installed, next start: remembered" "found to be a software rasterizer here" LIBGL_ALWAYS_SOFTWARE=1
expect "another set-up: probed again" "opengl draws on llvmpipe" LIBGL_ALWAYS_SOFTWARE=true
exit $fail
