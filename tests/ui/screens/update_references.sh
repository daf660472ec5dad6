#!/usr/bin/env bash
# Redraws the reference images of the screens from the current code. Run it
# on purpose, look at every changed image (git diff --stat shows which), and
# commit them with the change that explains them.
#   tests/ui/screens/update_references.sh [BUILD_DIR]   (default build/native)
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${1:-$root/build/native}"
cmake --build "$build" --target test_screen_images >/dev/null
VORLIX_UPDATE_REFERENCES=1 VORLIX_SOURCE="$root" VORLIX_FIXTURES="$build/fixtures" \
  VORLIX_TEST_TMP="$build/test-tmp" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  "$build/tests/ui/screens/test_screen_images" --gtest_brief=1
git -C "$root" status --short tests/ui/screens/reference
