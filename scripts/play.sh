#!/usr/bin/env bash
# Installs what is missing, builds the game into build/ and runs it. With no display the game
# runs headless and ends itself through the automatic exit. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ $# -gt 0 ]; then
    exec build/pitchside "$@"
elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/pitchside -HEADLESS=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=5
else
    exec build/pitchside
fi
