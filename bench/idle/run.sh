#!/usr/bin/env bash
# idle: the launcher's CPU use over 10 s on the PLAY tab under Xvfb with music
# and video on (budget 25 % of one core), and while the game runs (budget 1 %).
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/idle.py" "$build/src/core/Vorlix Launcher" 10
