#!/usr/bin/env bash
# Rewrites the gallery reference images in tests/ui/reference from the
# current code. Run it on purpose after a deliberate change of the look, then
# look at the images before committing them.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build/native}
mkdir -p "$ROOT/tests/ui/reference"
[ -f "$BUILD/build.ninja" ] || cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j 6 --target test_gallery test_focus
mkdir -p "$BUILD/test-tmp"
for t in test_gallery test_focus; do
  rc=0
  VORLIX_UPDATE_REFERENCES=1 VORLIX_SOURCE="$ROOT" VORLIX_TEST_TMP="$BUILD/test-tmp" SDL_VIDEODRIVER=offscreen \
    "$BUILD/tests/ui/$t" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || exit "$rc"  # 77: the comparisons were skipped, as asked
done
ls -l "$ROOT"/tests/ui/reference/*.png
