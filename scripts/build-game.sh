#!/usr/bin/env bash
# Installs what is missing, configures build/ once (optimised, with debug information) and builds
# the targets given there: `bash scripts/build-game.sh pitchside default_data`. play.sh and
# frames.sh build what they run with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
    echo "Configuring build/"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
echo "Building $* in build/"
cmake --build build --target "$@"
