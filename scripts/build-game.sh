#!/usr/bin/env bash
# Installs what is missing, configures build/ once (optimised, with debug information) and builds
# the targets given there. play.sh and frames.sh build what they run with it.
#
#   bash scripts/build-game.sh pitchside default_data
#   bash scripts/build-game.sh --help      (or -h: this text)
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
[ $# -gt 0 ] || ps_bad_usage "no target to build"
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    -*) ps_bad_usage "unknown option '$argument'" ;;
    esac
done
cd "$PS_ROOT"
bash scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
    echo "Configuring build/"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
echo "Building $* in build/"
cmake --build build --target "$@"
