#!/usr/bin/env bash
# Installs what is missing, builds the game into build/ and runs it from build/run/, where the
# files a run writes (diagnostic logs, the automatic exit's marker) land. With no display the
# game runs headless: it plays one match and ends itself through the automatic exit. Extra
# arguments go to the game, after (so over) those defaults: `bash scripts/play.sh -HALF_SECONDS=5`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
    echo "Configuring build/"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Only what this run plays: the program and its default data set (not the tests or benchmarks).
echo "Building the game and its data in build/"
cmake --build build --target pitchside default_data
mkdir -p build/run
cd build/run
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # One match with the game's own settings: the first match is played to its end, and the
    # automatic exit ends the run as the second begins.
    exec ../pitchside -HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 \
        -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "$@"
else
    exec ../pitchside "$@"
fi
