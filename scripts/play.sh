#!/usr/bin/env bash
# Installs what is missing, builds the game into build/ and runs it. With no display the game
# runs headless: it plays one match and ends itself through the automatic exit. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ $# -gt 0 ]; then
    exec build/pitchside "$@"
elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # One match with the game's own settings: the first match is played to its end, and the
    # automatic exit ends the run as the second begins. Then the match report, when written.
    build/pitchside -HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 \
        -AUTO_EXIT_TIMEOUT_IN_FRAMES=0
    if [ -f gamestats.csv ]; then cat gamestats.csv; fi
else
    exec build/pitchside
fi
